#include "udps/Pipe.h"

PipeCbf::PipeCbf(uint64_t requested_size, const zk_tdc_pipe_fill_level_cb_t* fill_level,
                 const zk_tdc_pipe_overflow_cb_t* overflow)
    : Pipe(requested_size) {
    report_fill_levels();
    if (fill_level) fill_level_ = *fill_level;
    if (overflow) overflow_ = *overflow;
}

void PipeCbf::after_write(uint64_t buffered, uint64_t capacity) {
    const float ratio = static_cast<float>(buffered) / static_cast<float>(capacity);
    if (ratio > 0.9 && ratio < 0.99 && fill_level_.callback)
        fill_level_.callback(fill_level_.priv, buffered, capacity);
    if (ratio > 0.99 && overflow_.callback) overflow_.callback(overflow_.priv);
}
