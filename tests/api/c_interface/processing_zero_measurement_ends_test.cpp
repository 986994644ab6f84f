// Data processing zero: measurements whose stream does not end them where
// the end sign belongs (a broken RAM block, the Nop watchdog) still complete
// for the client, through the C interface on the simulated device. Every
// wait is bounded: a measurement that never completes fails the test
// instead of hanging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "WordFileText.h"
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

using word_text::repeated;
using word_text::word;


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

namespace {

// The words of the raw event stream until `count` have come or a read
// gives up.
std::vector<uint32_t> read_stream(int handle, size_t count) {
    std::vector<uint32_t> words(count);
    auto* out = reinterpret_cast<uint8_t*>(words.data());
    size_t bytes = 0;
    while (bytes < count * 4) {
        const int got = zk_tdc_pipe_read2(handle, out + bytes, count * 4 - bytes, 10000);
        if (got <= 0) break;
        bytes += static_cast<size_t>(got);
    }
    words.resize(bytes / 4);
    return words;
}

constexpr uint32_t kStatisticsMarker = 0xFFFFFFFBu; // -5
constexpr size_t kBlockWords = sizeof(statistics_t) / 4;
// Words of processing thread 0 in the statistics block.
constexpr size_t kValue0 = 0;
constexpr size_t kValue17 = 128;
constexpr size_t kEventCount = 136;

// StatBegin and 64 values, 1000 + k.
std::string statistics_words() {
    std::string words = "FFFFFFFB\n";
    for (uint32_t k = 0; k < 64; ++k) words += word(1000 + k);
    return words;
}

} // namespace

// A broken block hands the measurement over with the statistics rows that
// its end sign would have filled: the statistics pipe gets the counts of the
// measurement so far. The stream's end sign then completes the measurement
// for the client without handing it over again: the raw stream holds one
// statistics block, as the pipes get one end, for the one measurement.
TEST_F(MeasurementEnds, a_broken_ram_block_hands_over_the_statistics_of_the_measurement_once) {
    struct Case {
        const char* name;
        const char* det_type;
        std::string before_block;
        uint32_t value0;
        uint32_t value17;
    };
    const Case cases[] = {
        {"TDC: two hits", "TDC", kStart + hit(0, 0x100) + hit(1, 0x100), 0, 0},
        // A TDC stream takes nothing but the end word after a statistics
        // block; a delay line's words may go on with RamBegin. Two events
        // of the detector's default word layout (x + 1024 y + 0x100000 t).
        {"2D delay line: two events and a statistics block", "2DDLD",
         kStart + word(0x01032064) + word(0x02080200) + statistics_words(), 1000, 1017},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionRecorder& recorder = recorders.emplace_back(true);
        // Without the new signs the end word is -1, so EndOfMeasure after the
        // 2048 cells breaks the block, and then ends the measurement.
        ASSERT_GE(open(c.before_block + kRamBegin + repeated(word(1), 2048) + kEnd, "[TDC]\nStatistics_to_flow=YES\n",
                       c.det_type),
                  0);
        zk_pipe_statistics_params_t params{};
        const int statistics = zk_pipe_open2(handle, ZK_PIPE_STATISTICS, &params);
        ASSERT_GE(statistics, 0);
        ASSERT_EQ(zk_tdc_pipe_open2(handle, 1 << 16, nullptr, nullptr), 0);
        ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &recorder, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(handle, kLongMs), 0);
        ASSERT_TRUE(recorder.wait_for(1, kCompletionLimit)) << "still measuring";
        EXPECT_EQ(recorder.reasons(), std::vector<int>{ZK_REASON_MEASUREMENT_COMPLETE});

        void* buffer = nullptr;
        ASSERT_GE(zk_pipe_read2(handle, statistics, &buffer, 10000), 0);
        ASSERT_NE(buffer, nullptr);
        const statistics_t handed = *static_cast<const statistics_t*>(buffer);
        EXPECT_EQ(handed.words[kEventCount], 2u);
        EXPECT_EQ(handed.words[kValue0], c.value0);
        EXPECT_EQ(handed.words[kValue17], c.value17);

        // The start separator and the two event words, then the statistics
        // block of the broken block, and nothing after it.
        const size_t first = 3;
        const std::vector<uint32_t> stream = read_stream(handle, first + 1 + kBlockWords);
        ASSERT_EQ(stream.size(), first + 1 + kBlockWords);
        ASSERT_EQ(stream[first], kStatisticsMarker);
        EXPECT_EQ(std::memcmp(&stream[first + 1], &handed, sizeof handed), 0);
        uint32_t more = 0;
        EXPECT_LE(zk_tdc_pipe_read2(handle, &more, sizeof more, 300), 0) << "a second hand-over";
        EXPECT_LT(zk_pipe_read2(handle, statistics, &buffer, 300), 0) << "a second statistics block";
        EXPECT_EQ(zk_tdc_pipe_close2(handle), 0);
        EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        handle = -1;
    }
}
