#pragma once

#include <cstdint>

#include "core/pipes/LockedBytePipe.h"
#include "zkTDC1.h"

// The raw event pipe that an event-stream pipe writes into and a client reads
// with zk_tdc_pipe_read2. A full pipe drops what does not fit.
class Pipe : public LockedBytePipe {
public:
    explicit Pipe(uint64_t requested_size) : LockedBytePipe(requested_size) {}
};

// A raw event pipe that tells the client how full it is. After every write:
// while more than 90 % and less than 99 % is buffered, the fill-level callback
// gets (its argument, bytes buffered, capacity); above 99 % the overflow
// callback gets (its argument). The ratio is taken in single precision and
// both bounds are strict; every write in a band calls again.
//
// The records are copied (the caller's need not outlive the call); a null
// record or a record without a function is never called. The callbacks run on
// the writer's thread with the pipe unlocked, so they may read the pipe.
class PipeCbf : public Pipe {
public:
    PipeCbf(uint64_t requested_size, const zk_tdc_pipe_fill_level_cb_t* fill_level,
            const zk_tdc_pipe_overflow_cb_t* overflow);

protected:
    void after_write(uint64_t buffered, uint64_t capacity) override;

private:
    zk_tdc_pipe_fill_level_cb_t fill_level_{};
    zk_tdc_pipe_overflow_cb_t overflow_{};
};
