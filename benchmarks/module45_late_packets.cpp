// What reads of the Ethernet module make of a board whose datagrams come
// late, out of order or twice: reads against an emulated board on loopback,
// each read's words marked with the read's number, so that a block holding
// another read's packet is seen. Each row counts the reads that came back
// intact, refused (a negative result) or wrong (anything but exactly the
// header and this read's words, or for a FIFO that reads empty the header
// alone), over five runs with different seeds, and the row's wall time.
//
// Not a test: run it by hand.
//   module45_late_packets [module path, or "" for the one built] [part of a row's name]

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "modules/module45/emulator/BoardEmulator.h"
#include "zkModule/FpgaIface.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr unsigned kBlock = 0x100000;
constexpr unsigned kHeaderBytes = 8;
constexpr unsigned kPacketBytes = 1024;
// The library's reader waits this long after a read without data.
constexpr auto kPause = milliseconds(5);
constexpr unsigned kRuns = 5;

// One row: a board and how it disturbs its traffic.
struct Case {
    Case(std::string row_name, board45::PacketTag packet_tag, int read_count)
        : name(std::move(row_name)), tag(packet_tag), reads(read_count) {}

    // Register 3 reads 0 while one packet waits, and the board sends its
    // end marker without waiting for the acknowledge.
    Case& empty_fifo() {
        empty = true;
        packets = 1;
        return *this;
    }
    // The outgoing filter delays all data packets of the empty FIFO by 1 ms,
    // so that the end marker goes first.
    Case& end_before_packet() {
        end_first = true;
        return *this;
    }
    // The outgoing filter delays this share of first sends of data packets.
    Case& filter_late(double share, int ms) {
        late_share = share;
        late_ms = ms;
        return *this;
    }
    Case& lossy(double share) {
        loss = share;
        return *this;
    }
    // The board's own reordering of its data-port datagrams.
    Case& held_back(double share, microseconds min, microseconds max) {
        held_share = share;
        held_min = min;
        held_max = max;
        return *this;
    }
    Case& ack_timeout(int ms) {
        ack_timeout_ms = ms;
        return *this;
    }
    // The board sends its end marker right after its last packet, without
    // waiting for the acknowledges: a packet held back then comes after it.
    Case& eager_end() {
        eager = true;
        return *this;
    }
    Case& lose_first_confirmation() {
        lost_confirmation = true;
        return *this;
    }

    std::string name;
    board45::PacketTag tag;
    int reads;
    int packets = 5;
    bool empty = false;
    bool end_first = false;
    double late_share = 0;
    int late_ms = 0;
    double loss = 0;
    double held_share = 0;
    microseconds held_min{0};
    microseconds held_max{0};
    int ack_timeout_ms = 0; // 0: the board's own
    bool lost_confirmation = false;
    bool eager = false;
};

struct Tally {
    int intact = 0;
    int refused = 0;
    int wrong = 0;
};

std::vector<std::uint32_t> words_of(int read, int packets) {
    std::vector<std::uint32_t> words(static_cast<size_t>(packets) * kPacketBytes / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint32_t>(read & 0xFFFF) << 16 | static_cast<std::uint32_t>(i);
    return words;
}

// Board 0's header, then exactly `words`.
bool block_is(const std::uint8_t* block, int length, const std::vector<std::uint32_t>& words) {
    static const std::uint8_t header[kHeaderBytes] = {0xF2, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    const size_t bytes = words.size() * 4;
    return length == static_cast<int>(kHeaderBytes + bytes) && std::memcmp(block, header, kHeaderBytes) == 0 &&
           std::memcmp(block + kHeaderBytes, words.data(), bytes) == 0;
}

bool intact(const Case& c, const std::uint8_t* block, int length, const std::vector<std::uint32_t>& words) {
    // A FIFO that reads empty may leave its packet to come after the end
    // marker: the header alone is then right too.
    return block_is(block, length, words) || (c.empty && block_is(block, length, {}));
}

void disturb(board45::Board& board, const Case& c, unsigned seed) {
    board.set_recording(false);
    board.set_packet_tag(c.tag);
    board.set_loss(c.loss, seed);
    if (c.ack_timeout_ms > 0) board.set_ack_timeout(c.ack_timeout_ms);
    if (c.held_share > 0) board.set_reordering(c.held_share, c.held_min, c.held_max, seed + 7919);
    board.set_lose_first_confirmation(c.lost_confirmation);
    if (c.empty) board.fix_fifo_count(0);
    board.set_eager_end(c.empty || c.eager);
    if (c.late_share <= 0 && !c.end_first) return;
    auto random = std::make_shared<std::mt19937>(seed);
    board.set_outgoing_filter([random, c](const board45::Outgoing& out) {
        if (out.kind != board45::Kind::Data) return board45::Fate{};
        if (std::uniform_real_distribution<double>(0, 1)(*random) < c.late_share)
            return board45::Fate{board45::Fate::Delay, c.late_ms};
        return c.end_first ? board45::Fate{board45::Fate::Delay, 1} : board45::Fate{};
    });
}

Tally run(const FpgaIface1& module, const Case& c, unsigned seed) {
    Tally tally;
    board45::Detector detector(board45::Ipv4{{127, 0, 0, 2}}, 1);
    board45::Board& board = detector.board(0);
    disturb(board, c, seed);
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
        // Nothing of an earlier read may pass for this one's.
        std::memset(buffer.data(), 0xA5, buffer.size());
        const int got = module.read_data(device, buffer.data(), kBlock);
        if (got < 0)
            ++tally.refused;
        else if (intact(c, buffer.data(), got, words))
            ++tally.intact;
        else
            ++tally.wrong;
        std::this_thread::sleep_for(kPause);
    }
    module.destroy(device);
    board.set_outgoing_filter(nullptr);
    return tally;
}

std::vector<Case> cases() {
    using board45::PacketTag;
    const auto untagged = PacketTag::Zero;
    const auto tagging = PacketTag::RequestWord;
    const auto ms = [](int n) { return microseconds(milliseconds(n)); };
    const char* const lost_confirmation =
        "first confirmation of each data request lost, then the previous request's packet 0 resent";
    return {
        Case("empty FIFO, end marker before the packet, 30 % of packets 100 ms late", untagged, 400)
            .empty_fifo()
            .end_before_packet()
            .filter_late(0.30, 100),
        Case("5 packets a read, 20 % 100 ms late, 5 % lost", untagged, 240).filter_late(0.20, 100).lossy(0.05),
        Case("5 packets a read, 2 % 150 ms late, untagged", untagged, 30).filter_late(0.02, 150),
        Case("5 packets a read, 2 % 150 ms late, tagging", tagging, 30).filter_late(0.02, 150),
        Case(std::string("untagged, ") + lost_confirmation, untagged, 12).lose_first_confirmation(),
        Case(std::string("tagging, ") + lost_confirmation, tagging, 12).lose_first_confirmation(),
        Case("tagging, 2 % of packets 150 ms late, 1 % loss", tagging, 30)
            .held_back(0.02, ms(150), ms(150))
            .lossy(0.01),
        Case("tagging, 20 % of packets 100 ms late, 5 % loss, slow resends (ack timeout 100 ms)", tagging, 80)
            .held_back(0.20, ms(100), ms(100))
            .lossy(0.05)
            .ack_timeout(100),
        Case("untagged, no loss, 5 % of data datagrams held back 1-20 ms", untagged, 120)
            .held_back(0.05, ms(1), ms(20)),
        Case("tagging, no loss, 5 % of data datagrams held back 1-20 ms", tagging, 120)
            .held_back(0.05, ms(1), ms(20)),
        Case("untagged, no loss, 5 % of data datagrams held back 0.2-2 ms", untagged, 120)
            .held_back(0.05, microseconds(200), ms(2)),
        Case("untagged, no loss, 0.5 % of data datagrams held back 1-20 ms", untagged, 120)
            .held_back(0.005, ms(1), ms(20)),
        Case("untagged, 0.1 % loss, 5 % held back 1-20 ms", untagged, 40).held_back(0.05, ms(1), ms(20)).lossy(0.001),
        Case("untagged, 1 % loss, 5 % held back 1-20 ms", untagged, 40).held_back(0.05, ms(1), ms(20)).lossy(0.01),
        Case("untagged, 20 % of packets 100 ms late", untagged, 40).held_back(0.20, ms(100), ms(100)),
        Case("untagged, 10 % of packets 150 ms late", untagged, 40).held_back(0.10, ms(150), ms(150)),
        Case("untagged, 5 % of packets 40 ms late", untagged, 40).held_back(0.05, ms(40), ms(40)),
        Case("eager end, untagged, no loss, 5 % of data datagrams held back 1-20 ms", untagged, 120)
            .eager_end()
            .held_back(0.05, ms(1), ms(20)),
        Case("eager end, tagging, no loss, 5 % of data datagrams held back 1-20 ms", tagging, 120)
            .eager_end()
            .held_back(0.05, ms(1), ms(20)),
        Case("eager end, untagged, no loss, 5 % of data datagrams held back 0.2-2 ms", untagged, 120)
            .eager_end()
            .held_back(0.05, microseconds(200), ms(2)),
        Case("eager end, untagged, 1 % loss, 5 % held back 1-20 ms", untagged, 40)
            .eager_end()
            .held_back(0.05, ms(1), ms(20))
            .lossy(0.01),
        Case("eager end, tagging, 1 % loss, 5 % held back 1-20 ms", tagging, 40)
            .eager_end()
            .held_back(0.05, ms(1), ms(20))
            .lossy(0.01),
        Case("eager end, untagged, 20 % of packets 100 ms late", untagged, 40)
            .eager_end()
            .held_back(0.20, ms(100), ms(100)),
        Case("eager end, untagged, 20 % of packets 100 ms late, 5 % loss", untagged, 80)
            .eager_end()
            .held_back(0.20, ms(100), ms(100))
            .lossy(0.05),
        Case("untagged, 20 % of packets 100 ms late, 5 % loss, slow resends (ack timeout 100 ms)", untagged, 80)
            .held_back(0.20, ms(100), ms(100))
            .lossy(0.05)
            .ack_timeout(100),
        Case("untagged, empty FIFO, 5 % of data datagrams held back 1-20 ms", untagged, 40)
            .empty_fifo()
            .held_back(0.05, ms(1), ms(20)),
    };
}

} // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 && argv[1][0] != '\0' ? argv[1] : ZK_MODULE45_PATH;
    const std::string only = argc > 2 ? argv[2] : "";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    const auto entry = reinterpret_cast<ModuleEntry1Function>(dlsym(library, "module_entry1"));
    const FpgaIface1& module = *entry();
    std::printf("| board | runs x reads | intact | refused | wrong | wall time |\n");
    std::printf("| --- | --- | --- | --- | --- | --- |\n");
    for (const auto& c : cases()) {
        if (c.name.find(only) == std::string::npos) continue;
        Tally total;
        const auto start = std::chrono::steady_clock::now();
        for (unsigned run_index = 0; run_index < kRuns; ++run_index) {
            const Tally t = run(module, c, 100 + run_index);
            total.intact += t.intact;
            total.refused += t.refused;
            total.wrong += t.wrong;
        }
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        std::printf("| %s | %u x %d | %d | %d | %d | %.1f s |\n", c.name.c_str(), kRuns, c.reads, total.intact,
                    total.refused, total.wrong, wall.count());
        std::fflush(stdout);
    }
    dlclose(library);
    return 0;
}
