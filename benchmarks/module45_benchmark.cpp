// Throughput of the Ethernet transport module: a long stream moved from an
// emulated board on loopback through read_data in 1 MiB blocks, undisturbed
// and with a share of the data packets lost on the way, from boards that
// put different things in bytes 2 and 3 of their packets (see kBoards).
// Every byte is checked against what the board sent.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zkModule/FpgaIface.h"
#include "modules/module45/emulator/BoardEmulator.h"

namespace {

constexpr std::size_t kStreamPackets = 64 * 1024; // 64 MiB
constexpr unsigned kBlock = 0x100000;

std::vector<std::uint32_t> stream_words() {
    std::vector<std::uint32_t> words(kStreamPackets * 256);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(i * 2654435761u);
    return words;
}

struct BoardKind {
    const char* label;
    board45::PacketTag tag;
};
const BoardKind kBoards[] = {
    {"bytes 2-3 at 0", board45::PacketTag::Zero},
    {"tagging", board45::PacketTag::RequestWord},
    {"end markers tagged, data at 0", board45::PacketTag::EndMarkersOnly},
    {"request word, word -256, +256 or 0 at random", board45::PacketTag::NearWords},
};

void BM_Module45Stream(benchmark::State& state) {
    const double loss = static_cast<double>(state.range(0)) / 1000.0;
    const BoardKind& kind = kBoards[state.range(1)];
    state.SetLabel(kind.label);
    void* library = dlopen(ZK_MODULE45_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        state.SkipWithError("cannot load the module");
        return;
    }
    const auto entry = reinterpret_cast<ModuleEntry1Function>(dlsym(library, "module_entry1"));
    const FpgaIface1& module = *entry();
    const auto words = stream_words();
    std::vector<std::uint8_t> buffer(kBlock);
    std::size_t moved = 0;
    bool intact = true;
    {
        board45::Detector detector(board45::Ipv4{{127, 0, 0, 2}}, 1);
        board45::Board& board = detector.board(0);
        board.set_recording(false);
        board.set_ack_timeout(2);
        board.set_packet_tag(kind.tag);
        void* device = nullptr;
        if (module.create("127.0.0.2/1:HOSTIP=127.0.0.1", &device) != 0) {
            state.SkipWithError("create failed");
            dlclose(library);
            return;
        }
        for (auto _ : state) {
            state.PauseTiming();
            board.queue_words(words);
            board.set_loss(loss, 7);
            state.ResumeTiming();
            std::size_t word = 0;
            while (word < words.size()) {
                const int got = module.read_data(device, buffer.data(), kBlock);
                if (got < 8) {
                    intact = false;
                    break;
                }
                const std::size_t payload_words = (static_cast<std::size_t>(got) - 8) / 4;
                if (word + payload_words > words.size() ||
                    std::memcmp(buffer.data() + 8, &words[word], payload_words * 4) != 0) {
                    intact = false;
                    break;
                }
                word += payload_words;
            }
            if (!intact) break;
            moved += words.size() * 4;
        }
        board.set_loss(0, 7);
        module.destroy(device);
    }
    dlclose(library);
    if (!intact) {
        state.SkipWithError("the stream did not arrive intact");
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(moved));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(moved) / 1e6, benchmark::Counter::kIsRate);
    state.counters["loss_permille"] = static_cast<double>(state.range(0));
}

// Arguments: data packets lost, per mille; the board, an index of kBoards.
BENCHMARK(BM_Module45Stream)
    ->ArgNames({"loss_permille", "board"})
    ->ArgsProduct({{0, 10}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
