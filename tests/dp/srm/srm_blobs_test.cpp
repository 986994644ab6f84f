// Blob records through the camera loop with a fake sensor, whose blob
// function gives code / 64 as the sub-pixel offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "dp/srm/SrmLoop.h"
#include "dp/srm/SrmTestHost.h"

namespace {

using srm_test::SrmTestHost;

constexpr uint32_t kStart = 0xFFFFFFFC;
constexpr uint32_t kFrame = 0xFFFFFFF6;
constexpr uint32_t kLine = 0xFFFFFFF7;
constexpr uint32_t kFrameEnd = 0xFFFFFFF8;
constexpr uint32_t kLineEnd = 0xFFFFFFF9;
constexpr uint32_t kEnd = 0xFFFFFFF0;
constexpr uint32_t kNop = 0xFFFFFFFE;

void run(SrmTestHost& host) {
    dp::SrmLoop loop(host, host);
    loop.run();
}

struct Blob {
    uint32_t column;
    uint32_t a; // code of the x offset
    uint32_t b; // code of the y offset
};

// A blob record as its two units, lower first.
void put_blob(std::vector<uint32_t>& words, const Blob& blob) {
    const uint64_t record = blob.column | (uint64_t{blob.a} << 11) | (uint64_t{blob.b} << 35);
    words.push_back(static_cast<uint32_t>(record));
    words.push_back(static_cast<uint32_t>(record >> 32));
}

std::vector<std::pair<float, float>> positions(const std::shared_ptr<udps::BlobBlock>& block) {
    std::vector<std::pair<float, float>> out;
    if (!block) return out;
    uint32_t head[2];
    std::memcpy(head, block->data(), sizeof head);
    EXPECT_EQ(head[0], 8u);
    for (uint32_t n = 0; n < head[1]; ++n) {
        float xy[2];
        std::memcpy(xy, static_cast<const unsigned char*>(block->data()) + 8 + 8 * n, sizeof xy);
        out.emplace_back(xy[0], xy[1]);
    }
    return out;
}

// A measurement of frames of blob records; the Nop after the ADC word keeps
// the records on even units.
std::vector<uint32_t> blob_measurement(const std::vector<std::vector<Blob>>& frames) {
    std::vector<uint32_t> words{kStart};
    for (size_t f = 0; f < frames.size(); ++f) {
        words.insert(words.end(), {kFrame, 0x8000, kNop});
        for (const Blob& blob : frames[f]) put_blob(words, blob);
        words.insert(words.end(), {kFrameEnd, static_cast<uint32_t>(f), kNop});
    }
    words.push_back(kEnd);
    return words;
}

TEST(SrmBlobs, without_blobs_between_lines_frames_are_header_only_with_one_blob_block_each) {
    SrmTestHost host;
    host.camera.blob_finder = true;
    host.camera.upscaling_exponent = 2;
    host.camera.x_max = 99;
    host.camera.y_max = 99;
    host.feed(blob_measurement({{{5, 32, 64}, {7, 0, 128}}, {}}));
    run(host);

    ASSERT_EQ(host.recorder.frames.size(), 2u);
    for (const auto& frame : host.recorder.frames) {
        EXPECT_EQ(frame->size(), 32u);
        EXPECT_EQ(frame->pixels(), nullptr);
        EXPECT_EQ(frame->header().flags & udps::CameraFrame::kPixelsFollow, 0);
        EXPECT_EQ(frame->header().width, 100);
    }
    ASSERT_EQ(host.recorder.blobs.size(), 2u);
    // x = column + r(a), y = line + r(b).
    EXPECT_EQ(positions(host.recorder.blobs[0].block),
              (std::vector<std::pair<float, float>>{{5.5f, 1.0f}, {7.0f, 2.0f}}));
    EXPECT_EQ(host.recorder.blobs[0].shift, 2u);
    // A frame without blobs announces it with an empty block.
    EXPECT_EQ(host.recorder.blobs[1].block, nullptr);
    // Blobs count as events.
    EXPECT_EQ(host.shared.statistics.words[544 / 4], 2u);
}

TEST(SrmBlobs, blobs_outside_the_frame_or_in_cropped_columns_are_dropped) {
    SrmTestHost host;
    host.set("CMOS:CropLeftMargin", "2");
    host.camera.blob_finder = true;
    host.camera.x_max = 9;
    host.feed(blob_measurement({{{1, 0, 0}, {2, 0, 0}, {9, 16, 0}, {10, 0, 0}, {0x7FF, 0, 0}}}));
    run(host);
    ASSERT_EQ(host.recorder.blobs.size(), 1u);
    EXPECT_EQ(positions(host.recorder.blobs[0].block),
              (std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {7.25f, 0.0f}}));
}

TEST(SrmBlobs, the_accumulator_grows_past_its_first_room) {
    SrmTestHost host;
    host.camera.blob_finder = true;
    host.camera.x_max = 999;
    std::vector<Blob> many;
    for (uint32_t n = 0; n < 100; ++n) many.push_back({n, 0, 0});
    host.feed(blob_measurement({many, {{3, 0, 0}}}));
    run(host);
    ASSERT_EQ(host.recorder.blobs.size(), 2u);
    const auto first = positions(host.recorder.blobs[0].block);
    ASSERT_EQ(first.size(), 100u);
    for (uint32_t n = 0; n < 100; ++n) EXPECT_EQ(first[n].first, static_cast<float>(n));
    EXPECT_EQ(positions(host.recorder.blobs[1].block), (std::vector<std::pair<float, float>>{{3.0f, 0.0f}}));
}

TEST(SrmBlobs, between_lines_blobs_come_outside_lines_and_pixels_inside) {
    SrmTestHost host;
    host.camera.blob_finder = true;
    host.camera.between_lines = true;
    host.camera.x_max = 3;
    host.camera.y_max = 1;
    std::vector<uint32_t> words{kStart, kFrame, 0x8000, 0x04030201, kLineEnd, kNop};
    put_blob(words, {1, 0, 64});
    words.insert(words.end(), {kLine, 0x08070605, kLineEnd, kFrameEnd, 1, kEnd});
    host.feed(words);
    run(host);
    ASSERT_EQ(host.recorder.frames.size(), 1u);
    udps::CameraFrame& frame = *host.recorder.frames[0];
    ASSERT_NE(frame.pixels(), nullptr);
    const auto* pixels = static_cast<const unsigned char*>(frame.pixels());
    EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 8), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(positions(host.recorder.blobs[0].block), (std::vector<std::pair<float, float>>{{1.0f, 1.0f}}));
}

// A block holds at most 1020 bytes, 255 units: with the records starting on
// unit 4, the record on units 254 and 255 has its halves in two blocks.
TEST(SrmBlobs, a_record_that_straddles_a_block_end_is_carried_into_the_next_block) {
    std::vector<Blob> blobs;
    for (uint32_t n = 0; n < 130; ++n) blobs.push_back({n % 64, n, 2 * n});
    std::vector<std::pair<float, float>> expected;
    for (const Blob& b : blobs) expected.emplace_back(b.column + b.a / 64.0f, b.b / 64.0f);
    const std::vector<uint32_t> words = blob_measurement({blobs});

    // As one piece (blocks as full as they go) and in pieces of every size up
    // to a 64-bit word, so that records split anywhere.
    for (size_t piece : {0, 1, 2, 3, 4, 5, 6, 7, 12, 20}) {
        SCOPED_TRACE(piece);
        SrmTestHost host;
        host.camera.blob_finder = true;
        host.camera.x_max = 99;
        host.feed(words, piece);
        run(host);
        ASSERT_EQ(host.recorder.blobs.size(), 1u);
        EXPECT_EQ(positions(host.recorder.blobs[0].block), expected);
        EXPECT_EQ(host.eom.ends, 1);
    }
}

// Records pair from the measurement's start sign, wherever it lies in the
// stream: an odd number of units before it (an empty sign, the end of an
// earlier measurement of odd length) leaves the records as they are.
TEST(SrmBlobs, records_pair_from_the_start_sign_wherever_it_lies) {
    const std::vector<uint32_t> measurement = blob_measurement({{{5, 32, 64}}});
    for (const std::vector<uint32_t>& before :
         {std::vector<uint32_t>{}, {kNop}, {kNop, kNop, kNop}, {kStart, kFrame, 0x8000, kFrameEnd, 0, kEnd, kNop}}) {
        SCOPED_TRACE(before.size());
        std::vector<uint32_t> words = before;
        words.insert(words.end(), measurement.begin(), measurement.end());
        SrmTestHost host;
        host.camera.blob_finder = true;
        host.camera.x_max = 99;
        host.feed(words);
        run(host);
        ASSERT_FALSE(host.recorder.blobs.empty());
        EXPECT_EQ(positions(host.recorder.blobs.back().block), (std::vector<std::pair<float, float>>{{5.5f, 1.0f}}));
    }
}

} // namespace
