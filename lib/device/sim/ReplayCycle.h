#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace device {

// The stream a simulation data file replays, as bytes in the order the
// device delivers them: one 32-bit value per read of a 32-bit file; the two
// halves of each 64-bit word low half first. The stream repeats without end;
// a position is a byte of one period.
namespace CGPX_Dummy_ {

class ReplayCycle {
public:
    // `reads` as SimWordText gives them (not empty); `wide`: a 64-bit file.
    ReplayCycle(const std::vector<uint32_t>& reads, bool wide);
    ReplayCycle() = default;

    // Copies the next `count` bytes to `out` and moves past them.
    void copy(unsigned char* out, size_t count);
    // As copy, `count` a multiple of 4 from a position on a value's first
    // byte, but each run of values goes through `scan` first, which returns
    // how many of them to take (at most as many as it was given); copying
    // stops after the first run it cuts short. Returns the bytes copied.
    template <class Scan>
    size_t copy_scanned(unsigned char* out, size_t count, Scan&& scan);
    size_t position() const { return position_; }
    // `position` taken modulo the period.
    void seek(uint64_t position);
    // Bytes until the stream repeats; a multiple of the file's own stream,
    // which short files repeat to make copies long.
    size_t period() const { return values_.size() * sizeof(uint32_t); }
    // Bytes of the file's own stream: one pass of the file (two for a
    // 64-bit file of an odd number of reads, whose words pair across its
    // end).
    size_t pass() const { return pass_; }

private:
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(values_.data()); }

    std::vector<uint32_t> values_;
    size_t pass_ = 0;
    size_t position_ = 0;
};

template <class Scan>
size_t ReplayCycle::copy_scanned(unsigned char* out, size_t count, Scan&& scan) {
    size_t done = 0;
    while (done < count && !values_.empty()) {
        const size_t run = std::min(count - done, period() - position_) / sizeof(uint32_t);
        const size_t taken =
            std::min(run, static_cast<size_t>(scan(values_.data() + position_ / sizeof(uint32_t), run)));
        std::memcpy(out + done, bytes() + position_, taken * sizeof(uint32_t));
        done += taken * sizeof(uint32_t);
        position_ += taken * sizeof(uint32_t);
        if (position_ == period()) position_ = 0;
        if (taken < run || run == 0) break;
    }
    return done;
}

} // namespace CGPX_Dummy_

} // namespace device
