// Throughput of the default data path, end to end in one process: the
// simulated device replays a generated word file, the FPGA reader hands the
// blocks to the byte pipe, data processing zero (or one) decodes them and the
// pipe list feeds one pipe, which the benchmark reads back.
//
// Beside each case runs a bare decode-and-bin loop over the same words in
// memory, the floor the whole road is measured against: `ratio` is the
// end-to-end time over the bare loop's time.
//
// The word files hold 100 Mi data words each. They are generated once per run
// in the temporary folder and removed at exit.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/c_interface/CompletionRecorder.h"
#include "api/c_interface/SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace {

using Clock = std::chrono::steady_clock;

// Data words of one measurement: 100 Mi, unless ZK_DATA_PATH_WORDS asks
// for another count (smaller for a quick look under a profiler).
size_t data_words() {
    static const size_t count = [] {
        const char* text = std::getenv("ZK_DATA_PATH_WORDS");
        const unsigned long long asked = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
        return asked != 0 ? static_cast<size_t>(asked) : size_t{100} << 20;
    }();
    return count;
}
// A millisecond tick every this many data words.
constexpr size_t kTickEvery = 10000;
// A measurement time far beyond what the replay takes: the stream ends it.
constexpr unsigned kLongMs = 600000;

constexpr uint32_t kStartMeasure = 0xFFFFFFFC;
constexpr uint32_t kEndOfMeasure = 0xFFFFFFF0;
constexpr uint32_t kMillisecondTick = 0xFFFFFFFA;

bool is_sign(uint32_t word) { return (word >> 28) == 0xF; }

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One measurement of generated words, kept in memory for the bare loop and
// written as the simulated device's word file (one 8-digit hexadecimal word
// a line) into its own scratch folder.
class WordSet {
public:
    template <class Make>
    explicit WordSet(Make make_data_word) {
        std::mt19937 rng(7);
        const size_t count = data_words();
        words_.reserve(count + count / kTickEvery + 2);
        words_.push_back(kStartMeasure);
        for (size_t i = 0; i < count; ++i) {
            if (i % kTickEvery == kTickEvery - 1) words_.push_back(kMillisecondTick);
            words_.push_back(make_data_word(rng, i));
        }
        words_.push_back(kEndOfMeasure);
        write_text(files_.path("sim.txt"));
    }

    const std::vector<uint32_t>& words() const { return words_; }
    const SimulatedDeviceFiles& files() const { return files_; }

private:
    void write_text(const std::string& path) const {
        static const char kHex[] = "0123456789ABCDEF";
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
        if (!out) std::abort();
        std::vector<char> chunk;
        chunk.reserve(9 << 16);
        for (size_t i = 0; i < words_.size(); ++i) {
            const uint32_t w = words_[i];
            for (int k = 7; k >= 0; --k) chunk.push_back(kHex[(w >> (4 * k)) & 0xF]);
            chunk.push_back('\n');
            if (chunk.size() >= (9 << 16) - 9 || i + 1 == words_.size()) {
                if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size()) std::abort();
                chunk.clear();
            }
        }
    }

    SimulatedDeviceFiles files_;
    std::vector<uint32_t> words_;
};

// The TDC stream: the default layout (channel in the top 4 bits, time in the
// low 28), 8 channels, times within the histogram.
constexpr uint32_t kTdcTimes = 1u << 16;
const WordSet& tdc_words() {
    static const WordSet set([](std::mt19937& rng, size_t) {
        const uint32_t r = rng();
        return ((r >> 29) << 28) | (r & (kTdcTimes - 1));
    });
    return set;
}

// The 2D delay line with positions in the words (SD format 1): dif1 (bits
// 0..9), dif2 (10..19), sum (20..31, kept small).
const WordSet& position_words() {
    static const WordSet set([](std::mt19937& rng, size_t) {
        const uint32_t r = rng();
        return (r & 0xFFFFF) | (((r >> 20) & 0x3F) << 20);
    });
    return set;
}

// The 2D delay line with raw hits (SD format -1): quads of channels 0 to 3
// with x = t0 - t1 and y = t2 - t3 and equal sums t0 + t1 = t2 + t3, as the
// two ends of both lines see one hit.
constexpr uint32_t kQuadSide = 1024;
const WordSet& quad_words() {
    static const WordSet set([](std::mt19937& rng, size_t i) {
        static int32_t x = 0, y = 0;
        constexpr int32_t kBase = 1000;
        const uint32_t channel = i % 4;
        if (channel == 0) {
            const uint32_t r = rng();
            x = static_cast<int32_t>(r & (kQuadSide - 1));
            // Of x's parity, so that the sums come out equal.
            y = static_cast<int32_t>((((r >> 10) & (kQuadSide - 1)) & ~1u) | (r & 1u));
        }
        const int32_t times[4] = {kBase + x, kBase, kBase + (x + y) / 2, kBase + (x - y) / 2};
        return (channel << 28) | static_cast<uint32_t>(times[channel]);
    });
    return set;
}

// A device opened through the C interface on one word set, closed with the
// object.
class Device {
public:
    Device(const WordSet& set, const std::string& ini_lines) {
        const std::string ini = set.files().dir() + "/device_" + std::to_string(next_id_++) + ".ini";
        std::FILE* out = std::fopen(ini.c_str(), "w");
        if (out == nullptr) return;
        const std::string text = "[TDC]\nConfVsn=1\nSimulationDataFile=" + set.files().path("sim.txt") + "\n" +
                                 ini_lines;
        std::fputs(text.c_str(), out);
        std::fclose(out);
        handle_ = zk_tdc_init_inifile(ini.c_str());
        if (handle_ >= 0) zk_tdc_set_complete_callback2(handle_, &completion_, CompletionRecorder::callback);
    }
    ~Device() {
        if (handle_ >= 0) zk_tdc_deinit2(handle_);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int handle() const { return handle_; }

    // Starts one measurement; false when refused.
    bool start() {
        ++measurements_;
        return zk_tdc_start_measure2(handle_, kLongMs) == 0;
    }
    bool wait_for_end() { return completion_.wait_for(measurements_, std::chrono::seconds(600)); }

private:
    static inline int next_id_ = 0;
    CompletionRecorder completion_{true};
    int handle_ = -1;
    size_t measurements_ = 0;
};

const char* const kTdcIni = "[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\n";
const char* const kPositionIni =
    "[device]\ndev_count=1\ndet_type=2DDLD\n[control]\nSimulation=1\n[DLD]\nSD_Format=1\n";
// The same with a stretch of 0.9 on both axes, so that the coordinate
// transformation (dither, stretch, floor) runs on every event; the positions
// stay within the image.
const std::string kPositionStretchedIni = std::string(kPositionIni) + "StretchX=0.9\nStretchY=0.9\n";
const char* const kQuadIniDp1 =
    "[device]\ndev_count=1\ndev_class=2\ndet_type=2DDLD\n[control]\nSimulation=1\n"
    "dpType=1\n[DLD]\nSD_Format=-1\nMultiHitDepth=0\n";

// The image and histogram read back after a measurement, with their sum.
uint64_t read_total(int handle, int pipe, size_t cells) {
    void* buffer = nullptr;
    if (zk_pipe_read2(handle, pipe, &buffer, 60000) < 0 || buffer == nullptr) return 0;
    const auto* c = static_cast<const uint32_t*>(buffer);
    uint64_t total = 0;
    for (size_t k = 0; k < cells; ++k) total += c[k];
    return total;
}

// Timing of the bare loop and of the whole road, turned into the counters.
struct Timings {
    double end_to_end_s = 0;
    double bare_s = 0;
    size_t runs = 0;
};

void report(benchmark::State& state, const Timings& t, size_t words) {
    const double all = static_cast<double>(words) * static_cast<double>(t.runs);
    state.counters["words/s"] = benchmark::Counter(all, benchmark::Counter::kIsRate);
    state.counters["bare_words/s"] = all / t.bare_s;
    state.counters["ratio"] = t.end_to_end_s / t.bare_s;
}

// --- Bare loops: decode and bin (or copy) in memory, no pipes, no threads ---

constexpr uint32_t kHistoShift = 3;
constexpr uint32_t kHistoCells = kTdcTimes >> kHistoShift;

uint64_t bare_tdc_histogram(const std::vector<uint32_t>& words, std::vector<uint32_t>& cells) {
    std::fill(cells.begin(), cells.end(), 0);
    for (uint32_t w : words) {
        if (is_sign(w)) continue;
        const uint32_t cell = (w & 0x0FFFFFFF) >> kHistoShift;
        if (cell < kHistoCells) ++cells[cell];
    }
    uint64_t total = 0;
    for (uint32_t c : cells) total += c;
    return total;
}

constexpr uint32_t kImageSide = 1024;

uint64_t bare_position_image(const std::vector<uint32_t>& words, std::vector<uint32_t>& cells) {
    std::fill(cells.begin(), cells.end(), 0);
    uint64_t total = 0;
    for (uint32_t w : words) {
        if (is_sign(w)) continue;
        const uint32_t x = w & 0x3FF;
        const uint32_t y = (w >> 10) & 0x3FF;
        ++cells[y * kImageSide + x];
        ++total;
    }
    return total;
}

uint64_t bare_quad_image(const std::vector<uint32_t>& words, std::vector<uint32_t>& cells) {
    std::fill(cells.begin(), cells.end(), 0);
    uint32_t last[4] = {0, 0, 0, 0};
    unsigned seen = 0;
    uint64_t total = 0;
    for (uint32_t w : words) {
        if (is_sign(w)) continue;
        const uint32_t channel = (w >> 28) & 3;
        last[channel] = w & 0x0FFFFFFF;
        seen |= 1u << channel;
        if (seen != 0xF) continue;
        seen = 0;
        const uint32_t x = last[0] - last[1];
        const uint32_t y = last[2] - last[3];
        if (x < kImageSide && y < kImageSide) {
            ++cells[y * kImageSide + x];
            ++total;
        }
    }
    return total;
}

// The raw event stream's floor: every data word decoded and copied out.
uint64_t bare_copy(const std::vector<uint32_t>& words, std::vector<uint32_t>& out) {
    size_t n = 0;
    for (uint32_t w : words) {
        if (is_sign(w)) continue;
        out[n++] = w;
    }
    return n;
}

template <class Bare>
double time_bare(const std::vector<uint32_t>& words, std::vector<uint32_t>& cells, Bare bare, uint64_t& total) {
    const auto start = Clock::now();
    total = bare(words, cells);
    benchmark::DoNotOptimize(cells.data());
    return seconds_since(start);
}

// One image or histogram case: the device, one pipe, one measurement per
// iteration, its result compared with the bare loop's.
template <class OpenPipe, class Bare>
void image_case(benchmark::State& state, const WordSet& set, const char* ini, size_t cells_count, OpenPipe open_pipe,
                Bare bare) {
    ScratchCurrentDirectory scratch;
    Device device(set, ini);
    if (device.handle() < 0) return state.SkipWithError("device init failed");
    const int pipe = open_pipe(device.handle());
    if (pipe < 0) return state.SkipWithError("pipe open failed");

    std::vector<uint32_t> cells(cells_count);
    // The first measurement of a device also touches the 128 MiB reader pipe
    // for the first time; a steady acquisition does not pay for that.
    if (!device.start() || !device.wait_for_end()) return state.SkipWithError("warm-up measurement failed");
    read_total(device.handle(), pipe, cells_count);

    Timings t;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!device.start()) return state.SkipWithError("start refused");
        if (!device.wait_for_end()) return state.SkipWithError("measurement did not end");
        const uint64_t total = read_total(device.handle(), pipe, cells_count);
        const double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        t.end_to_end_s += elapsed;

        uint64_t bare_total = 0;
        t.bare_s += time_bare(set.words(), cells, bare, bare_total);
        ++t.runs;
        if (total != bare_total) {
            state.SkipWithError(("counts differ: end to end " + std::to_string(total) + ", bare " +
                                 std::to_string(bare_total))
                                    .c_str());
            return;
        }
        state.counters["events"] = static_cast<double>(total);
    }
    report(state, t, set.words().size());
}


// The image pipe of the delay-line cases, from `offset` on both axes.
int open_position_image(int handle, uint32_t offset) {
    zk_pipe_dld_image_xy_params_t p{};
    p.depth = ZK_DEPTH_U32;
    p.channel = -1;
    p.binning = {1, 1, 1};
    p.roi_offset = {offset, offset, 0};
    p.roi_size = {kImageSide, kImageSide, UINT64_MAX};
    return zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &p);
}

// A position field of 10 bits is centred (512 subtracted) and moved by the
// window offset of 4096 on both axes, so positions start at 3584; the
// stretch applies to that too, so that stretched positions start at
// 3584 * 0.9.
constexpr uint32_t kPositionOffset = 3584;
constexpr uint32_t kStretchedPositionOffset = 3225;

void BM_DelayLineXyImage(benchmark::State& state) {
    image_case(
        state, position_words(), kPositionIni, size_t{kImageSide} * kImageSide,
        [](int handle) { return open_position_image(handle, kPositionOffset); }, bare_position_image);
}

void BM_DelayLineXyImageStretched(benchmark::State& state) {
    image_case(
        state, position_words(), kPositionStretchedIni.c_str(), size_t{kImageSide} * kImageSide,
        [](int handle) { return open_position_image(handle, kStretchedPositionOffset); }, bare_position_image);
}

void BM_TdcHistogram(benchmark::State& state) {
    image_case(
        state, tdc_words(), kTdcIni, kHistoCells,
        [](int handle) {
            zk_pipe_tdc_histo_params_t p{};
            p.depth = ZK_DEPTH_U32;
            p.channel = -1;
            p.binning = 1u << kHistoShift;
            p.size = kHistoCells;
            return zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &p);
        },
        bare_tdc_histogram);
}

void BM_DelayLineXyImageProcessingOne(benchmark::State& state) {
    image_case(
        state, quad_words(), kQuadIniDp1, size_t{kQuadSide} * kQuadSide,
        [](int handle) {
            zk_pipe_dld_image_xy_params_t p{};
            p.depth = ZK_DEPTH_U32;
            p.channel = -1;
            p.binning = {1, 1, 1};
            p.roi_offset = {4096, 4096, 0};
            p.roi_size = {kQuadSide, kQuadSide, UINT64_MAX};
            return zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &p);
        },
        bare_quad_image);
}

// The raw event stream, drained by a client thread in large reads while the
// measurement runs; returns the data words the client saw, or -1 when the
// measurement failed.
int64_t drain_one_measurement(Device& device) {
    std::atomic<bool> ended{false};
    uint64_t data_words = 0;
    std::thread client([&] {
        std::vector<uint32_t> buffer(size_t{1} << 20);
        for (;;) {
            // Once the measurement has ended, the pipe holds all it will get:
            // the last reads need not wait, and an empty one is the end. Until
            // then an empty pipe is waited for in short slices, so that the
            // end is seen soon.
            const bool after_end = ended;
            const int got = zk_tdc_pipe_read2(device.handle(), buffer.data(), buffer.size() * 4, after_end ? 0 : 2);
            if (got > 0) {
                for (int k = 0; k < got / 4; ++k) data_words += !is_sign(buffer[static_cast<size_t>(k)]);
                continue;
            }
            if (got != -17 || after_end) break;
        }
    });
    const bool finished = device.start() && device.wait_for_end();
    ended = true;
    client.join();
    return finished ? static_cast<int64_t>(data_words) : -1;
}

void BM_TdcRawEventStream(benchmark::State& state) {
    ScratchCurrentDirectory scratch;
    const WordSet& set = tdc_words();
    Device device(set, kTdcIni);
    if (device.handle() < 0) return state.SkipWithError("device init failed");
    if (zk_tdc_pipe_open2(device.handle(), size_t{64} << 20, nullptr, nullptr) != 0)
        return state.SkipWithError("raw event pipe open failed");
    // As in the image cases, the first measurement touches the pipes' memory.
    if (drain_one_measurement(device) < 0) return state.SkipWithError("warm-up measurement failed");

    std::vector<uint32_t> copy(set.words().size());
    Timings t;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int64_t data_words = drain_one_measurement(device);
        if (data_words < 0) return state.SkipWithError("measurement failed");
        const double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        t.end_to_end_s += elapsed;

        uint64_t bare_words = 0;
        t.bare_s += time_bare(set.words(), copy, bare_copy, bare_words);
        ++t.runs;
        if (static_cast<uint64_t>(data_words) != bare_words) {
            state.SkipWithError(("words differ: end to end " + std::to_string(data_words) + ", bare " +
                                 std::to_string(bare_words))
                                    .c_str());
            return;
        }
    }
    zk_tdc_pipe_close2(device.handle());
    report(state, t, set.words().size());
}

// One measurement of 100 M words is one iteration; the time is the wall
// time of the whole road, measured by hand since the work runs on the
// library's threads.
#define DATA_PATH_BENCHMARK(name) BENCHMARK(name)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)

DATA_PATH_BENCHMARK(BM_DelayLineXyImage);
DATA_PATH_BENCHMARK(BM_DelayLineXyImageStretched);
DATA_PATH_BENCHMARK(BM_TdcHistogram);
DATA_PATH_BENCHMARK(BM_TdcRawEventStream);
DATA_PATH_BENCHMARK(BM_DelayLineXyImageProcessingOne);

} // namespace

BENCHMARK_MAIN();
