// The camera loop over a scripted byte stream with a fake sensor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dp/srm/SrmLoop.h"
#include "dp/srm/SrmTestHost.h"

namespace {

using srm_test::SrmTestHost;
using srm_test::Weighted;

// These sign words share 28 leading one bits and differ in the low four. A data word in this range
// would be taken as a sign, so the pixel words in these tests stay well below 0xFFFFFFF0.
constexpr uint32_t kStart = 0xFFFFFFFC;
constexpr uint32_t kFrame = 0xFFFFFFF6;
constexpr uint32_t kLine = 0xFFFFFFF7;
constexpr uint32_t kFrameEnd = 0xFFFFFFF8;
constexpr uint32_t kLineEnd = 0xFFFFFFF9;
constexpr uint32_t kStatBegin = 0xFFFFFFFB;
constexpr uint32_t kEnd = 0xFFFFFFF0;
constexpr uint32_t kSubDevice = 0xFFFFFFF2;
constexpr uint32_t kNop = 0xFFFFFFFE;

// The same host goes in for both constructor arguments, so a test sets up and inspects a single
// object. The whole stream must be fed and the settings made before this call, because the loop is
// built and run here in one go.
void run(SrmTestHost& host) {
    dp::SrmLoop loop(host, host);
    loop.run();
}

// One frame of a measurement: its lines of data words (each line but the
// first opened by a line sign, each closed by a line-end sign).
std::vector<uint32_t> one_frame_measurement(const std::vector<std::vector<uint32_t>>& lines, uint32_t adc = 0,
                                            uint32_t stamp = 0x100) {
    // The ADC word has to follow the frame sign directly. Lines {A} and {B} give start, frame,
    // adc, A, line end, line, B, line end, frame end, stamp, end.
    std::vector<uint32_t> words{kStart, kFrame, adc};
    for (size_t n = 0; n < lines.size(); ++n) {
        if (n != 0) words.push_back(kLine);
        words.insert(words.end(), lines[n].begin(), lines[n].end());
        words.push_back(kLineEnd);
    }
    // The time stamp is the word right after the frame-end sign, so it must stand between that
    // sign and the end sign.
    words.insert(words.end(), {kFrameEnd, stamp, kEnd});
    return words;
}

// Reads the pixels row by row into 32-bit values, so that 8-bit and 16-bit frames compare with the
// same kind of list. The size comes from the frame's own header, not from the test case.
std::vector<uint32_t> pixels_of(udps::CameraFrame& frame) {
    const udps::CameraFrameHeader& header = frame.header();
    std::vector<uint32_t> pixels;
    const auto* at = static_cast<const unsigned char*>(frame.pixels());
    // A frame without pixel memory gives an empty list, which a comparison with expected pixels
    // then reports as a mismatch instead of crashing.
    if (at == nullptr) return pixels;
    for (size_t n = 0; n < size_t{header.width} * header.height; ++n) {
        if (header.pixel_format == 1) {
            uint16_t pixel;
            // Format 1 has two bytes a pixel, in the host's byte order. The copy avoids any demand
            // on the alignment of the pixel memory.
            std::memcpy(&pixel, at + 2 * n, 2);
            pixels.push_back(pixel);
        } else {
            pixels.push_back(at[n]);
        }
    }
    return pixels;
}

// Eight 12-bit pixels as the three words of the stream.
std::vector<uint32_t> pack_12bit(const std::vector<uint32_t>& pixels) {
    // Eight pixels of 12 bits are 96 bits, exactly three words. The caller must pass at least
    // eight pixels; bits above the twelfth are dropped.
    uint32_t words[3] = {};
    for (size_t p = 0; p < 8; ++p)
        for (size_t bit = 0; bit < 12; ++bit)
            if ((pixels[p] >> bit) & 1) {
                // Pixels are laid end to end from the lowest bit up and may straddle two words.
                // Pixel 2 starts at bit 24: of 0x789, the 0x89 fills the top byte of word 0 and
                // the 7 the low four bits of word 1. With 0x123 and 0x456 before it, word 0
                // becomes 0x89456123.
                const size_t at = 12 * p + bit;
                words[at / 32] |= 1u << (at % 32);
            }
    return {words[0], words[1], words[2]};
}

// One stream and the frame expected from it. The expected pixels are listed row by row, width
// times height of them, including zeros where nothing arrives. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct PixelCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    int width;
    int height;
    std::vector<std::vector<uint32_t>> lines;
    uint8_t pixel_format;
    std::vector<uint32_t> pixels;
};

class SrmPixels : public ::testing::TestWithParam<PixelCase> {};

// Sends one measurement through a loop configured by the case, then checks the frame's format, its
// pixels and the event count kept in the shared statistics.
TEST_P(SrmPixels, fill_the_frame_as_the_settings_say) {
    const PixelCase& c = GetParam();
    SrmTestHost host;
    for (const auto& [key, value] : c.settings) host.set(key, value);
    // The sensor region's bounds are inclusive, so a width of 8 needs x_max 7.
    host.camera.x_max = c.width - 1;
    host.camera.y_max = c.height - 1;
    host.feed(one_frame_measurement(c.lines));
    run(host);

    // This must stop the test on failure, since the next line takes the first frame.
    ASSERT_EQ(host.recorder.frames.size(), 1u);
    udps::CameraFrame& frame = *host.recorder.frames[0];
    EXPECT_EQ(frame.header().pixel_format, c.pixel_format);
    // Only this bit is compared, because other flags, such as the one for the last frame, may be
    // set as well.
    EXPECT_EQ(frame.header().flags & udps::CameraFrame::kPixelsFollow, udps::CameraFrame::kPixelsFollow);
    EXPECT_EQ(pixels_of(frame), c.pixels);
    // The pixels stored count as the measurement's events.
    uint32_t stored = 0;
    // The cases send no pixel of value zero, so a zero in the expected list is a place nothing was
    // written to. The case whose first line ends after five pixels has 16 places but expects a
    // count of 13. Cropped pixels do not count either.
    for (uint32_t p : c.pixels) stored += p != 0 ? 1 : 0;
    // The count lies at byte 544 of the statistics, which is word 136.
    EXPECT_EQ(host.shared.statistics.words[544 / 4], stored);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SrmPixels,
    ::testing::Values(
        PixelCase{"eight_bit_pixels_lowest_byte_first",
                  {},
                  8,
                  2,
                  {{0x04030201, 0x08070605}, {0x0C0B0A09, 0x100F0E0D}},
                  0,
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        PixelCase{"twelve_bit_packing_gives_a_line_of_eight_from_three_words",
                  {{"CMOS:BitTransferMode", "12"}},
                  8,
                  1,
                  {pack_12bit({0x123, 0x456, 0x789, 0xABC, 0xDEF, 0x321, 0x654, 0x987})},
                  1,
                  {0x123, 0x456, 0x789, 0xABC, 0xDEF, 0x321, 0x654, 0x987}},
        PixelCase{"ten_bit_mode_stores_bytes_in_16_bit_pixels",
                  {{"CMOS:BitTransferMode", "10"}},
                  4,
                  1,
                  {{0x04030201}},
                  1,
                  {1, 2, 3, 4}},
        PixelCase{"top_crop_drops_the_first_sensor_lines",
                  {{"CMOS:CropTopMargin", "2"}},
                  4,
                  2,
                  {{0x01010101}, {0x02020202}, {0x03030303}, {0x04040404}},
                  0,
                  {3, 3, 3, 3, 4, 4, 4, 4}},
        PixelCase{"left_crop_drops_the_first_pixels_of_each_line",
                  {{"CMOS:CropLeftMargin", "3"}},
                  8,
                  2,
                  {{0x04030201, 0x08070605, 0x0C0B0A09}, {0x14131211, 0x18171615, 0x1C1B1A19}},
                  0,
                  {4, 5, 6, 7, 8, 9, 10, 11, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B}},
        PixelCase{"a_line_end_after_five_pixels_leaves_the_rest_of_the_line_zero",
                  {{"CMOS:CropLeftMargin", "3"}},
                  8,
                  2,
                  {{0x04030201, 0x08070605}, {0x14131211, 0x18171615, 0x1C1B1A19}},
                  0,
                  {4, 5, 6, 7, 8, 0, 0, 0, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B}},
        PixelCase{"pixels_beyond_the_width_or_height_are_dropped",
                  {},
                  4,
                  1,
                  {{0x04030201, 0x08070605}, {0x0C0B0A09}},
                  0,
                  {1, 2, 3, 4}},
        PixelCase{"a_negative_margin_counts_as_none",
                  {{"CMOS:CropLeftMargin", "-2"}, {"CMOS:CropTopMargin", "-1"}},
                  4,
                  1,
                  {{0x04030201}},
                  0,
                  {1, 2, 3, 4}}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(SrmFrames, the_header_carries_the_sensor_region_adc_and_time_stamp) {
    SrmTestHost host;
    // Both bounds belong to the region: 9 - 2 + 1 gives width 8 and 6 - 5 + 1 gives height 2,
    // while the lower bounds become the offsets in the header.
    host.camera.x_min = 2;
    host.camera.x_max = 9;
    host.camera.y_min = 5;
    host.camera.y_max = 6;
    host.camera.upscaling_exponent = 3;
    host.feed(one_frame_measurement({{0x04030201, 0x08070605}}, 0x00001234, 0xCAFE0001));
    run(host);

    ASSERT_EQ(host.recorder.frames.size(), 1u);
    const udps::CameraFrameHeader& header = host.recorder.frames[0]->header();
    EXPECT_EQ(header.header_size, 32u);
    EXPECT_EQ(header.frame_index, 0u);
    EXPECT_EQ(header.time_stamp, 0xCAFE0001u);
    EXPECT_EQ(header.width, 8);
    EXPECT_EQ(header.height, 2);
    EXPECT_EQ(header.x_offset, 2);
    EXPECT_EQ(header.y_offset, 5);
    // The ADC word's low half with its sign bit turned.
    EXPECT_EQ(header.adc, 0x9234);
    // One frame per measurement: this one is the last.
    EXPECT_EQ(header.flags, udps::CameraFrame::kPixelsFollow | udps::CameraFrame::kLastFrame);
    // Each frame brings two marker events: 0x8000 with the converted ADC value and 0x8001 with the
    // time stamp.
    EXPECT_EQ(host.recorder.weighted,
              (std::vector<Weighted>{{0x8000, 0x8000, 0, 0x9234}, {0x8001, 0x8000, 0, 0xCAFE0001}}));
    EXPECT_EQ(host.recorder.lines, (std::vector<std::string>{"start", "frame", "blobs", "end"}));
    ASSERT_EQ(host.recorder.blobs.size(), 1u);
    EXPECT_EQ(host.recorder.blobs[0].block, nullptr);
    // The shift handed on with the blobs is the sensor's upscaling exponent set above.
    EXPECT_EQ(host.recorder.blobs[0].shift, 3u);
    // The end hands over no statistics block; the event count is kept in it.
    EXPECT_EQ(host.eom.ends, 1);
    // Just one of the two lines was sent, so the count is 8 and not the 16 pixels of the region.
    EXPECT_EQ(host.shared.statistics.words[544 / 4], 8u);
    EXPECT_EQ(host.shared.flag, 0);
}

TEST(SrmFrames, the_last_frame_of_a_measurement_is_flagged) {
    SrmTestHost host;
    host.camera.frame_count = 3;
    std::vector<uint32_t> words{kStart};
    // An ADC word of 0x8000 becomes 0 once its sign bit is turned. The stamps are 10, 11 and 12.
    for (uint32_t n = 0; n < 3; ++n) words.insert(words.end(), {kFrame, 0x8000, 0x01010101, kFrameEnd, 10 + n});
    words.push_back(kEnd);
    host.feed(words);
    run(host);

    ASSERT_EQ(host.recorder.frames.size(), 3u);
    for (uint32_t n = 0; n < 3; ++n) {
        const udps::CameraFrameHeader& header = host.recorder.frames[n]->header();
        EXPECT_EQ(header.frame_index, n);
        EXPECT_EQ(header.time_stamp, 10 + n);
        // With a frame count of 3, only index 2 carries the flag.
        EXPECT_EQ((header.flags & udps::CameraFrame::kLastFrame) != 0, n == 2) << n;
    }
    // Marker events carry the frame index as their time.
    ASSERT_EQ(host.recorder.weighted.size(), 6u);
    // Two markers a frame make six; the last is the time stamp 12 of frame 2.
    EXPECT_EQ(host.recorder.weighted[5], (Weighted{0x8001, 0x8000, 2, 12}));
}

TEST(SrmFrames, frames_handed_on_are_never_written_again) {
    SrmTestHost host;
    host.camera.x_max = 3;
    host.camera.y_max = 0;
    // A second frame end and stray pixels after the hand-over.
    host.feed(std::vector<uint32_t>{kStart, kFrame, 0x8000, 0x04030201, kFrameEnd, 7, kLineEnd, 0x09090909, kFrameEnd,
                                    8, kEnd});
    run(host);
    // How many frames the second frame end yields is left open; what counts is that the first one
    // keeps its pixels and its stamp 7, not the later 0x09 bytes and stamp 8.
    ASSERT_GE(host.recorder.frames.size(), 1u);
    udps::CameraFrame& first = *host.recorder.frames[0];
    EXPECT_EQ(pixels_of(first), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(first.header().time_stamp, 7u);
}

TEST(SrmFrames, a_frame_start_while_idle_starts_the_measurement) {
    SrmTestHost host;
    // No start sign is sent, yet the same four lines must be recorded as for a measurement that
    // has one.
    host.feed(std::vector<uint32_t>{kFrame, 0x8000, 0x04030201, kFrameEnd, 5, kEnd});
    run(host);
    EXPECT_EQ(host.recorder.lines, (std::vector<std::string>{"start", "frame", "blobs", "end"}));
}

TEST(SrmFrames, outside_a_measurement_only_the_marker_events_are_sent) {
    SrmTestHost host;
    // The end comes before the frame's own end, so the open frame is not handed on. The two events
    // are the ADC marker from inside the measurement and the time-stamp marker that arrives after
    // it.
    host.feed(std::vector<uint32_t>{kStart, kFrame, 0x8000, kEnd, kFrameEnd, 5});
    run(host);
    EXPECT_EQ(host.recorder.lines, (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(host.recorder.weighted.size(), 2u);
    EXPECT_TRUE(host.recorder.frames.empty());
}

TEST(SrmFrames, a_subdevice_sign_drops_the_next_word_even_a_sign) {
    SrmTestHost host;
    // The first end sign stands where the subdevice number belongs. Were it read as a sign, an end
    // would be recorded before the frame.
    host.feed(std::vector<uint32_t>{kStart, kSubDevice, kEnd, kFrame, 0x8000, kFrameEnd, 5, kEnd});
    run(host);
    EXPECT_EQ(host.recorder.lines, (std::vector<std::string>{"start", "frame", "blobs", "end"}));
}

TEST(SrmFrames, statistics_without_their_end_sign_end_the_measurement_without_a_statistics_block) {
    SrmTestHost host;
    std::vector<uint32_t> words{kStatBegin};
    // Entry 3 has the value of the end sign but lies within the 64 words of the block. The word
    // after the block is plain data where the closing sign would stand.
    for (uint32_t n = 0; n < 64; ++n) words.push_back(n == 3 ? kEnd : n);
    words.push_back(0x1234);
    host.feed(words);
    run(host);
    EXPECT_EQ(host.recorder.lines, (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(host.eom.ends, 1);
}

TEST(SrmFrames, a_64_bit_stream_is_read_in_halves_whose_upper_sign_half_is_ignored) {
    SrmTestHost host;
    host.input.total_bits = 64;
    host.camera.x_max = 7;
    host.camera.y_max = 0;
    const uint64_t sign = 0xFFFFFFFF00000000ull;
    // Each 64-bit word is read low half first. In 0x0807060504031234 the low half 0x04031234 is
    // the ADC word, whose lower 16 bits become 0x9234, and the high half 0x08070605 gives the
    // pixels 5, 6, 7 and 8.
    host.feed(std::vector<uint64_t>{sign | kStart, sign | kFrame, 0x0807060504031234ull, sign | kFrameEnd, 9,
                                    sign | kEnd});
    run(host);
    ASSERT_EQ(host.recorder.frames.size(), 1u);
    udps::CameraFrame& frame = *host.recorder.frames[0];
    EXPECT_EQ(frame.header().adc, 0x9234);
    EXPECT_EQ(frame.header().time_stamp, 9u);
    // The ADC word's upper half is a data word of its own.
    EXPECT_EQ(pixels_of(frame), (std::vector<uint32_t>{5, 6, 7, 8, 0, 0, 0, 0}));
    EXPECT_EQ(host.eom.ends, 1);
}

TEST(SrmFrames, without_a_sensor_the_frame_covers_the_whole_grid) {
    SrmTestHost host;
    host.with_sensor = false;
    host.feed(one_frame_measurement({{0x04030201}}));
    run(host);
    ASSERT_EQ(host.recorder.frames.size(), 1u);
    // With no sensor to ask for a region, a single data word still produces a frame of 4096 x
    // 4096.
    EXPECT_EQ(host.recorder.frames[0]->header().width, 4096);
    EXPECT_EQ(host.recorder.frames[0]->header().height, 4096);
}

TEST(SrmFrames, a_sensor_region_outside_the_grid_is_clamped) {
    SrmTestHost host;
    host.camera.x_min = -5;
    host.camera.x_max = 70000;
    host.camera.y_min = 9;
    host.camera.y_max = 3;
    host.feed(one_frame_measurement({{0x04030201}}));
    run(host);
    ASSERT_EQ(host.recorder.frames.size(), 1u);
    // The range -5 to 70000 is cut to 0 to 4095. The reversed range 9 to 3 shrinks to one line at
    // its lower bound, so the offset stays 9.
    EXPECT_EQ(host.recorder.frames[0]->header().width, 4096);
    EXPECT_EQ(host.recorder.frames[0]->header().height, 1);
    EXPECT_EQ(host.recorder.frames[0]->header().y_offset, 9);
}

TEST(SrmStatus, every_4096th_block_reports_a_changed_device_status) {
    SrmTestHost host;
    host.status = 7;
    // The stream is long enough for three status checks, but the unchanged value 7 may be reported
    // just once.
    for (int n = 0; n < 3 * 4096; ++n) host.feed(std::vector<uint32_t>{kNop});
    run(host);
    EXPECT_EQ(host.recorder.statuses, std::vector<uint32_t>{7});
}

} // namespace
