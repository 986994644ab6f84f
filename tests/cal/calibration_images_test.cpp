/*
 * Tests the path from a TIFF file to the intensity factors, and the random generator next to it.
 * tiffToBuffered turns a supported file into an image of doubles; CalIntensProvider reads the file
 * on the first request and derives factor images as fixed-point integers, floats or doubles. A
 * file that cannot be used shows as valid being false, not as an exception. Tests that need files
 * write them into a scratch directory first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "udps/cal/CalIntensProvider.h"
#include "udps/cal/TiffReader.h"
#include "udps/cal/Xorshift32.h"
#include "support/ScratchCurrentDirectory.h"
#include "support/TiffFixture.h"

// The TIFF reader, the intensity calibration's factor images and the
// generator that rounds calibrated increments.
namespace {

// Pixel values for write_tiff, which takes them row by row; count has to be width times height.
std::vector<double> filled(size_t count, double value) { return std::vector<double>(count, value); }

} // namespace

TEST(Xorshift32Sequence, starts_from_its_fixed_seed) {
    uint32_t x = udps::Xorshift32::kSeed;
    const uint32_t expected[] = {2971524119u, 1501041240u, 1028966369u};
    for (uint32_t value : expected) {
        // Each result is fed back as the next state, so one wrong step also spoils the values
        // after it.
        x = udps::Xorshift32::step(x);
        EXPECT_EQ(x, value);
    }
}

TEST(Xorshift32Sequence, concurrent_draws_never_repeat_a_value) {
    // Each draw advances the one shared state once, so the values drawn by
    // several threads together are a stretch of the sequence without
    // repeats (the period is 2^32 - 1).
    constexpr int kThreads = 4, kDraws = 20000;
    // One vector per thread, so the draws can be stored without a lock that would hide a race in
    // next().
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < kDraws; ++n) drawn[i].push_back(udps::Xorshift32::next());
        });
    for (auto& t : threads) t.join();
    std::vector<uint32_t> all;
    for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
    std::sort(all.begin(), all.end());
    // Sorting puts equal values side by side, so one search over the 80000 draws finds a repeat.
    // Two threads advancing the same old state would produce one.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(TiffReader, reads_every_supported_sample_kind) {
    ScratchCurrentDirectory scratch;
    struct Case {
        uint16_t format;
        uint16_t bits;
        double value;
        double expected;
    };
    // The integer samples lie above the signed range of their width (200 > 127, 60000 > 32767,
    // 4000000000 > 2147483647), so reading them as signed would turn them negative.
    const Case cases[] = {
        {SAMPLEFORMAT_UINT, 8, 200, 200},
        {SAMPLEFORMAT_UINT, 16, 60000, 60000},
        {SAMPLEFORMAT_UINT, 32, 4000000000.0, 4000000000.0},
        {SAMPLEFORMAT_IEEEFP, 32, 2.5, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // In a 3 x 2 image, index 3 is pixel (0, 1) with value 4 and index 5 is pixel (2, 1) with
        // the value under test.
        write_tiff("image.tif", 3, 2, {1, 2, 3, 4, 5, c.value}, c.format, c.bits);
        imgops::BufferedImage<double> image;
        ASSERT_TRUE(imgops::tiffToBuffered("image.tif", image));
        EXPECT_EQ(image.width, 3u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(image.at(0, 1), 4.0);
        EXPECT_EQ(image.at(2, 1), c.expected);
    }
}

TEST(TiffReader, refuses_what_it_cannot_read_without_crashing) {
    ScratchCurrentDirectory scratch;
    // The trailing 2 asks for two samples per pixel; the next three files differ from a supported
    // one in sample format or width.
    write_tiff("two_samples.tif", 2, 2, filled(4, 7), SAMPLEFORMAT_UINT, 16, 2);
    write_tiff("signed.tif", 2, 2, filled(4, 7), SAMPLEFORMAT_INT, 16);
    write_tiff("double.tif", 2, 2, filled(4, 7), SAMPLEFORMAT_IEEEFP, 64);
    write_tiff("twelve_bits.tif", 2, 2, filled(4, 7), SAMPLEFORMAT_UINT, 12);
    std::ofstream("garbage.tif") << "II*\0this is no image at all";
    // A valid header whose pixel data is cut off.
    write_tiff("truncated.tif", 64, 64, filled(64 * 64, 9));
    {
        std::ifstream in("truncated.tif", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The old content is already in memory, since opening with trunc empties the file. 600
        // bytes cannot hold 64 x 64 = 4096 pixels even at one byte each.
        std::ofstream("truncated.tif", std::ios::binary | std::ios::trunc) << bytes.substr(0, 600);
    }
    for (const char* name : {"two_samples.tif", "signed.tif", "double.tif", "twelve_bits.tif", "garbage.tif",
                             "truncated.tif", "missing.tif"}) {
        SCOPED_TRACE(name);
        imgops::BufferedImage<double> image;
        EXPECT_FALSE(imgops::tiffToBuffered(name, image));
        cal::CalIntensProvider provider(name);
        EXPECT_FALSE(provider.get_uint().valid);
        EXPECT_FALSE(provider.get_float().valid);
        EXPECT_FALSE(provider.get_double().valid);
    }
}

TEST(IntensityCalibration, integer_factors_of_a_flat_image_are_one_in_fixed_point) {
    ScratchCurrentDirectory scratch;
    for (double v : {1.0, 1000.0, 65535.0}) {
        SCOPED_TRACE(v);
        write_tiff("cal_i.tif", 4, 3, filled(12, v));
        cal::CalIntensProvider provider("cal_i.tif");
        const auto& image = provider.get_uint();
        ASSERT_TRUE(image.valid);
        // The shift is chosen so that v times 2^shift lies from 2^21 up to but not including 2^22:
        // 1 gives shift 21, 1000 gives 12 (4096000) and 65535 gives 6 (4194240). Each pixel's
        // factor is then 1 << shift, which stands for 1.0.
        const double scaled = v * std::ldexp(1.0, image.shift);
        EXPECT_GE(scaled, 2097152.0);
        EXPECT_LT(scaled, 4194304.0);
        EXPECT_EQ(image.at(3, 2), 1u << image.shift);
    }
}

TEST(IntensityCalibration, float_factors_are_reciprocals_and_zero_pixels_give_one) {
    ScratchCurrentDirectory scratch;
    // Row by row: (0, 0) = 2, (1, 0) = 4, (0, 1) = 0, (1, 1) = 0.5. The zero pixel would mean a
    // division by zero, so its factor is 1.
    write_tiff("cal_i.tif", 2, 2, {2, 4, 0, 0.5}, SAMPLEFORMAT_IEEEFP, 32);
    cal::CalIntensProvider provider("cal_i.tif");
    const auto& f = provider.get_float();
    ASSERT_TRUE(f.valid);
    EXPECT_FLOAT_EQ(f.at(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(f.at(1, 0), 0.25f);
    EXPECT_FLOAT_EQ(f.at(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(f.at(1, 1), 2.0f);
    const auto& d = provider.get_double();
    ASSERT_TRUE(d.valid);
    EXPECT_DOUBLE_EQ(d.at(1, 0), 0.25);
}

TEST(IntensityCalibration, outside_the_image_each_type_gives_its_neutral_value) {
    ScratchCurrentDirectory scratch;
    write_tiff("cal_i.tif", 2, 2, filled(4, 100));
    cal::CalIntensProvider provider("cal_i.tif");
    // Index 2 is the first one past a 2 x 2 image. The integer image gives 0 there, not its
    // fixed-point one, while the other two give 1.0.
    EXPECT_EQ(provider.get_uint().at(2, 0), 0u);
    EXPECT_EQ(provider.get_float().at(2, 0), 1.0f);
    EXPECT_EQ(provider.get_double().at(0, 2), 1.0);
}

TEST(IntensityCalibration, a_failed_load_is_not_retried) {
    ScratchCurrentDirectory scratch;
    // Constructing the provider does not need the file; the first get call tries to load it.
    cal::CalIntensProvider provider("cal_i.tif");
    EXPECT_FALSE(provider.get_float().valid);
    EXPECT_TRUE(provider.get_float().failed);
    write_tiff("cal_i.tif", 2, 2, filled(4, 100));
    // A usable file exists by now, but the provider remembers its failure and does not look again.
    EXPECT_FALSE(provider.get_float().valid);
    write_tiff("cal_i.tif", 2, 2, filled(4, 7), SAMPLEFORMAT_UINT, 16, 2);
    // A new provider makes its own attempt, and this time the file is there but has two samples
    // per pixel.
    cal::CalIntensProvider second("cal_i.tif");
    EXPECT_FALSE(second.get_uint().valid);
    EXPECT_TRUE(second.get_uint().failed);
}

TEST(IntensityCalibration, an_all_zero_image_ends_with_neutral_or_failed_factors) {
    ScratchCurrentDirectory scratch;
    write_tiff("cal_i.tif", 3, 3, filled(9, 0), SAMPLEFORMAT_IEEEFP, 32);
    cal::CalIntensProvider provider("cal_i.tif");
    // Set before the first request, because that request computes the factors.
    provider.set_normalize(1);
    const auto& f = provider.get_float();
    // Even with a level of 0 the factors stay at 1.0, where dividing zero by zero would give NaN.
    ASSERT_TRUE(f.valid);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(f.at(x, y), 1.0f);
    // Level 0 has no fixed-point exponent: the integer image fails at once.
    EXPECT_FALSE(provider.get_uint().valid);
    write_tiff("zero16.tif", 3, 3, filled(9, 0));
    cal::CalIntensProvider integer("zero16.tif");
    EXPECT_FALSE(integer.get_uint().valid);
}

TEST(IntensityCalibration, normalisation_levels_a_flat_image_to_its_value) {
    imgops::BufferedImage<double> image;
    image.width = 5;
    image.height = 4;
    image.pixels.assign(20, 300.0);
    EXPECT_DOUBLE_EQ(cal::intensity_normalisation(image), 300.0);
    // The smallest image there can be: its level is its only pixel.
    imgops::BufferedImage<double> single;
    single.width = single.height = 1;
    single.pixels = {42.0};
    EXPECT_DOUBLE_EQ(cal::intensity_normalisation(single), 42.0);
}

TEST(IntensityCalibration, concurrent_first_requests_load_once) {
    ScratchCurrentDirectory scratch;
    write_tiff("cal_i.tif", 8, 8, filled(64, 4), SAMPLEFORMAT_IEEEFP, 32);
    cal::CalIntensProvider provider("cal_i.tif");
    std::vector<std::thread> threads;
    std::vector<float> seen(4, 0.0f);
    // Threads write to separate elements, so seen needs no lock. Its initial 0.0 and a half-loaded
    // image would both miss the expected 1 / 4 = 0.25.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = provider.get_float().at(7, 7); });
    for (auto& t : threads) t.join();
    for (float f : seen) EXPECT_FLOAT_EQ(f, 0.25f);
}
