/*
 * Turns the 8-byte messages written by the host into register changes and answer bytes. Each
 * message becomes a register read, a data request or a register write, and writes to the command
 * register fill ready_ with measurement data. Data requests move bytes from ready_ to out_, where
 * register answers are queued too, so the host reads all answers in the order it asked for them.
 * Both queues are vectors with a start index that moves forward as bytes are consumed.
 */
#include "modules/module601/sim/DetectorModel.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kReadRequest = 0;
constexpr std::uint32_t kDataRequest = 8;
constexpr std::uint32_t kFifoCountRegister = 3;
constexpr std::uint32_t kGpxDataLow = 16;
constexpr std::uint32_t kGpxDataHigh = 17;
constexpr std::uint32_t kGpxAddress = 20;
constexpr std::uint32_t kCommandRegister = 21;
constexpr std::uint32_t kIterationsRegister = 23;

constexpr std::uint32_t kCommandGpxRead = 2;
constexpr std::uint32_t kCommandStartReading = 4;
constexpr std::uint32_t kCommandInterrupt = 128;

// Control signs: the low byte of an all-ones word.
constexpr std::uint8_t kEmptySign = 0xFE;
constexpr std::uint8_t kEndOfMeasure = 0xF0;

// Iterations queued by one start at most; the word file is held that often.
constexpr std::uint32_t kMaxIterations = 64;

std::uint32_t get_le32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// Drops the consumed front of a byte queue once it is all consumed.
void compact(std::vector<std::uint8_t>& bytes, size_t& start) {
    // A partly consumed queue keeps its used front, so the live bytes are those from start to the
    // end.
    if (start != bytes.size()) return;
    bytes.clear();
    start = 0;
}

} // namespace

DetectorModel::DetectorModel(std::shared_ptr<const SimWords> words,
                             const std::map<std::uint32_t, std::uint32_t>& registers,
                             std::optional<std::uint32_t> fifo_count, bool silent)
    : words_(std::move(words)), registers_(registers), fifo_count_(fifo_count), silent_(silent) {}

void DetectorModel::receive(const std::uint8_t* bytes, std::uint32_t length) {
    for (std::uint32_t at = 0; at + 8 <= length; at += 8) act(get_le32(bytes + at), get_le32(bytes + at + 4));
}

std::uint32_t DetectorModel::take(std::uint8_t* into, std::uint32_t length) {
    const std::uint32_t count = std::min(length, queued());
    std::copy_n(out_.begin() + static_cast<std::ptrdiff_t>(out_start_), count, into);
    out_start_ += count;
    compact(out_, out_start_);
    return count;
}

void DetectorModel::flush() {
    out_.clear();
    out_start_ = 0;
}

void DetectorModel::act(std::uint32_t first, std::uint32_t second) {
    if (first == kReadRequest)
        queue_value(read_register(second));
    else if (first == kDataRequest)
        queue_data(second);
    else
        write_register(first, second);
}

void DetectorModel::write_register(std::uint32_t address, std::uint32_t value) {
    registers_[address] = value;
    if (address != kCommandRegister) return;
    if (value == kCommandStartReading) {
        // A register that was never written reads 0 and is raised to 1, while 100 is cut to 64.
        // The data is appended, so a second start adds to what is still waiting.
        const std::uint32_t iterations =
            std::clamp<std::uint32_t>(read_register(kIterationsRegister), 1, kMaxIterations);
        for (std::uint32_t i = 0; i < iterations; ++i)
            ready_.insert(ready_.end(), words_->bytes.begin(), words_->bytes.end());
    } else if (value == kCommandInterrupt) {
        // Bytes and index are reset together, or ready_start_ could pass the end of ready_. Bytes
        // already moved to out_ can still be read.
        ready_.clear();
        ready_start_ = 0;
        queue_sign(ready_, kEndOfMeasure);
    } else if (value == kCommandGpxRead) {
        // Only the low four bits of the address count, so 0x10 answers like 0. The answer is then
        // stored as two 16-bit halves, 0x80 in the low register and 0 in the high one.
        const std::uint32_t answer = (read_register(kGpxAddress) & 0xF) == 0 ? 0x80 : 0;
        registers_[kGpxDataLow] = answer & 0xFFFF;
        registers_[kGpxDataHigh] = answer >> 16;
    }
}

std::uint32_t DetectorModel::read_register(std::uint32_t address) const {
    if (address == kFifoCountRegister) {
        if (fifo_count_) return *fifo_count_;
        // Only bytes not yet moved to out_ count: 1025 of them give (1025 + 1023) / 1024 = 2
        // packets.
        const size_t ready = ready_.size() - ready_start_;
        return static_cast<std::uint32_t>((ready + kPacketBytes - 1) / kPacketBytes);
    }
    const auto found = registers_.find(address);
    return found == registers_.end() ? 0 : found->second;
}

void DetectorModel::queue_value(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void DetectorModel::queue_data(std::uint32_t packets) {
    // A silent detector still answers register reads, as queue_value does not test this flag.
    if (silent_) return;
    const size_t bytes = static_cast<size_t>(std::min(packets, kMaxPacketsPerRequest)) * kPacketBytes;
    const size_t from_ready = std::min(bytes, ready_.size() - ready_start_);
    const auto begin = ready_.begin() + static_cast<std::ptrdiff_t>(ready_start_);
    // The copy must come before compact, which may clear ready_ and so invalidate begin.
    out_.insert(out_.end(), begin, begin + static_cast<std::ptrdiff_t>(from_ready));
    ready_start_ += from_ready;
    compact(ready_, ready_start_);
    const size_t padding = bytes - from_ready;
    const size_t word = words_->word_bytes;
    // With 4-byte words, one packet requested and 1000 bytes ready, 24 bytes are missing and six
    // signs fill them.
    for (size_t filled = 0; filled + word <= padding; filled += word) queue_sign(out_, kEmptySign);
    // A packet is whole even when the word width does not divide the rest.
    out_.resize(out_.size() + padding % word, 0xFF);
}

void DetectorModel::queue_sign(std::vector<std::uint8_t>& into, std::uint8_t low_byte) const {
    // The low byte goes first, as in the data words: 0xFE with 4-byte words gives FE FF FF FF.
    into.push_back(low_byte);
    into.insert(into.end(), words_->word_bytes - 1, 0xFF);
}
