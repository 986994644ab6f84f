// Data processing zero: measurements whose stream does not end them where
// the end sign belongs (a broken RAM block, the Nop watchdog) still complete
// for the client, through the C interface on the simulated device. Every
// wait is bounded: a measurement that never completes fails the test
// instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace {

constexpr std::chrono::seconds kCompletionLimit{5};
// A measurement time far beyond the completion limit: only the stream can
// end these measurements in time.
constexpr unsigned kLongMs = 600000;
constexpr uint32_t kImageSide = 256;

const std::string kStart = "FFFFFFFC\n";
const std::string kEnd = "FFFFFFF0\n";
const std::string kMinusOne = "FFFFFFFF\n";
const std::string kNop = "FFFFFFFE\n";
const std::string kRamBegin = "FFFFFFFD\n";

std::string word(uint32_t w) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X\n", w);
    return text;
}

std::string repeated(const std::string& w, size_t count) {
    std::string text;
    text.reserve(w.size() * count);
    for (size_t k = 0; k < count; ++k) text += w;
    return text;
}

std::string subdevice(unsigned number) { return "FFFFFFF2\n" + word(number); }

// The default TDC word: channel in the top 4 bits, time in the low 28.
std::string hit(unsigned channel, unsigned time) { return word((channel << 28) | (time & 0x0FFFFFFFu)); }

// A quad of the 2D delay line on TDC words, x1, x2, y1, y2 on channels 0 to
// 3: one count in the x-y image.
const std::string kQuad = hit(0, 1100) + hit(1, 1000) + hit(2, 1200) + hit(3, 1100);
const std::string kQuadDevice =
    "[DLD]\nSD_Format=-1\nMultiHitDepth=0\nTDCChannelForX1=0\nTDCChannelForX2=1\n"
    "TDCChannelForY1=2\nTDCChannelForY2=3\n";

// RamBegin and its 2048 cells; weights 0 leave the image as it is.
const std::string kRamBlock = kRamBegin + repeated(word(0), 2048);

class MeasurementEnds : public ::testing::Test {
protected:
    int open(const std::string& words, const std::string& extra, const std::string& det_type = "2DDLD") {
        files.write("sim.txt", words);
        handle = zk_tdc_init_inifile(files.ini(extra, det_type).c_str());
        return handle;
    }

    // The x-y image, positions counted from the window offset 4096 of the
    // TDC-word quads, or from `offset` as given.
    int open_xy_image(uint32_t offset = 4096) {
        zk_pipe_dld_image_xy_params_t image{};
        image.depth = ZK_DEPTH_U32;
        image.channel = -1;
        image.binning = {1, 1, 1};
        image.roi_offset = {offset, offset, 0};
        image.roi_size = {kImageSide, kImageSide, UINT64_MAX};
        return zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &image);
    }

    // The counts of the image's next buffer; -1 when none comes.
    int64_t image_total(int pipe) {
        void* buffer = nullptr;
        if (zk_pipe_read2(handle, pipe, &buffer, 10000) < 0 || buffer == nullptr) return -1;
        const auto* cells = static_cast<const uint32_t*>(buffer);
        int64_t total = 0;
        for (size_t k = 0; k < size_t{kImageSide} * kImageSide; ++k) total += cells[k];
        return total;
    }

    int status() {
        int s = -1;
        const int result = zk_tdc_get_status2(handle, &s);
        return result == 0 ? s : result;
    }

    void TearDown() override {
        if (handle >= 0) {
            EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        }
    }

    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    CompletionRecorder completion{true};
    // One for each device a table test opens; they outlive its callbacks.
    std::deque<CompletionRecorder> recorders;
    int handle = -1;
};

} // namespace

// The word after the 2048 cells is not the end word: the block is broken and
// the measurement is handed over, but its end is not reported. The stream's
// next end sign still completes it, whatever comes between.
TEST_F(MeasurementEnds, a_broken_ram_block_completes_at_the_streams_next_end) {
    struct Case {
        const char* name;
        std::string extra;
        std::string words;
        // Image counts of the measurement; negative: not checked.
        int64_t counts;
    };
    const std::string before = kStart + kNop + kNop + repeated(kQuad, 4) + kRamBlock;
    const std::string two = "[TDC]\nSubdeviceMask=3\n";
    const std::vector<Case> cases{
        {"hits break the block, then -1", kQuadDevice, before + repeated(kQuad, 4) + kMinusOne, 4},
        {"hits break the block, then EndOfMeasure", kQuadDevice, before + kQuad + kEnd, 4},
        {"hits break the block, then StartMeasure and EndOfMeasure", kQuadDevice,
         before + kQuad + kStart + kQuad + kEnd, 4},
        {"new signs: hits break the block, then EndOfMeasure", kQuadDevice + "[TDC]\nNewSigns=Y\n",
         before + kQuad + kEnd, 4},
        // Subdevice 1 ends only after subdevice 0's block broke.
        {"two subdevices: subdevice 0 breaks its block and starts again", kQuadDevice + two,
         subdevice(0) + kStart + subdevice(1) + kStart + subdevice(0) + kQuad + kRamBlock + kQuad + kStart + kEnd +
             subdevice(1) + kEnd,
         1},
        // Without the new signs the end word is -1; EndOfMeasure breaks the
        // block and still ends the measurement.
        {"EndOfMeasure breaks the block", kQuadDevice, kStart + kQuad + kRamBlock + kEnd, 1},
        // Data processing 2 knows no RAM block: the same stream for
        // comparison.
        {"data processing 2", "dpType=2\n" + kQuadDevice, before + repeated(kQuad, 4) + kMinusOne, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionRecorder& recorder = recorders.emplace_back(true);
        ASSERT_GE(open(c.words, c.extra), 0);
        const int image = open_xy_image();
        ASSERT_GE(image, 0);
        ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &recorder, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(handle, kLongMs), 0);
        const bool completed = recorder.wait_for(1, kCompletionLimit);
        EXPECT_TRUE(completed) << "still measuring";
        if (completed) {
            EXPECT_EQ(recorder.reasons(), std::vector<int>{ZK_REASON_MEASUREMENT_COMPLETE});
            EXPECT_EQ(status(), 1);
            if (c.counts >= 0) {
                EXPECT_EQ(image_total(image), c.counts);
            }
        } else {
            EXPECT_EQ(zk_tdc_interrupt2(handle), 0);
            recorder.wait_for(1, kCompletionLimit);
        }
        EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        handle = -1;
    }
}
