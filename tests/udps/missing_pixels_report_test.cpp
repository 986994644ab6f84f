#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "udps/CameraFrame.h"

// Frames handed on without pixels for want of memory: every one is counted,
// the first is logged at once and later ones at most once a second, with the
// number since the line before.
using udps::MissingPixelsReport;

namespace {

TEST(MissingPixelsReport, the_first_frame_is_told_at_once_then_at_most_once_a_second_with_a_count) {
    using std::chrono::milliseconds;
    const MissingPixelsReport::Clock::time_point t0{std::chrono::hours(1)};
    const struct {
        milliseconds at;
        const char* line; // empty: nothing to log
    } frames[] = {
        {milliseconds(0),
         "camera: no memory for the pixels of 1 frame (4096 x 4096, 33554432 bytes); handed on without pixels, "
         "1 in all"},
        {milliseconds(1), ""},
        {milliseconds(999), ""},
        {milliseconds(1000),
         "camera: no memory for the pixels of 3 frames (4096 x 4096, 33554432 bytes); handed on without pixels, "
         "4 in all"},
        {milliseconds(1500), ""},
        {milliseconds(5000),
         "camera: no memory for the pixels of 2 frames (4096 x 4096, 33554432 bytes); handed on without pixels, "
         "6 in all"},
    };
    MissingPixelsReport report;
    uint64_t counted = 0;
    for (const auto& frame : frames) {
        EXPECT_EQ(report.count(4096, 4096, 1, t0 + frame.at), frame.line) << frame.at.count() << " ms";
        EXPECT_EQ(report.total(), ++counted);
    }
}

TEST(MissingPixelsReport, the_size_is_that_of_the_pixels_asked_for) {
    MissingPixelsReport report;
    const std::string line = report.count(640, 480, 0, MissingPixelsReport::Clock::now());
    EXPECT_NE(line.find("(640 x 480, 307200 bytes)"), std::string::npos) << line;
}

} // namespace
