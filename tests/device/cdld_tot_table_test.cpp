/*
 * Checks when a device takes its corrections from cal_tot.cfg: at opening, and again at a
 * measurement start if the opening found the file. The tests work in a scratch directory because
 * the file has a relative name, and change the file between measurements. The table entries read
 * afterwards show whether a start took the new text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "device/CdldTestSupport.h"
#include "support/ScratchCurrentDirectory.h"
#include "vocabulary/shared/TotCorrectionTable.h"

using namespace cdld_test;

namespace {

// Truncating leaves one entry line in the file, and the temporary stream closes at the end of the
// statement, before the device can read it.
void write_tot_file(const std::string& line) { std::ofstream("cal_tot.cfg", std::ios::trunc) << line << "\n"; }

// The count is the recorder's running total, so a second measurement on the same recorder waits
// for 2.
void measure_once(device::CDLD& device, CompletionRecorder& recorder, size_t count) {
    ASSERT_EQ(device.start_measure(10), 0);
    ASSERT_TRUE(recorder.wait_for(count));
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    // Completion alone does not end the wait: the device must also report idle before the next
    // step.
    while (device.is_idle() != 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(CdldTotTable, the_device_reads_cal_tot_cfg_when_opened_and_again_at_every_start) {
    ScratchCurrentDirectory scratch;
    write_tot_file("5 0 50 0.5 50 150 0.2 1.0 7");
    DeviceParts parts(sim_config());
    auto device = parts.open();
    CompletionRecorder recorder;
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);
    EXPECT_TRUE(device->tot_table().loaded());
    EXPECT_EQ(device->tot_table().entry(5).offset, 7u);

    write_tot_file("5 0 50 0.5 50 150 0.2 1.0 8");
    measure_once(*device, recorder, 1);
    EXPECT_EQ(device->tot_table().entry(5).offset, 8u);

    // Entries the file stops naming keep their values.
    write_tot_file("6 0 50 0.5 50 150 0.2 1.0 9");
    measure_once(*device, recorder, 2);
    EXPECT_EQ(device->tot_table().entry(5).offset, 8u);
    EXPECT_EQ(device->tot_table().entry(6).offset, 9u);
}

TEST(CdldTotTable, a_file_missing_when_the_device_opens_is_not_read_by_later_starts) {
    ScratchCurrentDirectory scratch;
    DeviceParts parts(sim_config());
    auto device = parts.open();
    CompletionRecorder recorder;
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);
    EXPECT_FALSE(device->tot_table().loaded());

    write_tot_file("5 0 50 0.5 50 150 0.2 1.0 7");
    measure_once(*device, recorder, 1);
    EXPECT_EQ(device->tot_table().entry(5), vocabulary::TotEntry{});
}

} // namespace
