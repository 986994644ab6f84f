#pragma once

#include <cstddef>

#include "vocabulary/shared/DLDCommonData.h"

namespace dp {

// What the per-device flag arrays of DLDCommonData mean to the processing,
// for the processing thread with index `index` (0 to 3):
// - first: the stream is running (a measurement started in the stream and
//   has not ended);
// - second: the end of the current measurement has been reported (the
//   device then shows the last measurement's event count);
// - third: this thread is done with the measurement (1 from creation; the
//   device clears it at a start, the hand-over sets it again);
// and the single flag byte: a measurement is active (set by the device's
// start, cleared by the hand-over).
class LoopFlags {
public:
    LoopFlags(vocabulary::DLDCommonData& common, int index)
        : common_(common), index_(static_cast<size_t>(index) % vocabulary::DLDCommonData::kDeviceSlots) {}

    bool stream_running() const { return common_.first_flags[index_] != 0; }
    void set_stream_running(bool on) { common_.first_flags[index_] = on ? 1 : 0; }
    bool end_reported() const { return common_.second_flags[index_] != 0; }
    void set_end_reported(bool on) { common_.second_flags[index_] = on ? 1 : 0; }
    bool measurement_active() const { return common_.flag != 0; }
    void clear_measurement_active() { common_.flag = 0; }

    // Done flags live under the measurement-end mutex.
    static bool done(const vocabulary::DLDCommonData& common, size_t index) { return common.third_flags[index] != 0; }
    void set_done() { common_.third_flags[index_] = 1; }

private:
    vocabulary::DLDCommonData& common_;
    size_t index_;
};

} // namespace dp
