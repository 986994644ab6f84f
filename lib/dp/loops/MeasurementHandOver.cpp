/*
 * Closes a measurement across the processing threads that share one DLDCommonData. Threads 1 to 3
 * only set their done flag and broadcast; thread 0 sleeps on the condition until those three flags
 * are set or the host is stopping, then delivers to the pipes. finish_measurement runs the same
 * steps and adds the client's statistics, the reset of the block and the correction file while the
 * mutex is still held.
 */
#include "dp/loops/MeasurementHandOver.h"

#include <pthread.h>

#include "dp/loops/ClientStreamMarkers.h"
#include "dp/loops/LineCorrectionFile.h"
#include "dp/loops/LoopFlags.h"
#include "dp/loops/iLoopHost.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/DLDCommonData.h"
#include "vocabulary/words/FlimScanSettings.h"
#include "vocabulary/words/FlimTriggerModes.h"

namespace dp {

namespace {

pthread_mutex_t& end_mutex(vocabulary::DLDCommonData& common) { return common.mutexes[0]; }

class EndLock {
public:
    explicit EndLock(vocabulary::DLDCommonData& common) : common_(common) { pthread_mutex_lock(&end_mutex(common_)); }
    ~EndLock() { pthread_mutex_unlock(&end_mutex(common_)); }
    EndLock(const EndLock&) = delete;
    EndLock& operator=(const EndLock&) = delete;

    // Gives the mutex up while asleep and holds it again on return. Wake-ups can be spurious, so
    // the caller tests its condition in a loop.
    void wait() { pthread_cond_wait(&common_.condition, &end_mutex(common_)); }

private:
    vocabulary::DLDCommonData& common_;
};

// Sets this thread's done flag on every way out, so that thread 0 is never
// left waiting for a thread whose hand-over failed.
class DoneOnExit {
public:
    explicit DoneOnExit(iLoopHost& host) : host_(host) {}
    ~DoneOnExit() {
        vocabulary::DLDCommonData& common = host_.common();
        EndLock lock(common);
        // Set under the mutex, so the change cannot fall between thread 0's test of the flags and
        // its wait, where the broadcast would be lost.
        LoopFlags(common, host_.processing_index()).set_done();
        pthread_cond_broadcast(&common.condition);
    }
    DoneOnExit(const DoneOnExit&) = delete;
    DoneOnExit& operator=(const DoneOnExit&) = delete;

private:
    iLoopHost& host_;
};

// Flag 0 is left out: thread 0 sets its own only on the way out, after this wait.
bool others_done(const vocabulary::DLDCommonData& common) {
    return LoopFlags::done(common, 1) && LoopFlags::done(common, 2) && LoopFlags::done(common, 3);
}

// Thread 0, under the lock: waits for the others, then delivers.
void deliver(iLoopHost& host, EndLock& lock) {
    vocabulary::DLDCommonData& common = host.common();
    while (!others_done(common) && !host.stopping()) lock.wait();
    // Also reached with other threads still busy when the host is stopping; the delivery then goes
    // ahead without them.
    LoopFlags(common, 0).clear_measurement_active();
    udps::iProcessorDataOutput& output = host.output();
    output.put_statistics(&common.statistics);
    output.end_of_measurement();
}

// The device's own table.
class HostLineCorrection final : public iLineCorrectionSource {
public:
    explicit HostLineCorrection(const iLoopHost& host) : host_(host) {}
    int pixel_trigger_mode() const override { return host_.pixel_trigger_mode(); }
    LineCorrectionTable line_correction_table() const override { return host_.line_correction_table(); }

private:
    const iLoopHost& host_;
};

// `file` null: no line correction file.
void finish(iLoopHost& host, uint64_t& scratch, const iLineCorrectionSource* file) {
    // Declared first, so it sets the done flag after the lock below is
    // released: the file is whole before anyone sees the flag.
    DoneOnExit done(host);
    if (host.processing_index() != 0) return;
    vocabulary::DLDCommonData& common = host.common();
    EndLock lock(common);
    deliver(host, lock);
    write_statistics_to_client(host, common.statistics, scratch);
    // Cleared only after the pipes and the client's stream were given the block;
    // hand_over_measurement leaves it as it is.
    common.statistics = statistics_t{};
    if (file != nullptr && file->pixel_trigger_mode() == vocabulary::kPixelTriggerTableFromDataFlowToFile)
        write_line_correction_file(vocabulary::kLineCorrectionFileName, file->line_correction_table());
}

} // namespace

void hand_over_measurement(iLoopHost& host) {
    // Built before the lock and so destroyed after it: its destructor takes the same mutex, which
    // this thread must have released by then.
    DoneOnExit done(host);
    if (host.processing_index() != 0) return;
    EndLock lock(host.common());
    deliver(host, lock);
}

void finish_measurement(iLoopHost& host, uint64_t& scratch, LineCorrectionFile file) {
    if (file == LineCorrectionFile::Skip) {
        finish(host, scratch, nullptr);
        return;
    }
    const HostLineCorrection own(host);
    finish(host, scratch, &own);
}

void finish_measurement(iLoopHost& host, uint64_t& scratch, const iLineCorrectionSource& source) {
    finish(host, scratch, &source);
}

} // namespace dp
