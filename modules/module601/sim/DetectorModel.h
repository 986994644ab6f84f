#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "modules/module601/sim/SimWords.h"

// The detector behind a simulated bridge device, as far as its two pipes
// show it. Requests arrive as 8-byte messages: {0, address} queues the
// register's 4-byte value, {8, n} queues n × 1024 bytes of data, any other
// {address, value} is stored as a register write.
//
// The data is the word file, once per measurement iteration (register 23,
// at least 1), queued when the start-reading command (4) is written to the
// command register 21; the interrupt command (128) drops what is left and
// queues one end-of-measure sign. A data request is filled with what is
// ready and padded with empty signs (the data processing skips them), as a
// detector keeps its stream going. Register 3 tells the packets ready,
// rounded up. A read command (2) on register 21 answers like GPX chips that
// left reset with locked PLLs: GPX register 0 reads 0x80, the others 0.
class DetectorModel {
public:
    static constexpr std::uint32_t kPacketBytes = 1024;
    // More is never queued for one request; no caller reads that much.
    static constexpr std::uint32_t kMaxPacketsPerRequest = 1 << 16;

    DetectorModel(std::shared_ptr<const SimWords> words, const std::map<std::uint32_t, std::uint32_t>& registers,
                  std::optional<std::uint32_t> fifo_count, bool silent);

    // Bytes written on pipe 0x02 by one transfer; acts on every complete
    // message. The rest of a message cut short is lost, not joined to the
    // next transfer.
    void receive(const std::uint8_t* bytes, std::uint32_t length);

    // What pipe 0x82 holds.
    std::uint32_t queued() const { return static_cast<std::uint32_t>(out_.size() - out_start_); }
    // Takes up to `length` queued bytes; returns how many.
    std::uint32_t take(std::uint8_t* into, std::uint32_t length);
    void flush();

private:
    void act(std::uint32_t first, std::uint32_t second);
    void write_register(std::uint32_t address, std::uint32_t value);
    std::uint32_t read_register(std::uint32_t address) const;
    void queue_value(std::uint32_t value);
    void queue_data(std::uint32_t packets);
    void queue_sign(std::vector<std::uint8_t>& into, std::uint8_t low_byte) const;

    std::shared_ptr<const SimWords> words_;
    std::map<std::uint32_t, std::uint32_t> registers_;
    const std::optional<std::uint32_t> fifo_count_;
    const bool silent_;
    std::vector<std::uint8_t> ready_; // data not yet requested
    size_t ready_start_ = 0;
    std::vector<std::uint8_t> out_; // bytes on pipe 0x82
    size_t out_start_ = 0;
};
