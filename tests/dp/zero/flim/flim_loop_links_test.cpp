/*
 * Checks what a FLIM scan leaves outside itself: the line-correction file, the done flag that
 * other processing threads wait for, and the marks in the client's word stream. Each test builds a
 * loop host on common data and ties a scan to it through the marker sink. It then starts the scan,
 * feeds it marks or ends the measurement, and looks at the result. The start has to come first,
 * since it gives the scan its line length and trigger mode.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dp/loops/LoopTestHost.h"
#include "dp/zero/flim/FlimLoopLinks.h"
#include "support/ScratchCurrentDirectory.h"
#include "vocabulary/shared/DLDCommonData.h"

namespace {

using loops_test::LoopTestHost;

// Four lines, each scanned once. The scan direction and the stored table stay at the defaults of
// the settings.
vocabulary::FlimScanSettings one_way(uint32_t pixels, int mode) {
    vocabulary::FlimScanSettings s;
    s.pixels_per_line = pixels;
    s.line_count = 4;
    s.line_repeat = 1;
    s.pixel_trigger_mode = mode;
    return s;
}

// One timed pass over two pixels with the durations 10 and 30.
void timed_pass(dp::FlimScan& scan) {
    // A word holds the duration less one, so 9 counts as 10 and 29 as 30. The word after the first
    // mark only opens the pass, and the last pixel's duration arrives after the line end.
    scan.pixel_begin(false);
    scan.duration_word(0);
    scan.pixel_begin(false);
    scan.duration_word(9);
    scan.line_end(false);
    scan.duration_word(29);
}

// One combination of trigger mode and processing thread, with the text the file must then hold.
// Only thread 0 in the to-file mode writes one.
struct FileCase {
    const char* name;
    int mode;
    int processing_index;
    const char* file; // null: none written
};

TEST(FinishFlimMeasurement, writes_the_line_correction_file_from_the_table_the_scan_derived) {
    // The durations 10 and 30 have the mean 20, which gives the factors 20 / 10 = 2 and 20 / 30 =
    // 0.666667, one per line of the file.
    const FileCase cases[] = {
        {"to file, thread 0", vocabulary::kPixelTriggerTableFromDataFlowToFile, 0, "2.000000\n0.666667\n"},
        {"to file, thread 1", vocabulary::kPixelTriggerTableFromDataFlowToFile, 1, nullptr},
        {"another mode", vocabulary::kPixelTriggerTableFromDataFlow, 0, nullptr},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that a file written by the first case cannot be found
        // by the next two.
        ScratchCurrentDirectory scratch;
        vocabulary::DLDCommonData common;
        LoopTestHost host(common, c.processing_index);
        // What the device holds is not what the measurement derived.
        host.trigger_mode = c.mode;
        // The factor 7 differs from both derived factors, so it would show in the file if the
        // host's table were written instead of the scan's.
        host.table = {2, false, {7.0, 7.0, 7.0, 7.0}};
        vocabulary::FlimCounters counters;
        uint64_t scratch_word = 0;
        dp::LoopFlimMarkers markers(host, scratch_word);
        dp::FlimScan scan(host.output(), counters, markers);
        scan.start(one_way(2, c.mode));
        timed_pass(scan);

        dp::finish_flim_measurement(host, scratch_word, scan);
        if (c.file == nullptr) {
            EXPECT_FALSE(scratch.has("line_cor.txt"));
        } else {
            EXPECT_EQ(scratch.read("line_cor.txt"), c.file);
        }
    }
}

// Another processing thread of the device that waits for thread 0 to be
// done finds the file whole: it is written under the measurement-end lock,
// before the done flag is set.
TEST(FinishFlimMeasurement, the_line_correction_file_is_whole_once_thread_0_is_done) {
    ScratchCurrentDirectory scratch;
    vocabulary::DLDCommonData common;
    LoopTestHost host(common, 0);
    vocabulary::FlimCounters counters;
    uint64_t scratch_word = 0;
    dp::LoopFlimMarkers markers(host, scratch_word);
    dp::FlimScan scan(host.output(), counters, markers);
    // The longest line, so that the file takes a while to write.
    constexpr uint32_t kPixels = 65535;
    scan.start(one_way(kPixels, vocabulary::kPixelTriggerTableFromDataFlowToFile));
    common.third_flags[0] = 0;

    std::atomic<bool> waiting{false};
    auto other_thread = std::async(std::launch::async, [&] {
        // The lock is held from before `waiting` is raised until the wait releases it, so the main
        // thread cannot get it in between.
        pthread_mutex_lock(&common.mutexes[0]);
        waiting = true;
        while (common.third_flags[0] == 0) pthread_cond_wait(&common.condition, &common.mutexes[0]);
        // Read with the lock held again, right after the wake-up. A file still being written at
        // that moment would come out short.
        const std::string text = scratch.read("line_cor.txt");
        pthread_mutex_unlock(&common.mutexes[0]);
        return std::count(text.begin(), text.end(), '\n');
    });
    // Once the lock is free again the other thread is inside its wait.
    while (!waiting) std::this_thread::yield();
    pthread_mutex_lock(&common.mutexes[0]);
    pthread_mutex_unlock(&common.mutexes[0]);

    dp::finish_flim_measurement(host, scratch_word, scan);
    // Only to detect a hang.
    ASSERT_EQ(other_thread.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The file has one line per pixel, even though no pass was timed, so the count of line breaks
    // shows whether it was complete.
    EXPECT_EQ(other_thread.get(), kPixels);
}

TEST(LoopFlimMarkers, the_scan_marks_reach_the_client_word_stream) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    std::vector<uint32_t> client(16, 0);
    ASSERT_EQ(host.words.set(client.data(), static_cast<int>(client.size()), host.out_format), 0);
    vocabulary::FlimCounters counters;
    uint64_t scratch_word = 0;
    dp::LoopFlimMarkers markers(host, scratch_word);
    dp::FlimScan scan(host.output(), counters, markers);
    scan.start(one_way(32, vocabulary::kPixelTriggerOldStyleInternal));
    // The sixteenth mark completes a pixel group, which writes -8. The line end then adds -9 and
    // the frame mark -3, and the fourth word stays 0 because nothing else was written.
    for (int k = 0; k < 16; ++k) scan.pixel_begin(false);
    scan.line_end(false);
    scan.frame_begin();
    EXPECT_EQ(std::vector<uint32_t>(client.begin(), client.begin() + 4),
              (std::vector<uint32_t>{static_cast<uint32_t>(-8), static_cast<uint32_t>(-9), static_cast<uint32_t>(-3),
                                     0}));
}

} // namespace
