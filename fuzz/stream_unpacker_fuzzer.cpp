// The stream unpacker of data processing one, 32- and 64-bit words, fed
// through the word carry in reads of the size the input picks. The first
// input byte picks the set-up, the second the read size; the rest is the
// byte stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "FuzzSinks.h"
#include "core/errors.h"
#include "core/pipes/BytesPipe.h"
#include "device/DeviceParams.h"
#include "dp/InitError.h"
#include "dp/chain/DataElementAcceptor.h"
#include "dp/signs/ControlSignTables.h"
#include "dp/unpack/FpgaStreamUnpacker.h"
#include "dp/loops/BlockReader.h"

namespace {

// Feeds one arbitrary byte stream through the unpacking path and checks only that the unpacker
// never claims more than it was given. The entry point turns two selector bytes into a table row,
// a sign scheme, a read size and a carry capacity, then picks the word type for run. There a
// BlockReader pulls bytes from Pieces, the unpacker consumes what it can of each block, and the
// unused tail stays in the reader for the next round. Decoded results end in the dropping sinks,
// so wrong values go unnoticed here; traps, uncaught exceptions and sanitizer reports are the
// signal.
struct Place {
    uint8_t offset;
    // In bits: {27, 5} covers bits 27 to 31, and a length of 0 means the word has no such field.
    uint8_t length;
};

struct Setup {
    uint8_t bits;
    int device_type;
    Place time, channel, tag, start_counter;
    int sd_type;
    int sd_format;
};

// Time data (RD) words when `time` has a length, else SD words.
constexpr Setup kSetups[] = {
    {32, vocabulary::kDevTypeTDC, {0, 27}, {27, 5}, {0, 0}, {0, 0}, dp::kSdTypePrima, 0},
    {32, vocabulary::kDevTypeTDC, {0, 16}, {27, 5}, {16, 8}, {24, 3}, dp::kSdTypePrima, 0},
    {32, vocabulary::kDevTypeFLIM, {0, 27}, {27, 5}, {0, 0}, {0, 0}, dp::kSdTypePrima, 0},
    {32, vocabulary::kDevType2DDLD, {0, 0}, {0, 0}, {0, 0}, {0, 0}, dp::kSdTypePrima, 0},
    {32, vocabulary::kDevType2DDLD, {0, 0}, {0, 0}, {0, 0}, {0, 0}, dp::kSdTypePrima, 1},
    {32, vocabulary::kDevType2DDLD, {0, 0}, {0, 0}, {0, 0}, {0, 0}, dp::kSdTypePrima, 2},
    {32, vocabulary::kDevType2DDLD, {0, 0}, {0, 0}, {0, 0}, {0, 0}, dp::kSdTypePrima, 3},
    {32, vocabulary::kDevType2DDLD, {0, 0}, {0, 0}, {0, 0}, {0, 0}, dp::kSdTypeSecunda, 0},
    {32, vocabulary::kDevType2DDLD, {0, 0}, {0, 0}, {0, 0}, {0, 0}, dp::kSdTypeSecunda, 1},
    {32, vocabulary::kDevType2DDLD, {0, 0}, {0, 0}, {0, 0}, {0, 0}, dp::kSdTypeSecunda, 2},
    {32, vocabulary::kDevType2DDLD, {0, 0}, {0, 0}, {0, 0}, {0, 0}, dp::kSdTypeSecunda, 3},
    {64, vocabulary::kDevTypeTDC, {0, 32}, {58, 6}, {32, 16}, {48, 8}, dp::kSdTypePrima, 0},
    {64, vocabulary::kDevTypeTDC, {0, 58}, {58, 6}, {0, 0}, {0, 0}, dp::kSdTypePrima, 0},
    {64, vocabulary::kDevType2DDLD, {0, 0}, {0, 0}, {48, 16}, {0, 0}, dp::kSdTypePrima, 1},
    {64, vocabulary::kDevType2DDLD, {0, 0}, {0, 0}, {0, 0}, {40, 8}, dp::kSdTypePrima, 3},
};
// Follows the table, so adding or removing a row changes which set-up an existing input's first
// byte selects.
constexpr size_t kSetupCount = sizeof kSetups / sizeof kSetups[0];

// The format starts zeroed, so members not assigned here stay 0.
dp::DataSignSetup data_sign_setup(const Setup& s) {
    zk_tdc_format format{};
    format.total_bits = s.bits;
    format.time_data_offset = s.time.offset;
    format.time_data_length = s.time.length;
    format.channel_offset = s.channel.offset;
    format.channel_length = s.channel.length;
    format.time_tag_offset = s.tag.offset;
    format.time_tag_length = s.tag.length;
    format.start_counter_offset = s.start_counter.offset;
    format.start_counter_length = s.start_counter.length;
    return dp::DataSignSetup{format, s.device_type, s.sd_type, s.sd_format};
}

// The input in reads of at most `read_size` bytes, then closed.
class Pieces : public IBytesProducer {
public:
    Pieces(const uint8_t* data, size_t size, size_t read_size) : data_(data), size_(size), read_size_(read_size) {}
    uint64_t available() override { return size_ - next_; }
    int read(void* destination, size_t maximum, unsigned) override {
        // The loop in run ends only on Closed, so the end of the input needs its own code instead
        // of a read of 0 bytes.
        if (next_ == size_) return -10;
        // Bounded by the read size, the caller's room and what is left: 12 bytes at a read size of
        // 5 arrive as 5, 5 and 2 when there is room.
        const size_t n = std::min({read_size_, maximum, size_ - next_});
        std::copy(data_ + next_, data_ + next_ + n, static_cast<uint8_t*>(destination));
        next_ += n;
        return static_cast<int>(n);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t read_size_;
    size_t next_ = 0;
};

template <class W>
void run(const Setup& setup, bool new_signs, size_t read_size, size_t capacity, const uint8_t* data, size_t size) {
    DroppingOutput output;
    IgnoringEom eom;
    dp::DataElementAcceptor chain(output, eom);
    const dp::ControlSignTable table = dp::build_control_sign_table(setup.device_type, new_signs, nullptr);
    std::unique_ptr<dp::iDataSignAcceptor<W>> acceptor;
    // A set-up the factory refuses with one of these two errors is a valid answer and ends the
    // input quietly; other exceptions escape and end the run.
    try {
        acceptor = dp::make_data_sign_acceptor<W>(data_sign_setup(setup));
    } catch (const dp::InitError&) {
        return;
    } catch (const error::NotImplemented&) {
        return;
    }
    // Built from references to the chain and the acceptor, which are declared earlier and so
    // outlive it.
    const std::unique_ptr<dp::iUnpacker> unpacker = dp::make_unpacker<W>(chain, table, *acceptor);
    dp::BlockReader reader(capacity, 1);
    Pieces pieces(data, size, read_size);
    for (;;) {
        const dp::BlockReader::Result result = reader.read(pieces);
        if (result == dp::BlockReader::Result::Closed) break;
        // Neither a block nor the end: nothing to unpack yet, so read again.
        if (result != dp::BlockReader::Result::Block) continue;
        const size_t used = unpacker->unpack(reader.data(), reader.held());
        // Must come before keep_from, which relies on a position within the held bytes.
        if (used > reader.held()) __builtin_trap();
        reader.keep_from(used);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both selector bytes must exist, and size - 2 below would wrap for a shorter input.
    if (size < 2) return 0;
    const Setup& setup = kSetups[data[0] % kSetupCount];
    // The quotient's lowest bit picks the signs: with 15 rows, byte 18 gives row 3 with new signs,
    // and byte 33 gives row 3 without them.
    const bool new_signs = (data[0] / kSetupCount) & 1;
    // Reads of 1 to 128 bytes; a carry of one 64-bit word or a roomy one.
    const size_t read_size = (data[1] & 0x7F) + 1;
    // The top bit is independent of the read size: 0x83 gives reads of 4 bytes and a capacity of
    // 8.
    const size_t capacity = (data[1] & 0x80) ? 8 : 4096;
    if (setup.bits == 64) {
        run<uint64_t>(setup, new_signs, read_size, capacity, data + 2, size - 2);
    } else {
        run<uint32_t>(setup, new_signs, read_size, capacity, data + 2, size - 2);
    }
    return 0;
}
