// Throughput of the Ethernet transport module: a long stream moved from an
// emulated board on loopback through read_data in 1 MiB blocks, undisturbed
// and with a share of the data packets lost on the way, from boards that
// put different things in bytes 2 and 3 of their packets or whose packets
// repeat (see kBoards); and the time of short reads of a board whose
// packets repeat beside that of a clean board's. Every byte is checked
// against what the board sent.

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

// A stream of words that never changes, as an idle detector sends.
std::vector<std::uint32_t> constant_words() { return std::vector<std::uint32_t>(kStreamPackets * 256, 0); }

struct BoardKind {
    const char* label;
    board45::PacketTag tag;
    // Packet ids start at 0 with every request and the data are constant:
    // every packet repeats the id, number and payload of the last read's.
    bool repeats;
};
const BoardKind kBoards[] = {
    {"bytes 2-3 at 0", board45::PacketTag::Zero, false},
    {"tagging", board45::PacketTag::RequestWord, false},
    {"end markers tagged, data at 0", board45::PacketTag::EndMarkersOnly, false},
    {"request word, word -256, +256 or 0 at random", board45::PacketTag::NearWords, false},
    {"ids restart per request, constant data", board45::PacketTag::Zero, true},
};

struct Module {
    void* library = nullptr;
    const FpgaIface1* entry = nullptr;

    Module() {
        library = dlopen(ZK_MODULE45_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        const auto function = reinterpret_cast<ModuleEntry1Function>(dlsym(library, "module_entry1"));
        if (function) entry = function();
    }
    ~Module() {
        if (library) dlclose(library);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
};

void BM_Module45Stream(benchmark::State& state) {
    const double loss = static_cast<double>(state.range(0)) / 1000.0;
    const BoardKind& kind = kBoards[state.range(1)];
    state.SetLabel(kind.label);
    const Module loaded;
    if (!loaded.entry) {
        state.SkipWithError("cannot load the module");
        return;
    }
    const FpgaIface1& module = *loaded.entry;
    const auto words = kind.repeats ? constant_words() : stream_words();
    std::vector<std::uint8_t> buffer(kBlock);
    std::size_t moved = 0;
    bool intact = true;
    {
        board45::Detector detector(board45::Ipv4{{127, 0, 0, 2}}, 1);
        board45::Board& board = detector.board(0);
        board.set_recording(false);
        board.set_ack_timeout(2);
        board.set_packet_tag(kind.tag);
        board.set_ids_restart(kind.repeats);
        void* device = nullptr;
        if (module.create("127.0.0.2/1:HOSTIP=127.0.0.1", &device) != 0) {
            state.SkipWithError("create failed");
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
    ->ArgsProduct({{0, 10}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

constexpr unsigned kHeaderBytes = 8;

// The words of one short read: a clean board's carry the read's number, a
// repeating board's are all 0.
std::vector<std::uint32_t> short_read_words(std::size_t packets, int read, bool repeats) {
    std::vector<std::uint32_t> words(packets * 256, 0);
    if (!repeats)
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint32_t>(read & 0xFFFF) << 16 | static_cast<std::uint32_t>(i & 0xFFFF);
    return words;
}

// Reads of a few packets each (one an iteration, so the time is a read's),
// the board queueing one read's packets before each read: the time of a read of a board whose packets repeat (ids
// restarting per request, constant data) beside a clean board's (counting
// ids, every read's data its own). Both leave bytes 2-3 at 0.
void BM_Module45ShortReads(benchmark::State& state) {
    const auto packets = static_cast<std::size_t>(state.range(0));
    const bool repeats = state.range(1) != 0;
    state.SetLabel(repeats ? "ids restart per request, constant data" : "counting ids, each read's own data");
    const Module loaded;
    if (!loaded.entry) {
        state.SkipWithError("cannot load the module");
        return;
    }
    const FpgaIface1& module = *loaded.entry;
    std::vector<std::uint8_t> buffer(kBlock);
    bool intact = true;
    {
        board45::Detector detector(board45::Ipv4{{127, 0, 0, 2}}, 1);
        board45::Board& board = detector.board(0);
        board.set_recording(false);
        board.set_ack_timeout(2);
        board.set_ids_restart(repeats);
        void* device = nullptr;
        if (module.create("127.0.0.2/1:HOSTIP=127.0.0.1", &device) != 0) {
            state.SkipWithError("create failed");
            return;
        }
        // One read per iteration.
        int read = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const auto words = short_read_words(packets, read++, repeats);
            board.queue_words(words);
            state.ResumeTiming();
            const int got = module.read_data(device, buffer.data(), kBlock);
            intact = got == static_cast<int>(kHeaderBytes + words.size() * 4) &&
                     std::memcmp(buffer.data() + kHeaderBytes, words.data(), words.size() * 4) == 0;
            if (!intact) break;
        }
        module.destroy(device);
    }
    if (!intact) {
        state.SkipWithError("a read did not hand over its packets intact");
        return;
    }
    state.counters["packets"] = static_cast<double>(packets);
}

// Arguments: packets a read; whether the board's packets repeat.
BENCHMARK(BM_Module45ShortReads)
    ->ArgNames({"packets", "repeats"})
    ->ArgsProduct({{5, 20, 200}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(500);

} // namespace

BENCHMARK_MAIN();
