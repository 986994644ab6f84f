// FLIM scanners set up and followed through the C interface with the
// simulated device.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace flim_scanner_test {

class FlimScannerThroughTheInterface : public ::testing::Test {
protected:
    int open(const std::string& words, const std::string& extra = "") {
        files.write("sim.txt", words);
        handle = zk_tdc_init_inifile(files.ini(extra, "FLIM").c_str());
        return handle;
    }
    void measure() {
        ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
        ASSERT_TRUE(completion.wait_for(1));
    }
    void TearDown() override {
        if (handle >= 0) {
            EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        }
    }

    // "line_cor.txt" is written into the current directory.
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    CompletionRecorder completion;
    int handle = -1;
};

const std::string kStart = "FFFFFFFC\n";
const std::string kEnd = "FFFFFFF0\n";
const std::string kPixel = "FFFFFFF8\n"; // pixel begin, one duration word
const std::string kLine = "FFFFFFF7\n";  // line end, one duration word

// A duration word whose low byte gives the duration d.
std::string duration(unsigned d) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X\n", 0x00000100u | (d - 1));
    return text;
}

TEST_F(FlimScannerThroughTheInterface, lines_without_pixels_are_refused_with_code_80) {
    ASSERT_GE(open(kStart + kEnd), 0);
    EXPECT_EQ(zk_tdc_set_flim_scanner2(handle, 1, 0, 4, 0, 1, nullptr), -80);
    EXPECT_EQ(zk_tdc_set_flim_scanner2ex(handle, 1, 0, 4, 0, 1, nullptr, 1), -80);
    double table[2] = {1.0, 1.0};
    EXPECT_EQ(zk_tdc_set_flim_scanner2ex(handle, 1, 0, 0, 0, 1, table, 0), -80);
    // A scanner with pixels is still taken afterwards.
    EXPECT_EQ(zk_tdc_set_flim_scanner2ex(handle, 1, 2, 4, 0, 1, nullptr, 1), 0);
}

TEST_F(FlimScannerThroughTheInterface, measured_dwell_times_give_the_line_correction_file) {
    // Two pixels, one way, one line. The word after the first mark only
    // starts the pass; a third mark is one pixel too many and its duration
    // (200) belongs to no pixel.
    ASSERT_GE(open(kStart + kPixel + duration(7) + kPixel + duration(10) + kPixel + duration(30) + kPixel +
                       duration(200) + kLine + duration(200) + kEnd,
                   "[FLIM]\nPixelTriggerMode=4\n"),
              0);
    ASSERT_EQ(zk_tdc_set_flim_scanner2ex(handle, 1, 2, 1, 0, 1, nullptr, 0), 0);
    measure();
    // Mean dwell time 20 over the durations 10 and 30.
    EXPECT_EQ(scratch.read("line_cor.txt"), "2.000000\n0.666667\n");
    zk_flim_counters_t counters{};
    ASSERT_EQ(zk_flim_get_counters(handle, &counters), 0);
    EXPECT_EQ(counters.pixel_marks, 4u);
    EXPECT_EQ(counters.line_marks, 1u);
    EXPECT_EQ(counters.frames, 0u);
}

} // namespace flim_scanner_test

using namespace flim_scanner_test;

// In the mode TableFromFile the scanner reads "line_cor.txt" from the
// working directory; one that is no plain file (a FIFO would block the call)
// is refused like a missing one.
TEST_F(FlimScannerThroughTheInterface, the_line_correction_file_must_be_a_plain_file) {
    { std::ofstream("line_cor.txt") << "2.5\n0.5\n"; }
    ASSERT_GE(open(kStart + kEnd, "[FLIM]\nPixelTriggerMode=5\n"), 0);
    EXPECT_EQ(zk_tdc_set_flim_scanner2ex(handle, 1, 2, 1, 0, 1, nullptr, 0), 0);
    { std::ofstream("line_cor.txt") << "2.5\n"; }
    EXPECT_EQ(zk_tdc_set_flim_scanner2ex(handle, 1, 2, 1, 0, 1, nullptr, 0), -81);
    ASSERT_EQ(std::remove("line_cor.txt"), 0);
    ASSERT_EQ(::mkfifo("line_cor.txt", 0600), 0);
    EXPECT_EQ(zk_tdc_set_flim_scanner2ex(handle, 1, 2, 1, 0, 1, nullptr, 0), -81);
}
