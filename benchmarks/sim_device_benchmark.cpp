// Throughput of the simulated device: blocks of its buffer size read into
// memory, as the reader thread does, for word files of typical shapes; the
// device counts the iterations of its starts on the way.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "device/sim/FpgaDummy.h"
#include "device/sim/GpxDummy.h"

namespace {

namespace fs = std::filesystem;

// A word file in the temporary directory, removed at exit.
class WordFile {
public:
    WordFile(const std::string& name, const std::string& text)
        : path_(fs::temp_directory_path() / ("zk_sim_bench_" + std::to_string(::getpid()) + "_" + name)) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path_.c_str(), "wb"), &std::fclose);
        if (!out || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) std::abort();
    }
    ~WordFile() { fs::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

// Measurements of `events` data words each, framed by StartMeasure and
// EndOfMeasure, with a millisecond tick now and then.
std::string measurement_text(bool wide, int measurements, int events) {
    std::mt19937 rng(1);
    std::string text;
    char token[24];
    auto put = [&](uint32_t high, uint32_t low) {
        if (wide)
            std::snprintf(token, sizeof token, "%08X%08X\n", high, low);
        else
            std::snprintf(token, sizeof token, "%08X\n", low);
        text += token;
    };
    for (int m = 0; m < measurements; ++m) {
        put(0xFFFFFFFF, 0xFFFFFFFC);
        for (int e = 0; e < events; ++e) {
            if (e % 500 == 499) put(0xFFFFFFFF, 0xFFFFFFFA);
            put(rng() & 0x7FFFFFFF, rng() & 0x7FFFFFFF);
        }
        put(0xFFFFFFFF, 0xFFFFFFF0);
    }
    return text;
}

void read_blocks(benchmark::State& state, const std::string& text) {
    static int counter = 0;
    WordFile file(std::to_string(counter++) + ".txt", text);
    auto gpx = std::make_shared<device::CGPX_Dummy>(0, "bench");
    device::CGPX_Dummy::FpgaDummy fpga(gpx, file.path());
    fpga.fpga_reset();
    // The device counts the iterations of a start in every word it
    // delivers; a start that has delivered them all is started again.
    fpga.reg_set(device::CGPX_Dummy::FpgaDummy::kIterationsRegister, 0xFFFF);
    gpx->start_reading();

    const int block = fpga.buffer_size();
    // Blocks land one after the other in a memory area, as in the byte pipe.
    std::vector<unsigned char> memory(1 << 22);
    size_t offset = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        if (offset + static_cast<size_t>(block) > memory.size()) offset = 0;
        int got = fpga.read_data(memory.data() + offset, block);
        if (got == 0) {
            fpga.start();
            got = fpga.read_data(memory.data() + offset, block);
        }
        offset += static_cast<size_t>(got);
        bytes += got;
        benchmark::DoNotOptimize(got);
    }
    benchmark::ClobberMemory();
    state.SetBytesProcessed(bytes);
}

void BM_Read32BitMeasurements(benchmark::State& state) {
    read_blocks(state, measurement_text(false, 20, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Read32BitMeasurements)->Arg(1000)->Arg(100000);

void BM_Read64BitMeasurements(benchmark::State& state) {
    read_blocks(state, measurement_text(true, 20, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Read64BitMeasurements)->Arg(1000)->Arg(100000);

// The smallest useful files: measurements of one or two events, as dense in
// signs as a stream gets. Argument: 0 for 32-bit, 1 for 64-bit words.
void BM_ReadTinyFile(benchmark::State& state) {
    read_blocks(state, state.range(0) != 0 ? "FFFFFFFFFFFFFFFC 0000000100000002 FFFFFFFFFFFFFFF0\n"
                                           : "FFFFFFFC 00000001 00000002 FFFFFFF0\n");
}
BENCHMARK(BM_ReadTinyFile)->Arg(0)->Arg(1);

// Opening parses the whole file once.
void BM_OpenFile(benchmark::State& state) {
    const std::string text = measurement_text(state.range(0) != 0, 10, 100000);
    WordFile file("open.txt", text);
    auto gpx = std::make_shared<device::CGPX_Dummy>(0, "bench");
    for (auto _ : state) {
        device::CGPX_Dummy::FpgaDummy fpga(gpx, file.path());
        benchmark::DoNotOptimize(fpga.buffer_size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_OpenFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
