#pragma once

#include <cstdint>
#include <memory>

// What each board's recent reads received, as one 64-bit digest per packet
// (board, packet id and number, and payload: the datagram but for its type
// and bytes 2-3). A board that resends a packet whose acknowledge it thinks
// lost, or a packet that the network held back, sends a copy that arrives
// during a later read: its digest is here, so the copy is told from that
// read's own packet of the same number. A board that sends the same data
// again in a new datagram gives it a new id.
//
// The history keeps at least kGeneration and at most twice as many packets:
// two generations, the older dropped whole when the newer fills.
class PacketDigests {
public:
    static constexpr unsigned kGeneration = 32768;

    PacketDigests();
    ~PacketDigests();
    PacketDigests(const PacketDigests&) = delete;
    PacketDigests& operator=(const PacketDigests&) = delete;

    // Never 0.
    static std::uint64_t of(int board, std::uint16_t id, std::uint16_t number, const std::uint8_t* payload);

    bool seen(std::uint64_t digest) const;
    void remember(std::uint64_t digest);

private:
    struct Generation;
    std::unique_ptr<Generation> newer_;
    std::unique_ptr<Generation> older_;
};
