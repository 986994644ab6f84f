#pragma once

#include <cstdint>

#include "dp/loops/iLoopHost.h"

namespace dp {

// The end of a measurement as the older loops hand it over. A device may
// run several processing threads (its own with index 0, further ones 1 to
// 3); only thread 0 delivers, once every other thread is done with the same
// measurement. Both run under the measurement-end mutex of DLDCommonData, so
// two threads' hand-overs never overlap; the wait gives up when the device
// is going.

// Thread 0: waits for done flags 1 to 3, clears the measurement-active
// flag, hands the statistics block and the end of the measurement to the
// pipes. Every thread then sets its done flag and signals.
void hand_over_measurement(iLoopHost& host);

enum class LineCorrectionFile { Write, Skip };

// Where the line correction file comes from: the pixel trigger mode that
// decides whether it is written, and the table. Asked on thread 0 only,
// under the measurement-end mutex.
class iLineCorrectionSource {
public:
    virtual ~iLineCorrectionSource() = default;
    virtual int pixel_trigger_mode() const = 0;
    virtual LineCorrectionTable line_correction_table() const = 0;
};

// hand_over_measurement, and on thread 0 besides: the statistics block into
// the client's word stream (behind -5, by way of `scratch` for the raw-word
// consumer), the block zeroed, and with the pixel trigger mode
// TableFromDataFlowToFile the line correction file "line_cor.txt" written
// from the device's table (unless `file` says Skip). All of it happens under
// the measurement-end mutex and before this thread's done flag is set, so
// a thread that sees the flag finds the file whole.
void finish_measurement(iLoopHost& host, uint64_t& scratch, LineCorrectionFile file = LineCorrectionFile::Write);

// finish_measurement with the line correction file written from `source`
// rather than from the device's table.
void finish_measurement(iLoopHost& host, uint64_t& scratch, const iLineCorrectionSource& source);

} // namespace dp
