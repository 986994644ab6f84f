// The camera loop's full-grid frames (4096 × 4096 pixels without a sensor)
// whose pixel areas serve frame after frame while no pipe keeps them: every
// frame a pipe gets holds its own pixels and zeros elsewhere, whatever the
// frames before it held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "dp/srm/SrmLoop.h"
#include "dp/srm/SrmTestHost.h"

namespace srm_frame_blocks {
namespace {

constexpr uint32_t kStart = 0xFFFFFFFC;
constexpr uint32_t kFrame = 0xFFFFFFF6;
constexpr uint32_t kLine = 0xFFFFFFF7;
constexpr uint32_t kFrameEnd = 0xFFFFFFF8;
constexpr uint32_t kEnd = 0xFFFFFFF0;

// Keeps only the frames whose time stamps it is told; the others are let go
// at once, as by a pipe list without a frame pipe.
class Keeper : public udps::iProcessorDataOutput {
public:
    std::set<uint64_t> wanted;
    std::vector<std::shared_ptr<udps::CameraFrame>> kept;
    int frames = 0;

    void device_lost() override {}
    void put_camera_frame(std::shared_ptr<udps::CameraFrame> frame) override {
        ++frames;
        if (wanted.count(frame->header().time_stamp) != 0) kept.push_back(std::move(frame));
    }
};

class KeepingHost : public srm_test::SrmTestHost {
public:
    KeepingHost() { with_sensor = false; }
    udps::iProcessorDataOutput& output() override { return keeper; }
    Keeper keeper;
};

// A frame of `lines` lines, each of `words` pixel words of value `fill`.
std::vector<uint32_t> frame(uint32_t stamp, uint32_t lines, uint32_t words, uint32_t fill) {
    std::vector<uint32_t> out{kFrame, 0x8000};
    for (uint32_t line = 0; line < lines; ++line) {
        if (line != 0) out.push_back(kLine);
        out.insert(out.end(), words, fill);
    }
    out.insert(out.end(), {kFrameEnd, stamp});
    return out;
}

std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The pixel bytes of a frame that differ from `expected` (a pixel value by
// line and byte column), counted.
template <class Expected>
size_t wrong_bytes(udps::CameraFrame& f, size_t bytes_per_line, Expected expected) {
    const udps::CameraFrameHeader& header = f.header();
    const auto* at = static_cast<const unsigned char*>(f.pixels());
    if (at == nullptr) return SIZE_MAX;
    size_t wrong = 0;
    for (size_t line = 0; line < header.height; ++line)
        for (size_t column = 0; column < bytes_per_line; ++column)
            if (at[line * bytes_per_line + column] != expected(line, column)) ++wrong;
    return wrong;
}

struct WidthCase {
    const char* name;
    const char* mode;
    size_t bytes_per_pixel;
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class SrmFrameBlocks : public ::testing::TestWithParam<WidthCase> {};

TEST_P(SrmFrameBlocks, a_frame_no_pipe_kept_leaves_nothing_in_the_next) {
    KeepingHost host;
    host.set("CMOS:BitTransferMode", GetParam().mode);
    host.keeper.wanted = {2, 4};
    // Frame 1 fills three lines and is let go; frame 2 has one pixel word.
    // Frame 3 is dropped before its time stamp, by the next frame start,
    // after filling two lines; frame 4 has no pixel word at all.
    const std::vector<uint32_t> abandoned{kFrame, 0x8000, 0x33333333, 0x33333333, kLine, 0x33333333};
    host.feed(std::vector<uint32_t>{kStart} + frame(1, 3, 64, 0x11111111) + frame(2, 1, 1, 0x04030201) + abandoned +
              std::vector<uint32_t>{kFrame, 0x8000, kFrameEnd, 4, kEnd});
    dp::SrmLoop loop(host, host);
    loop.run();

    EXPECT_EQ(host.keeper.frames, 3);
    ASSERT_EQ(host.keeper.kept.size(), 2u);
    const size_t line_bytes = 4096 * GetParam().bytes_per_pixel;
    udps::CameraFrame& second = *host.keeper.kept[0];
    EXPECT_EQ(second.header().time_stamp, 2u);
    EXPECT_EQ(second.size(), 32 + 4096 * line_bytes);
    // Four pixels of the word, lowest byte first, as 8- or 16-bit values.
    const size_t size = GetParam().bytes_per_pixel;
    EXPECT_EQ(wrong_bytes(second, line_bytes,
                          [size](size_t line, size_t column) -> unsigned char {
                              if (line != 0 || column >= 4 * size || column % size != 0) return 0;
                              return static_cast<unsigned char>(1 + column / size);
                          }),
              0u);
    udps::CameraFrame& fourth = *host.keeper.kept[1];
    EXPECT_EQ(fourth.header().time_stamp, 4u);
    EXPECT_EQ(wrong_bytes(fourth, line_bytes, [](size_t, size_t) -> unsigned char { return 0; }), 0u);
}

TEST_P(SrmFrameBlocks, a_frame_a_pipe_keeps_is_not_written_by_the_frames_after_it) {
    KeepingHost host;
    host.set("CMOS:BitTransferMode", GetParam().mode);
    host.keeper.wanted = {1, 2};
    host.feed(std::vector<uint32_t>{kStart} + frame(1, 2, 1, 0x01010101) + frame(2, 1, 2, 0x02020202) +
              std::vector<uint32_t>{kEnd});
    dp::SrmLoop loop(host, host);
    loop.run();

    ASSERT_EQ(host.keeper.kept.size(), 2u);
    const size_t size = GetParam().bytes_per_pixel;
    const size_t line_bytes = 4096 * size;
    // Frame 1: four pixels of 1 in each of lines 0 and 1.
    EXPECT_EQ(wrong_bytes(*host.keeper.kept[0], line_bytes,
                          [size](size_t line, size_t column) -> unsigned char {
                              return line < 2 && column < 4 * size && column % size == 0 ? 1 : 0;
                          }),
              0u);
    // Frame 2: eight pixels of 2 in line 0.
    EXPECT_EQ(wrong_bytes(*host.keeper.kept[1], line_bytes,
                          [size](size_t line, size_t column) -> unsigned char {
                              return line == 0 && column < 8 * size && column % size == 0 ? 2 : 0;
                          }),
              0u);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, SrmFrameBlocks,
    ::testing::Values(WidthCase{"eight_bit_pixels", "8", 1}, WidthCase{"sixteen_bit_pixels", "10", 2}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace srm_frame_blocks
