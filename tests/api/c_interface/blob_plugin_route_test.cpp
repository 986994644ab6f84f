// The route of a blob plug-in as the features page tells it, run: a name
// that does not load, at the open and later, and the blob finder switched
// on so that blob positions come out of a camera device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ChildProcess.h"
#include "zkTDC1.h"

namespace {

// Start, frame start, ADC word, a line end (so that the record starts at
// an even unit), one blob record (column 100, both codes 0), frame end,
// time stamp, end.
const char* const one_blob =
    "FFFFFFFC\nFFFFFFF6\n00001234\nFFFFFFF9\n00000064\n00000000\nFFFFFFF8\n0000BEEF\nFFFFFFF0\n";

TEST(BlobPluginRoute, a_name_that_does_not_load_is_refused_on_a_line_of_its_own) {
    SimulatedDeviceFiles files;
    files.write("sim.txt", one_blob);
    const std::string ini = files.ini("Log1Level=ERROR\n", "SRM");
    const std::string out = stderr_of_child([&] {
        const int h = zk_tdc_init_inifile(ini.c_str());
        std::fprintf(stderr, "result=%d\n", zk_tdc_set_blob(h, "no_such_plugin"));
        zk_tdc_deinit2(h);
    });
    EXPECT_NE(out.find("(EE): Library[45]: Could not load library no_such_plugin\nresult=-96\n"), std::string::npos)
        << out;
}

TEST(BlobPluginRoute, a_missing_plugin_named_in_the_configuration_refuses_the_open) {
    SimulatedDeviceFiles files;
    files.write("sim.txt", one_blob);
    const int h = zk_tdc_init_inifile(files.ini("[CMOS]\nBlobAlgo=no_such_plugin\n", "SRM").c_str());
    EXPECT_EQ(h, -96);
    if (h >= 0) zk_tdc_deinit2(h);
}

// Blob records become positions only with the blob finder on: a threshold
// other than 0. Without it the same words are pixels, and no blob comes.
TEST(BlobPluginRoute, the_blob_finder_switched_on_gives_positions) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "finder on" : "finder off");
        SimulatedDeviceFiles files;
        files.write("sim.txt", one_blob);
        const std::string cmos = std::string("[CMOS]\nBlobAlgo=trel30\n") + (on ? "BlobDifMinTop=1\n" : "");
        const int h = zk_tdc_init_inifile(files.ini(cmos, "SRM").c_str());
        ASSERT_GE(h, 0);
        const int blobs = zk_pipe_open2(h, ZK_PIPE_CAM_BLOBS, nullptr);
        ASSERT_GE(blobs, 0);
        CompletionRecorder completion(true);
        ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(h, 100), 0);
        ASSERT_TRUE(completion.wait_for(1));
        void* block = nullptr;
        ASSERT_EQ(zk_pipe_read2(h, blobs, &block, 5000), 0);
        if (!on) {
            EXPECT_EQ(block, nullptr);
        } else {
            ASSERT_NE(block, nullptr);
            const auto* bytes = static_cast<const unsigned char*>(block);
            uint32_t offset, count;
            std::memcpy(&offset, bytes, 4);
            std::memcpy(&count, bytes + 4, 4);
            ASSERT_EQ(count, 1u);
            float x, y;
            std::memcpy(&x, bytes + offset, 4);
            std::memcpy(&y, bytes + offset + 4, 4);
            EXPECT_EQ(x, 100.0f);
            EXPECT_EQ(y, 0.0f);
        }
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
    }
}

} // namespace
