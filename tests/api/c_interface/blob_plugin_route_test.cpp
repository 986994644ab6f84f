// The route of a blob plug-in as the features page tells it, run: a name
// that does not load, at the open and later, and the blob finder switched
// on so that blob positions come out of a camera device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// A simulated camera opened with `ini`, its blob pipe open and its
// completions recorded; `h` or `blobs` is below 0 when that failed.
struct BlobCamera {
    explicit BlobCamera(const std::string& ini) : h(zk_tdc_init_inifile(ini.c_str())) {
        if (h < 0) return;
        blobs = zk_pipe_open2(h, ZK_PIPE_CAM_BLOBS, nullptr);
        if (zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback) != 0) blobs = -1;
    }
    BlobCamera(const BlobCamera&) = delete;
    BlobCamera& operator=(const BlobCamera&) = delete;

    const int h;
    int blobs = -1;
    CompletionRecorder completion{true};
};

// Blob records become positions only with the blob finder on: a threshold
// other than 0. Without it the same words are pixels, and no blob comes.
TEST(BlobPluginRoute, the_blob_finder_switched_on_gives_positions) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "finder on" : "finder off");
        SimulatedDeviceFiles files;
        files.write("sim.txt", one_blob);
        const std::string cmos = std::string("[CMOS]\nBlobAlgo=trel30\n") + (on ? "BlobDifMinTop=1\n" : "");
        BlobCamera camera(files.ini(cmos, "SRM"));
        ASSERT_GE(camera.h, 0);
        ASSERT_GE(camera.blobs, 0);
        ASSERT_EQ(zk_tdc_start_measure2(camera.h, 100), 0);
        ASSERT_TRUE(camera.completion.wait_for(1));
        void* block = nullptr;
        ASSERT_EQ(zk_pipe_read2(camera.h, camera.blobs, &block, 5000), 0);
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
        EXPECT_EQ(zk_tdc_deinit2(camera.h), 0);
    }
}

// The first blob position of the next block of the blob pipe: {x, y}, or
// nothing when the pipe hands over no blob. A read returns how many blocks
// are still queued.
std::vector<std::pair<float, float>> next_blob(int handle, int pipe) {
    void* block = nullptr;
    if (zk_pipe_read2(handle, pipe, &block, 5000) < 0 || block == nullptr) return {};
    const auto* bytes = static_cast<const unsigned char*>(block);
    uint32_t offset, count;
    std::memcpy(&offset, bytes, 4);
    std::memcpy(&count, bytes + 4, 4);
    if (count == 0) return {};
    float xy[2];
    std::memcpy(xy, bytes + offset, sizeof xy);
    return {{xy[0], xy[1]}};
}

// One blob at column 100 whose code a has 63 in its second field and b 0:
// trel30 places it half a pixel right, at 100.5. The file has nine words,
// so its next replay begins on an odd unit of the stream.
const char* const one_shifted_blob =
    "FFFFFFFC\nFFFFFFF6\n00001234\nFFFFFFF9\n1F800064\n00000000\nFFFFFFF8\n0000BEEF\nFFFFFFF0\n";
// The same with an empty sign after the end: ten words.
const char* const one_shifted_blob_even =
    "FFFFFFFC\nFFFFFFF6\n00001234\nFFFFFFF9\n1F800064\n00000000\nFFFFFFF8\n0000BEEF\nFFFFFFF0\nFFFFFFFE\n";

// Every measurement places its blob where the first did, whether the
// measurements are starts of their own, with the blob parameters sent
// between them, or iterations of one start, and whatever the length of the
// word file before them.
TEST(BlobPluginRoute, every_measurement_places_the_same_blob_alike) {
    enum class Way { starts, starts_with_parameters, iterations };
    const struct {
        const char* name;
        Way way;
    } ways[] = {{"three starts", Way::starts},
                {"three starts, blob parameters between", Way::starts_with_parameters},
                {"one start of three measurements", Way::iterations}};
    for (const char* file : {one_shifted_blob, one_shifted_blob_even}) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (file == one_shifted_blob ? ", nine words" : ", ten words"));
            SimulatedDeviceFiles files;
            files.write("sim.txt", file);
            BlobCamera camera(files.ini("[CMOS]\nBlobAlgo=trel30\nBlobDifMinTop=1\n", "SRM"));
            ASSERT_GE(camera.h, 0);
            ASSERT_GE(camera.blobs, 0);
            const std::vector<std::pair<float, float>> expected{{100.5f, 0.0f}};
            if (way.way == Way::iterations) {
                ASSERT_EQ(zk_tdc_set_iteration_number2(camera.h, 3), 1);
                ASSERT_EQ(zk_tdc_start_measure2(camera.h, 100), 0);
                ASSERT_TRUE(camera.completion.wait_for(1));
                for (int n = 0; n < 3; ++n)
                    EXPECT_EQ(next_blob(camera.h, camera.blobs), expected) << "measurement " << n;
            } else {
                for (size_t n = 0; n < 3; ++n) {
                    if (way.way == Way::starts_with_parameters && n > 0) {
                        const zk_BlobParameters parameters{1, 1, 0, 1.0};
                        ASSERT_EQ(zk_tdc_set_blob_parameters(camera.h, &parameters), 0);
                    }
                    ASSERT_EQ(zk_tdc_start_measure2(camera.h, 100), 0);
                    ASSERT_TRUE(camera.completion.wait_for(n + 1));
                    EXPECT_EQ(next_blob(camera.h, camera.blobs), expected) << "start " << n;
                }
            }
            EXPECT_EQ(zk_tdc_deinit2(camera.h), 0);
        }
    }
}

// A plug-in set later places the blobs of the very next start, with no
// blob parameters sent: the camera's data path asks the bound function for
// each blob's position.
TEST(BlobPluginRoute, a_plugin_set_later_places_the_next_starts_blobs) {
    SimulatedDeviceFiles files;
    files.write("sim.txt", one_shifted_blob_even);
    BlobCamera camera(files.ini("[CMOS]\nBlobDifMinTop=1\n", "SRM"));
    ASSERT_GE(camera.h, 0);
    ASSERT_GE(camera.blobs, 0);
    ASSERT_EQ(zk_tdc_start_measure2(camera.h, 100), 0);
    ASSERT_TRUE(camera.completion.wait_for(1));
    // The built-in function places nothing between pixels.
    EXPECT_EQ(next_blob(camera.h, camera.blobs), (std::vector<std::pair<float, float>>{{100.0f, 0.0f}}));
    ASSERT_EQ(zk_tdc_set_blob(camera.h, "trel30"), 0);
    ASSERT_EQ(zk_tdc_start_measure2(camera.h, 100), 0);
    ASSERT_TRUE(camera.completion.wait_for(2));
    EXPECT_EQ(next_blob(camera.h, camera.blobs), (std::vector<std::pair<float, float>>{{100.5f, 0.0f}}));
    EXPECT_EQ(zk_tdc_deinit2(camera.h), 0);
}

} // namespace
