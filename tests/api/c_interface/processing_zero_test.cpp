// Data processing zero and 2 through the C interface: hand-made word files
// on the simulated device, read back from the pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace {

class ProcessingZero : public ::testing::Test {
protected:
    // Opens a device replaying `words` (one per line) with `extra` ini
    // lines, and a statistics pipe.
    int open(const std::string& words, const std::string& extra = "", const std::string& det_type = "TDC") {
        files.write("sim.txt", words);
        handle = zk_tdc_init_inifile(files.ini(extra, det_type).c_str());
        if (handle < 0) return handle;
        zk_pipe_statistics_params_t params{};
        statistics_pipe = zk_pipe_open2(handle, ZK_PIPE_STATISTICS, &params);
        return statistics_pipe < 0 ? statistics_pipe : handle;
    }

    int open_tdc_histogram(uint32_t cells = 1024) {
        zk_pipe_tdc_histo_params_t histo{};
        histo.depth = ZK_DEPTH_U32;
        histo.channel = -1;
        histo.binning = 1;
        histo.size = cells;
        return zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &histo);
    }

    // All times unless a window of times is given.
    int open_xy_image(uint64_t first_time = 0, uint64_t times = UINT64_MAX) {
        zk_pipe_dld_image_xy_params_t image{};
        image.depth = ZK_DEPTH_U32;
        image.channel = -1;
        image.binning = {1, 1, 1};
        // Positions carry the window offset of 4096 on both axes.
        image.roi_offset = {4096, 4096, first_time};
        image.roi_size = {kImageSide, kImageSide, times};
        return zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &image);
    }

    // One measurement, to its completion callback.
    void measure(unsigned ms = 100) {
        ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(handle, ms), 0);
        ASSERT_TRUE(completion.wait_for(1));
    }

    // The cells of a pipe's next buffer.
    std::vector<uint32_t> read_cells(int pipe, size_t count) {
        void* buffer = nullptr;
        if (zk_pipe_read2(handle, pipe, &buffer, 10000) < 0 || buffer == nullptr) return {};
        const auto* cells = static_cast<const uint32_t*>(buffer);
        return std::vector<uint32_t>(cells, cells + count);
    }

    bool read_statistics(statistics_t& block) {
        void* buffer = nullptr;
        if (zk_pipe_read2(handle, statistics_pipe, &buffer, 10000) < 0 || buffer == nullptr) return false;
        block = *static_cast<const statistics_t*>(buffer);
        return true;
    }

    void TearDown() override {
        if (handle >= 0) {
            EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        }
    }

    static constexpr uint32_t kImageSide = 256;

    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    CompletionRecorder completion;
    int handle = -1;
    int statistics_pipe = -1;
};

uint64_t total(const std::vector<uint32_t>& cells) {
    uint64_t sum = 0;
    for (uint32_t c : cells) sum += c;
    return sum;
}

// The default TDC word: channel in the top 4 bits, time in the low 28.
std::string hit(unsigned channel, unsigned time) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X\n", (channel << 28) | (time & 0x0FFFFFFFu));
    return text;
}

const std::string kStart = "FFFFFFFC\n";
// A measurement time far beyond the completion wait: what ends such a
// measurement in time is the stream, not the timer.
constexpr unsigned kLongMs = 600000;
const std::string kEnd = "FFFFFFF0\n";
const std::string kMasterRst = "FFFFFFF1\n";

} // namespace

TEST_F(ProcessingZero, tdc_events_reach_a_histogram_with_their_times) {
    ASSERT_GE(open(kStart + hit(1, 300) + hit(2, 400) + hit(1, 300) + kEnd), 0);
    const int histogram = open_tdc_histogram();
    ASSERT_GE(histogram, 0);
    measure();
    const std::vector<uint32_t> cells = read_cells(histogram, 1024);
    ASSERT_EQ(cells.size(), 1024u);
    EXPECT_EQ(cells[300], 2u);
    EXPECT_EQ(cells[400], 1u);
    EXPECT_EQ(total(cells), 3u);
    statistics_t block{};
    ASSERT_TRUE(read_statistics(block));
    // The event count of thread 0, without any client word buffer.
    EXPECT_EQ(block.words[136], 3u);
}

// The ini keys of burst averaging and of the chrono stack reshape the hits
// before they reach the histogram.
TEST_F(ProcessingZero, burst_averaging_and_the_chrono_stack_from_the_ini_file_reach_the_histogram) {
    struct Case {
        const char* name;
        std::string keys;
        std::string words;
        uint32_t cell;
    };
    const std::vector<Case> cases{
        // Three hits closer than 10 give their sum; the first hit after the
        // start and the late ones of the burst give nothing.
        {"burst", "[TDC]\nBurstValue=3\nBurstShift=0\nBurstMaxPeriod=10\n",
         hit(1, 500) + hit(1, 1000) + hit(1, 1005) + hit(1, 1008) + hit(1, 1015), 3013},
        // Channel 1 timed from channel 0's last hit; channel 0 has no
        // reference and gives nothing itself.
        {"chrono", "[TDC]\nChronoStack=1\nReferenceChannel0=-1\nReferenceChannel1=0\n",
         hit(1, 900) + hit(0, 1000) + hit(1, 1250), 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(open(kStart + c.words + kEnd, c.keys), 0);
        const int histogram = open_tdc_histogram(4096);
        ASSERT_GE(histogram, 0);
        const size_t before = completion.reasons().size();
        ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
        ASSERT_TRUE(completion.wait_for(before + 1));
        const std::vector<uint32_t> cells = read_cells(histogram, 4096);
        ASSERT_EQ(cells.size(), 4096u);
        EXPECT_EQ(cells[c.cell], 1u);
        EXPECT_EQ(total(cells), 1u);
        EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        handle = -1;
    }
}

TEST_F(ProcessingZero, tdc_words_in_the_event_stream_carry_the_master_reset_count) {
    // A layout whose output words have a field for the count.
    ASSERT_GE(open(kStart + kMasterRst + kMasterRst + hit(1, 300) + kMasterRst + hit(2, 400) + kEnd,
                   "[TDC]\nRD_Format=-4\n"),
              0);
    zk_tdc_format format{};
    ASSERT_EQ(zk_tdc_get_format2(handle, &format), 0);
    ASSERT_GT(format.sign_counter_length, 0);
    ASSERT_EQ(format.total_bits, 32);
    ASSERT_EQ(zk_tdc_pipe_open2(handle, 1 << 16, nullptr, nullptr), 0);
    measure();
    std::vector<uint32_t> words(1024);
    const int bytes = zk_tdc_pipe_read2(handle, words.data(), words.size() * 4, 10000);
    ASSERT_GT(bytes, 0);
    words.resize(static_cast<size_t>(bytes) / 4);
    std::vector<uint32_t> counts;
    for (uint32_t w : words) {
        if (w >= 0xFFFFFFF0u) continue; // markers
        counts.push_back((w >> format.sign_counter_offset) & ((1u << format.sign_counter_length) - 1));
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(zk_tdc_pipe_close2(handle), 0);
}

TEST_F(ProcessingZero, the_statistics_block_carries_the_captured_values_in_its_layout) {
    std::string words = kStart + hit(0, 5) + "FFFFFFFB\n";
    for (unsigned k = 0; k < 64; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X\n", 100 + k);
        words += text;
    }
    ASSERT_GE(open(words + kEnd), 0);
    measure();
    statistics_t block{};
    ASSERT_TRUE(read_statistics(block));
    const uint32_t* w = block.words;
    EXPECT_EQ(w[0], 100u);
    EXPECT_EQ(w[15], 115u);
    EXPECT_EQ(w[132], 116u);
    EXPECT_EQ(w[128], 117u);
    EXPECT_EQ(w[136], 1u);
    EXPECT_EQ(w[140], 120u);
    EXPECT_EQ(w[148], 128u);
    EXPECT_EQ(w[149], 0u);
}

TEST_F(ProcessingZero, an_over_long_statistics_block_ends_the_measurement) {
    std::string words = kStart + "FFFFFFFB\n";
    for (unsigned k = 0; k < 64; ++k) words += hit(0, k);
    // The 65th value stands where the end belongs and is taken for it. The
    // replay never ends this stream by itself: only the processing can end
    // the measurement long before its time runs out.
    ASSERT_GE(open(words + hit(3, 7) + hit(3, 8)), 0);
    measure(kLongMs);
    statistics_t block{};
    ASSERT_TRUE(read_statistics(block));
    EXPECT_EQ(block.words[0], 0u);
    EXPECT_EQ(block.words[1], 1u);
}

TEST_F(ProcessingZero, a_dummy_nop_inside_the_measurement_is_a_bad_acquisition_that_ends_it) {
    ASSERT_GE(open(kStart + hit(3, 7) + "FFFFFFF3\n" + hit(3, 8)), 0);
    testing::internal::CaptureStdout();
    measure(kLongMs);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("bad acquisition\n"), std::string::npos);
    statistics_t block{};
    EXPECT_TRUE(read_statistics(block));
}

TEST_F(ProcessingZero, a_measurement_whose_stream_never_starts_ends_by_the_nop_watchdog) {
    std::string nops;
    nops.reserve(70000 * 9);
    for (int k = 0; k < 70000; ++k) nops += "FFFFFFFE\n";
    ASSERT_GE(open(nops), 0);
    // Only the watchdog can end it before the completion wait gives up.
    measure(kLongMs);
    EXPECT_EQ(completion.reasons(), std::vector<int>{1});
}

namespace {

// A quad of the 2D delay line on TDC words: x1, x2, y1, y2 on channels 0
// to 3 (dif1 = 100, dif2 = 100, sum 4400).
const std::string kQuad = hit(0, 1100) + hit(1, 1000) + hit(2, 1200) + hit(3, 1100);
const std::string kQuadDevice =
    "[DLD]\nSD_Format=-1\nMultiHitDepth=0\nTDCChannelForX1=0\nTDCChannelForX2=1\n"
    "TDCChannelForY1=2\nTDCChannelForY2=3\n";

} // namespace

TEST_F(ProcessingZero, a_quad_of_a_2d_delay_line_gives_four_tdc_events_and_one_image_count) {
    ASSERT_GE(open(kStart + kQuad + kEnd, kQuadDevice, "2DDLD"), 0);
    const int histogram = open_tdc_histogram(2048);
    const int image = open_xy_image();
    ASSERT_GE(histogram, 0);
    ASSERT_GE(image, 0);
    measure();
    const std::vector<uint32_t> times = read_cells(histogram, 2048);
    EXPECT_EQ(total(times), 4u);
    EXPECT_EQ(times[1100], 2u);
    EXPECT_EQ(total(read_cells(image, size_t{kImageSide} * kImageSide)), 1u);
}

TEST_F(ProcessingZero, a_64_bit_stream_measures) {
    const std::string start = "FFFFFFFFFFFFFFFC\n";
    const std::string end = "FFFFFFFFFFFFFFF0\n";
    ASSERT_GE(open(start + "0000123410000064\n" + "0000123520000065\n" + end, "[TDC]\nTimeTag=1\n"), 0);
    const int histogram = open_tdc_histogram();
    ASSERT_GE(histogram, 0);
    measure();
    const std::vector<uint32_t> cells = read_cells(histogram, 1024);
    ASSERT_EQ(cells.size(), 1024u);
    EXPECT_EQ(cells[100], 1u);
    EXPECT_EQ(cells[101], 1u);
    EXPECT_EQ(total(cells), 2u);
}

namespace {

// The TDC events a user-callbacks pipe hands over.
struct TdcEventsSeen {
    std::mutex mutex;
    std::vector<zk_tdc_event> events;

    zk_pipe_user_callbacks_params_t params() {
        zk_pipe_user_callbacks_params_t p{};
        p.priv = this;
        p.tdc_event = [](void* self, const zk_tdc_event* e, uint64_t n) {
            auto& seen = *static_cast<TdcEventsSeen*>(self);
            std::lock_guard<std::mutex> lock(seen.mutex);
            seen.events.insert(seen.events.end(), e, e + n);
        };
        return p;
    }
};

uint64_t field_of(uint64_t word, unsigned offset, unsigned length) {
    return length >= 64 ? word >> offset : (word >> offset) & ((uint64_t{1} << length) - 1);
}

} // namespace

// The loop's first block begins with Nops of the stream's own width: in a
// 64-bit stream only the file's own hits become events and stream words.
TEST_F(ProcessingZero, a_64_bit_stream_gives_only_its_own_hits_as_events_and_stream_words) {
    const std::string start = "FFFFFFFFFFFFFFFC\n";
    const std::string end = "FFFFFFFFFFFFFFF0\n";
    ASSERT_GE(open(start + "0000123410000064\n" + "0000123520000065\n" + end, "[TDC]\nTimeTag=1\n"), 0);
    zk_tdc_format format{};
    ASSERT_EQ(zk_tdc_get_format2(handle, &format), 0);
    ASSERT_EQ(format.total_bits, 64);
    TdcEventsSeen seen;
    const zk_pipe_user_callbacks_params_t params = seen.params();
    const zk_pipe_user_callbacks_params_t* record = &params;
    ASSERT_GE(zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record), 0);
    ASSERT_EQ(zk_tdc_pipe_open2(handle, 1 << 16, nullptr, nullptr), 0);
    measure(kLongMs);

    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        ASSERT_EQ(seen.events.size(), 2u);
        for (unsigned k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(seen.events[k].channel, 1u + k);
            EXPECT_EQ(seen.events[k].time_data, 100u + k);
            EXPECT_EQ(seen.events[k].time_tag, 0x1234u + k);
        }
    }
    std::vector<uint64_t> words(64);
    const int bytes = zk_tdc_pipe_read2(handle, words.data(), words.size() * 8, 10000);
    ASSERT_GT(bytes, 0);
    words.resize(static_cast<size_t>(bytes) / 8);
    std::vector<uint64_t> events;
    for (uint64_t w : words)
        if (w < 0xFFFFFFFFFFFFFFF0ull) events.push_back(w);
    ASSERT_EQ(events.size(), 2u);
    for (unsigned k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(field_of(events[k], format.channel_offset, format.channel_length), 1u + k);
        EXPECT_EQ(field_of(events[k], format.time_data_offset, format.time_data_length), 100u + k);
        EXPECT_EQ(field_of(events[k], format.time_tag_offset, format.time_tag_length), 0x1234u + k);
    }
}

TEST_F(ProcessingZero, data_processing_2_opens_a_2d_delay_line_device_and_measures) {
    ASSERT_GE(open(kStart + kQuad + kEnd, "dpType=2\n" + kQuadDevice, "2DDLD"), 0);
    const int histogram = open_tdc_histogram(2048);
    const int image = open_xy_image();
    ASSERT_GE(histogram, 0);
    ASSERT_GE(image, 0);
    measure();
    EXPECT_EQ(total(read_cells(histogram, 2048)), 4u);
    EXPECT_EQ(total(read_cells(image, size_t{kImageSide} * kImageSide)), 1u);
}

// Four time offsets above the quad's sum: 4400 - 4 x 1500 = -1600 lies 400
// time bins into a period of 1000 (a modulo of 32000), in both loops.
TEST_F(ProcessingZero, a_quad_sum_below_four_time_offsets_folds_into_the_period) {
    const std::string processings[] = {"dpType=0\n", "dpType=2\n"};
    for (size_t k = 0; k < std::size(processings); ++k) {
        SCOPED_TRACE(processings[k]);
        ASSERT_GE(open(kStart + kQuad + kEnd,
                       processings[k] + kQuadDevice + "[histograms]\ntime_offset=1500\ntime_modulo=32000\n", "2DDLD"),
                  0);
        const int image = open_xy_image(400, 1);
        ASSERT_GE(image, 0);
        ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
        ASSERT_TRUE(completion.wait_for(k + 1));
        EXPECT_EQ(total(read_cells(image, size_t{kImageSide} * kImageSide)), 1u);
        EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        handle = -1;
    }
}

TEST_F(ProcessingZero, data_processing_2_is_refused_for_a_tdc_device) {
    files.write("sim.txt", kStart + kEnd);
    EXPECT_LT(zk_tdc_init_inifile(files.ini("dpType=2\n").c_str()), 0);
}

TEST_F(ProcessingZero, flim_marks_count_pixels_lines_and_frames) {
    const std::string pixel = "FFFFFFF8\n"; // pixel begin
    const std::string line = "FFFFFFF7\n";  // line end
    const std::string frame = "FFFFFFFD\n"; // frame mark
    ASSERT_GE(open(kStart + frame + pixel + hit(1, 30) + pixel + hit(1, 40) + line + pixel + kEnd, "", "FLIM"), 0);
    ASSERT_EQ(zk_tdc_set_flim_scanner2(handle, 1, 4, 4, 0, 1, nullptr), 0);
    const int histogram = open_tdc_histogram();
    ASSERT_GE(histogram, 0);
    measure();
    EXPECT_EQ(total(read_cells(histogram, 1024)), 2u);
    zk_flim_counters_t counters{};
    ASSERT_EQ(zk_flim_get_counters(handle, &counters), 0);
    EXPECT_EQ(counters.pixel_marks, 3u);
    EXPECT_EQ(counters.line_marks, 1u);
    EXPECT_EQ(counters.frames, 1u);
}
