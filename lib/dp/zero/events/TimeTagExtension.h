#pragma once

#include <cstdint>

namespace dp::zero {

// Time tags of delay-line events counted past their wrap: once five have
// been seen, a tag below the one before adds a period.
class TimeTagExtension {
public:
    explicit TimeTagExtension(uint64_t period) : period_(period) {}

    // At the first start of a measurement.
    void restart() {
        samples_ = 0;
        last_ = 0;
        offset_ = 0;
    }

    uint64_t extended(uint64_t tag) {
        ++samples_;
        if (tag < last_ && samples_ >= 5) offset_ += period_;
        last_ = tag;
        return tag + offset_;
    }

private:
    uint64_t samples_ = 0;
    uint64_t last_ = 0;
    uint64_t offset_ = 0;
    uint64_t period_;
};

} // namespace dp::zero
