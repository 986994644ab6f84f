/*
 * Tracks whether a measurement is open in the stream and forces the end of one that only Nops
 * follow. A loop calls start, later end, and only when that returns true its own end steps and
 * hand_over_and_report. The watchdog reaches the same hand-over by counting Nops, judging by the
 * shared flags instead of started_.
 */
#include "dp/loops/MeasurementCycle.h"

#include "dp/loops/LoopFlags.h"
#include "dp/loops/MeasurementHandOver.h"
#include "dp/loops/UnstartedEnd.h"
#include "dp/loops/iLoopHost.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/ClientWordBuffer.h"
#include "vocabulary/contracts/EOMAcceptor.h"

namespace dp {

MeasurementCycle::MeasurementCycle(iLoopHost& host) : host_(host) {}

bool MeasurementCycle::start() {
    if (started_) return false;
    started_ = true;
    host_.output().start_of_measurement();
    LoopFlags(host_.common(), host_.processing_index()).set_stream_running(true);
    host_.set_event_count(0);
    return true;
}

bool MeasurementCycle::end_due(bool at_stop) const { return started_ || (!at_stop && unstarted_end_due(host_)); }

bool MeasurementCycle::end(bool at_stop) {
    if (!end_due(at_stop)) return false;
    started_ = false;
    LoopFlags flags(host_.common(), host_.processing_index());
    flags.set_stream_running(false);
    host_.clear_tdc_flag0_if_kept_open();
    flags.set_end_reported(true);
    host_.set_event_count(0);
    return true;
}

void MeasurementCycle::hand_over_and_report() {
    hand_over_measurement(host_);
    // The notice goes out with the mutex released; on threads 1 to 3 that may be before thread 0
    // has delivered.
    host_.end_of_measure_acceptor().end_of_measure();
}

IdleWatchdog::Action IdleWatchdog::count_nop(iLoopHost& host) {
    ++nops_;
    const LoopFlags flags(host.common(), host.processing_index());
    // Tested first, so while the buffer is full no end is forced, however many Nops were counted.
    if (host.client_words().full()) {
        if (host.processing_index() == 0 && !flags.measurement_active() && !flags.end_reported())
            return Action::BufferFull;
        return Action::None;
    }
    if (flags.measurement_active() && !flags.end_reported() && !flags.stream_running() && nops_ > kNopLimit)
        return Action::EndMeasurement;
    return Action::None;
}

void IdleWatchdog::nop(iLoopHost& host) {
    switch (count_nop(host)) {
    case Action::BufferFull: host.buffer_full(); break;
    case Action::EndMeasurement:
        // Marked first: the count stays above the limit, and without the flag a later Nop could
        // end the measurement again.
        LoopFlags(host.common(), host.processing_index()).set_end_reported(true);
        hand_over_measurement(host);
        host.end_of_measure_acceptor().end_of_measure();
        break;
    case Action::None: break;
    }
}

} // namespace dp
