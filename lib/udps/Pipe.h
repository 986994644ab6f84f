#pragma once

#include <cstdint>

#include "core/pipes/LockedBytePipe.h"
#include "zkTDC1.h"

namespace udps {

// The raw event pipe that an event-stream pipe writes into and a client reads
// with zk_tdc_pipe_read2. A full pipe drops what does not fit.
class Pipe : public LockedBytePipe {
public:
    explicit Pipe(uint64_t requested_size) : LockedBytePipe(requested_size) {}
};

// A raw event pipe that tells the client how full it is. After every write:
// when a level the write passed lies above 90 % and below 99 %, the
// fill-level callback gets (its argument, the last such level, capacity);
// when the pipe is then above 99 % full, the overflow callback gets (its
// argument). The ratio is taken in single precision and both bounds are
// strict; every write in a band calls again.
//
// A write passes the levels after each of its steps (each word of a block
// of words, each byte of a block of bytes; a write that takes nothing only
// the level it found). So a block of words that jumps over the band in one
// go, as the event stream writes them, still warns before the pipe is
// full.
//
// The records are copied (the caller's need not outlive the call); a null
// record or a record without a function is never called. The callbacks run on
// the writer's thread with the pipe unlocked, so they may read the pipe.
class PipeCbf : public Pipe {
public:
    PipeCbf(uint64_t requested_size, const zk_tdc_pipe_fill_level_cb_t* fill_level,
            const zk_tdc_pipe_overflow_cb_t* overflow);

protected:
    void after_write(const WriteLevels& levels) override;

private:
    // The last level inside the band that the write passed, or 0 for none
    // (0 is never inside it).
    uint64_t last_level_in_band(const WriteLevels& levels) const;

    zk_tdc_pipe_fill_level_cb_t fill_level_{};
    zk_tdc_pipe_overflow_cb_t overflow_{};
    // The levels inside the almost-full band: band_low_ to band_high_, none
    // when band_low_ is above band_high_. Fixed by the capacity.
    uint64_t band_low_ = 0;
    uint64_t band_high_ = 0;
};

} // namespace udps
