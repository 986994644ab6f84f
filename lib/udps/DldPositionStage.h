#pragma once

#include <cstddef>
#include <cstdint>

namespace udps {

// A run of delay-line events as a processing loop has them: positions after
// the loop's offsets (never negative), times after its binning, one channel
// for the whole run. Each event is the one a DldEventRecord with these
// fields would carry.
struct DldPositionRun {
    uint32_t channel;
    const uint32_t* x;
    const uint32_t* y;
    const uint64_t* t;
    size_t count;
};

// The stage of a pipe that bins delay-line events by position, opened to a
// processing loop that bins its runs through it instead of handing them over
// as records: the loop decodes its words and the pipe bins the positions
// without a record built in between. Reached only under the pipe list's
// lock.
class iDldPositionStage {
public:
    // Bins the run as the same events delivered as records in batches.
    virtual void bin(const DldPositionRun& run) = 0;

protected:
    ~iDldPositionStage() = default;
};

// What bins runs through a stage: called under the pipe list's lock.
class iDldPositionBinner {
public:
    virtual void bin(iDldPositionStage& stage) = 0;

protected:
    ~iDldPositionBinner() = default;
};

} // namespace udps
