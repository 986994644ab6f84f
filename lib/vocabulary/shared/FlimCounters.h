#pragma once

#include <atomic>
#include <cstdint>

#include "zkTDC1.h"

namespace vocabulary {

// The three FLIM scan counters of a device. The data-processing thread
// counts; a client reads them at any moment without a lock, so each is an
// atomic of its own (the record it reads is not one consistent snapshot).
class FlimCounters {
public:
    void count_pixel_mark() { pixel_marks_.fetch_add(1, std::memory_order_relaxed); }
    void count_line_mark() { line_marks_.fetch_add(1, std::memory_order_relaxed); }
    void count_frame() { frames_.fetch_add(1, std::memory_order_relaxed); }

    void clear() {
        pixel_marks_.store(0, std::memory_order_relaxed);
        line_marks_.store(0, std::memory_order_relaxed);
        frames_.store(0, std::memory_order_relaxed);
    }

    zk_flim_counters_t read() const {
        return {pixel_marks_.load(std::memory_order_relaxed), line_marks_.load(std::memory_order_relaxed),
                frames_.load(std::memory_order_relaxed)};
    }

private:
    std::atomic<uint64_t> pixel_marks_{0};
    std::atomic<uint64_t> line_marks_{0};
    std::atomic<uint64_t> frames_{0};
};

} // namespace vocabulary
