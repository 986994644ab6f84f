/*
 * Checks the register words that build_gpx_register_image writes for a row of chips. The tests
 * fill a parameter struct, mostly through params(), let the builder rewrite gpx_images in place,
 * then compare single words or whole images. Images from params() start out filled with a marker,
 * so a word the builder leaves alone can be told from one it sets to 0. The checks go from whole
 * images per mode to shared adjustments, edge masks, image count and repeated builds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device/gpx/GpxRegisterImage.h"

namespace {

// A word that still equals this after a build was not written. An OR onto it stays visible: |
// 0x03000000 turns it into 0xDFADBEEF.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Typical configuration values: StartOff1 1242, RefClkDiv 7, HSDiv 180, MSet 6.
device::GpxRegisterImageParams params(int mode, uint32_t chips) {
    device::GpxRegisterImageParams p;
    p.gpx_mode = mode;
    p.gpx_count = chips;
    p.start_off1 = 1242;
    p.ref_clk_div = 7;
    p.hs_div = 180;
    p.m_set = 6;
    // Eight different values, so a wrong index shows: chip 3 must end up with 0x103.
    for (uint32_t i = 0; i < 8; ++i) p.r_adj[i] = 0x100 + i;
    device::GpxChipImage preset;
    preset.fill(kUntouched);
    p.gpx_images.assign(chips, preset);
    return p;
}

// Worked out: 7 | 0x10 is 0x17, shifted 0x1700, and with 180 (0xB4) the word is 0x17B4.
constexpr uint32_t kR7 = ((7 | 0x10) << 8) | 180;
constexpr uint32_t u = kUntouched;

TEST(GpxRegisterImage, WordsOfChipZeroPerMode) {
    struct Case {
        int mode;
        device::GpxChipImage words;
    };
    // Not quiet: R5 also gets 0x03000000; M-mode is always quiet.
    const std::vector<Case> cases = {
        {device::kGpxModeI,
         {0x481, 0, 2, 0, 0x2000001, 1242 | 0x0B000000, 0x0C0000FF, kR7, u, u, u, 0x4000000, 0x4000000, u, 0, u}},
        {device::kGpxModeR,
         {0x83, 0x100, 0x62004, 0, 0x2000000, 1242 | 0x0B000000, 0x080000FF, kR7, u, u, u, 0x4000000, 0, u, 0, u}},
        {device::kGpxModeG,
         {0x83, 0x5050500, 0x50001, 0, 0x2000000, 1242 | 0x0B000000, 0x082710FF, kR7, u, u, u, u, 0, u, 0, u}},
        {device::kGpxModeM,
         {0x83, 0x620620, 0x62004, 6, 0x2000300, 1242 | 0x04600000, 0x080000FF, kR7, u, u, u, 0x4000000, 0, u, 0, u}},
        // Unknown mode: only the common adjustment touches R5.
        {7, {u, u, u, u, u, u | 0x03000000, u, u, u, u, u, u, u, u, u, u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        auto p = params(c.mode, 1);
        build_gpx_register_image(p);
        ASSERT_EQ(p.gpx_images.size(), 1u);
        EXPECT_EQ(p.gpx_images[0], c.words);
    }
}

TEST(GpxRegisterImage, CommonAdjustmentsApplyInEveryMode) {
    for (int mode : {device::kGpxModeI, device::kGpxModeR, device::kGpxModeG, device::kGpxModeM, 9}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        auto plain = params(mode, 2);
        build_gpx_register_image(plain);

        // Same mode and presets as the plain run, so differences come from the three flags alone.
        // They are set together, so this test does not tell which flag changes which word.
        auto adjusted = params(mode, 2);
        adjusted.ttl_inputs = true;
        adjusted.quiet = true;
        adjusted.resolution_adjust = true;
        build_gpx_register_image(adjusted);

        for (uint32_t chip = 0; chip < 2; ++chip) {
            const auto& a = plain.gpx_images[chip];
            const auto& b = adjusted.gpx_images[chip];
            EXPECT_EQ(b[3], a[3] | 0x08000000);
            // The mask clears the top six bits: in G-mode 0x082710FF becomes 0x002710FF.
            EXPECT_EQ(b[6], a[6] & 0x03FFFFFF);
            EXPECT_EQ(b[4], a[4] | 0x100);
            EXPECT_EQ(b[5] & 0x04000000, 0x04000000u);
            // Quiet replaces the non-quiet R5 bits 24-25 by bit 26.
            if (mode == device::kGpxModeI || mode == device::kGpxModeR || mode == device::kGpxModeG) {
                EXPECT_EQ(a[5] & 0x07000000, 0x03000000u);
                EXPECT_EQ(b[5] & 0x07000000, 0x04000000u);
            }
            EXPECT_EQ(b[7], a[7] | 0x800);
        }
    }
}

TEST(GpxRegisterImage, ModeMIsQuietWhateverTheFlagSays) {
    for (bool quiet : {false, true}) {
        auto p = params(device::kGpxModeM, 1);
        p.quiet = quiet;
        build_gpx_register_image(p);
        EXPECT_EQ(p.gpx_images[0][4], 0x2000300u) << quiet;
        EXPECT_EQ(p.gpx_images[0][5], 1242u | 0x04600000u) << quiet;
    }
}

// Chip n takes bits 8n to 8n+7 of each mask; the rising byte lands at bit 11 of word 0, the
// falling byte at bit 20.
TEST(GpxRegisterImage, ModeIWithAllStopEdgesTakesOneMaskBytePerChip) {
    auto p = params(device::kGpxModeI, 5);
    p.stop_rising_edge_mask = 0xFFFFFFFF;
    p.stop_falling_edge_mask = 0xFFFFFFFF;
    build_gpx_register_image(p);
    for (uint32_t chip = 0; chip < 4; ++chip)
        EXPECT_EQ(p.gpx_images[chip][0], 0x481u | 0xFFu << 11 | 0xFFu << 20) << chip;
    // The masks cover four chips only; a fifth chip gets no stop edges.
    EXPECT_EQ(p.gpx_images[4][0], 0x481u);

    auto q = params(device::kGpxModeI, 4);
    q.start_falling_edge = true;
    q.stop_rising_edge_mask = 0x00A50000;
    q.stop_falling_edge_mask = 0x3C000000;
    build_gpx_register_image(q);
    // The falling start edge swaps bit 10 of 0x481 for bit 19. Chip 0 has no mask bits here, so
    // nothing else is set.
    EXPECT_EQ(q.gpx_images[0][0], 0x80081u);
    EXPECT_EQ(q.gpx_images[2][0], 0x80081u | 0xA5u << 11);
    EXPECT_EQ(q.gpx_images[3][0], 0x80081u | 0x3Cu << 20);
}

// Channel c belongs to chip c / 2. An even channel uses 0x08 for rising and 0x10 for falling, an
// odd one 0x20 and 0x40; so rising 31 is 0x20 on chip 15.
TEST(GpxRegisterImage, StopEdgeBitsTakeTwoChannelsPerChip) {
    for (int mode : {device::kGpxModeR, device::kGpxModeG, device::kGpxModeM}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        auto p = params(mode, 17);
        p.stop_rising_edge_mask = 0x80000005;  // channels 0, 2, 31
        p.stop_falling_edge_mask = 0x00000018; // channels 3, 4
        build_gpx_register_image(p);
        EXPECT_EQ(p.gpx_images[0][0], 0x83u | 0x08);        // rising 0
        EXPECT_EQ(p.gpx_images[1][0], 0x83u | 0x08 | 0x40); // rising 2, falling 3
        EXPECT_EQ(p.gpx_images[2][0], 0x83u | 0x10);        // falling 4
        EXPECT_EQ(p.gpx_images[15][0], 0x83u | 0x20);       // rising 31
        EXPECT_EQ(p.gpx_images[16][0], 0x83u);              // beyond the masks

        // This build starts from the images of the previous one. Word 0 must be replaced, not
        // ORed, or 0x83 would turn into 0x87 instead of 0x85.
        p.start_falling_edge = true;
        build_gpx_register_image(p);
        EXPECT_EQ(p.gpx_images[16][0], 0x85u);
    }
}

TEST(GpxRegisterImage, ModeRTakesRAdjByChipIndex) {
    auto p = params(device::kGpxModeR, 10);
    build_gpx_register_image(p);
    for (uint32_t chip = 0; chip < 8; ++chip) EXPECT_EQ(p.gpx_images[chip][1], 0x100u + chip) << chip;
    // Only eight R_Adj values exist; further chips take the key's default.
    EXPECT_EQ(p.gpx_images[8][1], device::kDefaultRAdj);
    EXPECT_EQ(p.gpx_images[9][1], device::kDefaultRAdj);
}

TEST(GpxRegisterImage, ImageCountFollowsTheChipCount) {
    device::GpxRegisterImageParams p;
    p.gpx_count = 3;
    build_gpx_register_image(p);
    EXPECT_EQ(p.gpx_images.size(), 3u);

    // The three images of the previous build must be dropped.
    p.gpx_count = 0;
    build_gpx_register_image(p);
    EXPECT_TRUE(p.gpx_images.empty());

    // A negative TDC:GpxCount read as unsigned must not exhaust memory.
    p.gpx_count = static_cast<uint32_t>(-1);
    build_gpx_register_image(p);
    EXPECT_EQ(p.gpx_images.size(), device::kMaxGpxChips);
}

// The builder reads and writes the same images, so its steps must give the same result when
// applied to their own output.
TEST(GpxRegisterImage, SecondBuildGivesTheSameImages) {
    auto p = params(device::kGpxModeG, 2);
    p.quiet = true;
    p.ttl_inputs = true;
    build_gpx_register_image(p);
    const auto first = p.gpx_images;
    build_gpx_register_image(p);
    EXPECT_EQ(p.gpx_images, first);
}

} // namespace
