#pragma once

namespace dp {

class iLoopHost;

// Whether an end sign ends a measurement that no StartMeasure began in the
// stream. It does while the device runs a start whose stream never started
// one and no end of that start has been reported: an interrupt that comes
// before the stream's StartMeasure leaves only the end sign, and without
// its hand-over the control thread would wait for ever. It does not in a
// start that goes on after the previous start's last end: such an end is
// the rest of that stream, as it would be in one long start. Every older
// loop asks here.
// A start that ends where the processing stands (a stop) hands over only a
// measurement the stream started: one it never started holds nothing, as
// with processing one, and a start of no iterations gets no measurement.
bool unstarted_end_due(iLoopHost& host);

} // namespace dp
