#pragma once

#include <cstddef>
#include <cstdint>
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
    size_t position() const { return position_; }
    // `position` taken modulo the period.
    void seek(uint64_t position);
    size_t period() const { return bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
    size_t position_ = 0;
};

} // namespace CGPX_Dummy_

} // namespace device
