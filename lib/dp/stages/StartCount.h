#pragma once

#include <cstdint>

namespace dp::one {

// The count of starts that the two sign-counter start-counter stages add to
// a field of w bits: the count goes above the field, and a value whose top
// bit is set still belongs to the previous start (the field was latched
// before the count moved on).
class StartCount {
public:
    explicit StartCount(uint32_t width)
        : width_(width), top_bit_(width >= 1 && width <= 64 ? uint64_t{1} << (width - 1) : 0) {}

    void falling_edge() { current_ += 1; }
    void rising_edge() { previous_ = current_; }
    void reset() { previous_ = current_ = 0; }

    // A field of 64 bits or more leaves no room for the count above it.
    uint64_t widen(uint64_t field) const {
        const uint64_t count = (field & top_bit_) != 0 ? previous_ : current_;
        return width_ < 64 ? field + (count << width_) : field;
    }

private:
    const uint32_t width_;
    const uint64_t top_bit_;
    uint64_t previous_ = 0;
    uint64_t current_ = 0;
};

} // namespace dp::one
