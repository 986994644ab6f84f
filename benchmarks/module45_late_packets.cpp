// How often a late data packet of an earlier request passes for the current
// one's, or fails a read, on boards that do not tag their packets: reads of
// the Ethernet module against an emulated board on loopback that delays a
// share of its packets by far more than a read lasts. Each read's words are
// marked with the read's number, so that a block holding another read's
// packet is seen. A board that tags its packets is run beside for the
// failures. Not a test: run it by hand; the optional argument is the path
// of the module to load.

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zkModule/FpgaIface.h"
#include "modules/module45/emulator/BoardEmulator.h"

namespace {

constexpr unsigned kBlock = 0x100000;
// The library's reader waits this long after a read without data.
constexpr auto kPause = std::chrono::milliseconds(5);

struct Case {
    const char* name;
    board45::PacketTag tag;
    bool empty_fifo; // register 3 reads 0 while one packet waits
    int packets;     // queued per read
    double late_share;
    int late_ms;
    double loss;
    int reads;
};

struct Tally {
    int intact = 0;
    int foreign_packet = 0; // a packet of another read delivered as this one's
    int failed = 0;
    int other = 0; // short or mangled
};

std::vector<std::uint32_t> words_of(int read, int packets) {
    std::vector<std::uint32_t> words(static_cast<size_t>(packets) * 256);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint32_t>(read & 0xFFFF) << 16 | static_cast<std::uint32_t>(i);
    return words;
}

Tally run(const FpgaIface1& module, const Case& c, unsigned seed) {
    Tally tally;
    board45::Detector detector(board45::Ipv4{{127, 0, 0, 2}}, 1);
    board45::Board& board = detector.board(0);
    board.set_recording(false);
    board.set_packet_tag(c.tag);
    board.set_loss(c.loss, seed);
    if (c.empty_fifo) {
        board.fix_fifo_count(0);
        board.set_eager_end(true);
    }
    auto random = std::make_shared<std::mt19937>(seed);
    board.set_outgoing_filter([random, c](const board45::Outgoing& out) {
        if (out.kind != board45::Kind::Data) return board45::Fate{};
        if (std::uniform_real_distribution<double>(0, 1)(*random) < c.late_share)
            return board45::Fate{board45::Fate::Delay, c.late_ms};
        // The end marker of an empty FIFO's request goes before its packet.
        return c.empty_fifo ? board45::Fate{board45::Fate::Delay, 1} : board45::Fate{};
    });
    void* device = nullptr;
    if (module.create("127.0.0.2/1:HOSTIP=127.0.0.1", &device) != 0) {
        std::fprintf(stderr, "create failed\n");
        board.set_outgoing_filter(nullptr);
        return tally;
    }
    std::vector<std::uint8_t> buffer(kBlock);
    for (int read = 0; read < c.reads; ++read) {
        const auto words = words_of(read, c.packets);
        board.queue_words(words);
        const int got = module.read_data(device, buffer.data(), kBlock);
        if (got < 0) {
            ++tally.failed;
        } else if (got == 8 + static_cast<int>(words.size()) * 4 &&
                   std::memcmp(buffer.data() + 8, words.data(), words.size() * 4) == 0) {
            ++tally.intact;
        } else if (got == 8 && c.empty_fifo) {
            ++tally.intact; // the packet came after the end marker: the next read drops it
        } else {
            bool foreign = false;
            for (int at = 8; at + 4 <= got; at += 1024) {
                std::uint32_t first = 0;
                std::memcpy(&first, buffer.data() + at, 4);
                if (static_cast<int>(first >> 16) != (read & 0xFFFF)) foreign = true;
            }
            ++(foreign ? tally.foreign_packet : tally.other);
        }
        std::this_thread::sleep_for(kPause);
    }
    module.destroy(device);
    board.set_outgoing_filter(nullptr);
    return tally;
}

} // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : ZK_MODULE45_PATH;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    const auto entry = reinterpret_cast<ModuleEntry1Function>(dlsym(library, "module_entry1"));
    const FpgaIface1& module = *entry();
    using board45::PacketTag;
    const Case cases[] = {
        {"empty FIFO, end marker before the packet, 30 % of packets 100 ms late", PacketTag::Zero, true, 1, 0.30, 100,
         0, 400},
        {"5 packets a read, 20 % 100 ms late, 5 % lost", PacketTag::Zero, false, 5, 0.20, 100, 0.05, 240},
        {"5 packets a read, 2 % 150 ms late, untagged", PacketTag::Zero, false, 5, 0.02, 150, 0, 30},
        {"5 packets a read, 2 % 150 ms late, tagging", PacketTag::RequestWord, false, 5, 0.02, 150, 0, 30},
    };
    std::printf("| board | runs x reads | intact | another read's packet delivered | failed | other |\n");
    std::printf("| --- | --- | --- | --- | --- | --- |\n");
    constexpr unsigned kRuns = 5;
    for (const auto& c : cases) {
        Tally total;
        for (unsigned run_index = 0; run_index < kRuns; ++run_index) {
            const Tally t = run(module, c, 100 + run_index);
            total.intact += t.intact;
            total.foreign_packet += t.foreign_packet;
            total.failed += t.failed;
            total.other += t.other;
        }
        std::printf("| %s | %u x %d | %d | %d | %d | %d |\n", c.name, kRuns, c.reads, total.intact,
                    total.foreign_packet, total.failed, total.other);
        std::fflush(stdout);
    }
    dlclose(library);
    return 0;
}
