// The sensor object of a device without a camera, its blob-position table
// and the convolution-mask text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "core/errors.h"
#include "cam/BlobTable.h"
#include "cam/ConvolutionMask.h"
#include "cam/NoCmos.h"
#include "config/IConfiguration.h"
#include "zkTDC1.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

// The entries go in as overrides, not into the value map. Getters see them, but change detection
// does not.
IConfiguration config_of(const ConfigMap& entries) {
    IConfiguration config;
    config.apply_overrides(entries);
    return config;
}

// Records which callback a range check made. The start value "none" makes a check that calls
// neither of them visible.
class Checked : public cam::iCmosRangesChecker::iResult {
public:
    std::string outcome = "none";
    void in_range() override { outcome = "in"; }
    void out_of_range() override { outcome = "out"; }
};

// ------------------------------------------------------------------ NoCmos

TEST(NoCmos, AcceptsEverySettingWithoutEffect) {
    // Built from an empty configuration, so no setting is needed to construct the object. The
    // arguments below are deliberately odd, such as a negative exposure time and gain, because
    // every call has to answer 0 whatever it is given.
    cam::NoCmos sensor{IConfiguration{}};
    EXPECT_EQ(sensor.ExitStandby(), 0);
    EXPECT_EQ(sensor.EnterStandby(), 0);
    sensor.ApplyParameters();
    EXPECT_EQ(sensor.GetSupportedFeatures(), 0);
    EXPECT_EQ(sensor.SetShutterMode(10), 0);
    EXPECT_EQ(sensor.SetExposureTime_us(-1, 2, 3), 0);
    EXPECT_EQ(sensor.SetAnalogGain(100000), 0);
    EXPECT_EQ(sensor.SetDigitalGain(-4.0), 0);
    EXPECT_EQ(sensor.SetBlackOffset(-5), 0);
    EXPECT_EQ(sensor.SetBlackCalOffset(600), 0);
    EXPECT_EQ(sensor.SetSmoother(3, ~0ull, 9), 0);
    EXPECT_EQ(sensor.SetWhitePixelMin(1, 2), 0);
    EXPECT_EQ(sensor.SetWhitePixelMin(1), 0);
    EXPECT_EQ(sensor.SetROI(0, 10, 0, 10), 0);
    EXPECT_EQ(sensor.SetBitMode(12), 0);
    EXPECT_EQ(sensor.SetBitTransferMode(8), 0);
    EXPECT_EQ(sensor.SetBitShift(7), 0);
    EXPECT_EQ(sensor.SetImgAccu(2), 0);
    EXPECT_EQ(sensor.SetConvGain(1), 0);
    // Even a configuration that names a register is accepted with 0.
    EXPECT_EQ(sensor.WriteRegisters(config_of({{"CMOS:reg5", "1"}})), 0);
    EXPECT_EQ(sensor.ReadRegisters(), 0);
    EXPECT_EQ(sensor.SetFanSpeed(300), 0);
    EXPECT_EQ(sensor.SetParameter("AnalogGain", "x"), 0);
    EXPECT_FALSE(sensor.GetBlobDataBetweenLines());
}

TEST(NoCmos, Answers) {
    cam::NoCmos sensor{IConfiguration{}};
    // The -1 marks show whether the call writes at all: GetROI and GetMaxSize report success but
    // leave the caller's variables as they were, so a caller must initialise them itself.
    int roi[4] = {-1, -1, -1, -1};
    EXPECT_EQ(sensor.GetROI(&roi[0], &roi[1], &roi[2], &roi[3]), 0);
    EXPECT_THAT(roi, Each(-1)); // untouched
    int size[2] = {-1, -1};
    EXPECT_EQ(sensor.GetMaxSize(&size[0], &size[1]), 0);
    EXPECT_THAT(size, Each(-1));
    // Null outputs are accepted, as they are for the temperatures below.
    EXPECT_EQ(sensor.GetROI(nullptr, nullptr, nullptr, nullptr), 0);

    // Unlike the ROI and the size, the temperatures are written: 9.0 has to become 0.0.
    double t1 = 9.0, t2 = 9.0;
    EXPECT_EQ(sensor.GetTemperatures(&t1, &t2), 0);
    EXPECT_EQ(t1, 0.0);
    EXPECT_EQ(t2, 0.0);
    EXPECT_EQ(sensor.GetTemperatures(nullptr, nullptr), 0);

    // The old text must be replaced by an empty one, not left standing.
    std::string value = "old";
    EXPECT_EQ(sensor.GetParameter("FanSpeed", value), 0);
    EXPECT_EQ(value, "");

    // Values pass through unchanged over the full 32-bit range; the second line would catch a
    // detour through a signed or narrower type.
    EXPECT_EQ(sensor.correct(1234), 1234u);
    EXPECT_EQ(sensor.correct(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(NoCmos, EveryRangeCheckIsInRange) {
    cam::NoCmos sensor{IConfiguration{}};
    // One recorder per check, since a shared one would keep only the last outcome.
    Checked a, d, b, c;
    sensor.CheckAnalogGain(-1, a);
    sensor.CheckDigitalGain(1e300, d);
    sensor.CheckBlackOffset(INT_MAX, b);
    sensor.CheckBlackCalOffset(INT_MIN, c);
    // Four times "in" joined together; a check that reported nothing would put "none" into the
    // text.
    EXPECT_EQ(a.outcome + d.outcome + b.outcome + c.outcome, "inininin");
}

// The frame count is a setting this object does store: it starts at 0 and returns what was last
// set. A null output is accepted with 0.
TEST(NoCmos, FrameCountIsKept) {
    cam::NoCmos sensor{IConfiguration{}};
    int count = -1;
    EXPECT_EQ(sensor.GetFrameCount(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sensor.SetFrameCount(25), 0);
    EXPECT_EQ(sensor.GetFrameCount(&count), 0);
    EXPECT_EQ(count, 25);
    EXPECT_EQ(sensor.GetFrameCount(nullptr), 0);
}

TEST(NoCmos, BlobFinderIsEnabledByAnyThreshold) {
    cam::NoCmos sensor{IConfiguration{}};
    EXPECT_FALSE(sensor.IsBlobFinderEnabled());
    // The rows run in order on one sensor, so each {0, 0} follows an enabled state and shows that
    // the finder is switched off again. The row {0, -3} shows that a negative threshold counts as
    // set.
    const struct {
        int top, bottom;
        bool enabled;
    } cases[] = {{1, 0, true}, {0, 0, false}, {0, -3, true}, {0, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(sensor.SetBlobFinder(c.top, c.bottom), 0);
        EXPECT_EQ(sensor.IsBlobFinderEnabled(), c.enabled) << c.top << "," << c.bottom;
    }
    // The longer forms end in the two-argument one.
    sensor.SetBlobFinder(2, 0, 5);
    EXPECT_TRUE(sensor.IsBlobFinderEnabled());
    // Both thresholds are 0, so the finder ends up disabled although the last argument is true.
    sensor.SetBlobFinder(0, 0, 5, true);
    EXPECT_FALSE(sensor.IsBlobFinderEnabled());
}

TEST(NoCmos, BuiltInBlobFunction) {
    // "NONE" in capitals selects the built-in function here, and the name then reads back as
    // empty. The unbinning factor 8 becomes exponent 3, since 2^3 = 8.
    cam::NoCmos sensor{config_of({{"CMOS:BlobAlgo", "NONE"}, {"CMOS:Unbinning", "8"}})};
    EXPECT_EQ(sensor.getBlob(), "");
    EXPECT_EQ(sensor.getUpscalingExponent(), 3);
    // The codes go up to all 32 bits set, so a code beyond the 24-bit range also has to give an
    // answer.
    for (unsigned code : {0u, 0x3F000u, 0xFFFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(sensor.getBlobShift(code), 0) << code;
        EXPECT_EQ(sensor.getBlobR2(code), 0.5) << code;
        EXPECT_EQ(sensor.getZ(code, 0x123u), 0) << code;
        // The pair is position 0.0 and amplitude 1.0, the first two values of default_blob, the
        // same for every code.
        EXPECT_EQ(sensor.calcBlob(code), (std::pair<double, double>(0.0, 1.0))) << code;
    }
    sensor.setUpscaling(3);
    // A factor that is no power of two rounds down: 3 lies between 2 and 4 and gives exponent 1.
    EXPECT_EQ(sensor.getUpscalingExponent(), 1);
    sensor.setZScaleFactor(1000.0);
    // With equal amplitudes the scale has no influence: (1 / 1 - 1) * 1000 is still 0.
    EXPECT_EQ(sensor.getZ(1, 2), 0);
}

TEST(NoCmos, MissingBlobPluginFailsConstructionAndKeepsTheBoundOne) {
    try {
        // Only the spelling in capitals stands for the built-in function; "none" is taken as the
        // name of a library, and failing to load it makes the constructor throw.
        cam::NoCmos sensor{config_of({{"CMOS:BlobAlgo", "none"}})};
        ADD_FAILURE() << "a library named none was loaded";
    } catch (const error::NoLibrary& e) {
        EXPECT_EQ(e.code(), -96);
    }
    cam::NoCmos sensor{IConfiguration{}};
    // setBlob() takes even "NONE" as a library name, unlike the configuration entry. The failed
    // call must leave the earlier function bound, which the next two lines check.
    EXPECT_THROW(sensor.setBlob("NONE"), error::NoLibrary);
    EXPECT_EQ(sensor.getBlob(), "");
    EXPECT_EQ(sensor.calcBlob(5), (std::pair<double, double>(0.0, 1.0)));
}

// ------------------------------------------------------- blob table rules

TEST(BlobTable, UpscalingExponent) {
    // The exponent is that of the largest power of two not above the factor: 255 gives 7 because
    // 128 <= 255 < 256, and INT_MAX gives 30. Factors below 1 give 0.
    const struct {
        int factor, exponent;
    } cases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {8, 3}, {255, 7}, {INT_MAX, 30}, {0, 0}, {-8, 0}};
    for (const auto& c : cases) EXPECT_EQ(cam::upscaling_exponent(c.factor), c.exponent) << c.factor;
}

TEST(BlobTable, ShiftEntryRoundsHalfAwayFromZeroAndWraps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The entry is position * factor, rounded and then wrapped into a signed byte. 0.5 * 254 = 127
    // still fits, 0.5 * 256 = 128 becomes -128, and 0.5 * 258 = 129 becomes -127. A position that
    // is not finite, or a product far too large such as 1e301, gives 0.
    const struct {
        double position;
        int factor;
        int shift;
    } cases[] = {
        {0.5, 4, 2},  {-0.5, 4, -2},  {0.5, 1, 1},     {-0.5, 1, -1},    {0.49, 1, 0},     {-0.49, 1, 0},
        {0.25, 3, 1}, {-0.25, 3, -1}, {0.5, 254, 127}, {0.5, 256, -128}, {0.5, 258, -127}, {-0.5, 258, 127},
        {nan, 4, 0},  {inf, 4, 0},    {-inf, 1, 0},    {1e300, 10, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cam::blob_shift_entry(c.position, c.factor), c.shift) << c.position << " x " << c.factor;
}

// The value is (amplitude / reference - 1) * scale + 0.5, cut toward zero. For 30, 20 and 10 that
// is 0.5 * 10 + 0.5 = 5.5, hence 5. Results beyond the int range stop at INT_MAX or INT_MIN.
TEST(BlobTable, ZValue) {
    EXPECT_EQ(cam::blob_z(20.0, 20.0, 1000.0), 0);
    EXPECT_EQ(cam::blob_z(30.0, 20.0, 10.0), 5);  // 0.5 * 10 + 0.5 = 5.5
    EXPECT_EQ(cam::blob_z(10.0, 20.0, 10.0), -4); // -5 + 0.5 = -4.5, toward zero
    EXPECT_EQ(cam::blob_z(1e300, 1e-300, 1.0), INT_MAX);
    EXPECT_EQ(cam::blob_z(-1e300, 1e-300, 1.0), INT_MIN);
    // No reference amplitude to compare with.
    EXPECT_EQ(cam::blob_z(1.0, 0.0, 1.0), 0);
    EXPECT_EQ(cam::blob_z(-1.0, 0.0, 1.0), 0);
    EXPECT_EQ(cam::blob_z(0.0, 0.0, 1.0), 0);
    // A negative zero counts as no reference too, whatever the scale.
    EXPECT_EQ(cam::blob_z(1.0, -0.0, 1e300), 0);
}

TEST(BlobTable, DefaultFunction) {
    double out[3] = {7, 7, 7};
    // The function returns the array it was given, and the starting 7s show that all three
    // elements are written.
    EXPECT_EQ(cam::default_blob(out, 63, 0, 63, 1), out);
    EXPECT_THAT(out, ElementsAreArray({0.0, 1.0, 0.5}));
}

// ------------------------------------------------------- convolution mask

std::array<int, 64> kernel_of(const std::string& text, int8_t fill = 0) {
    cam::ConvolutionMask kernel;
    // The fill stands for what the kernel held before, so a test can tell cleared elements from
    // untouched ones.
    kernel.fill(fill);
    cam::parse_convolution_mask(text, kernel);
    std::array<int, 64> bytes;
    // Going through uint8_t shows the raw byte: a stored -127 appears as 0x81, the form used in
    // the expected tables.
    for (size_t i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(kernel[i]);
    return bytes;
}

// Builds the 64 expected bytes from the few that are not 0. The index is row * 8 + column, so 10
// is row 1, column 2.
std::array<int, 64> with(std::initializer_list<std::pair<int, int>> elements) {
    std::array<int, 64> bytes{};
    for (const auto& [index, value] : elements) bytes[static_cast<size_t>(index)] = value;
    return bytes;
}

TEST(ConvolutionMask, Texts) {
    // A negative element is stored as a sign bit plus its magnitude, not in two's complement: -1
    // is 0x81 and -2 is 0x82. In "-3 x3 -|--1 1-2" the text "1-2" is one element that reads as 1
    // and lands at index 9.
    const struct {
        const char* text;
        std::array<int, 64> bytes;
    } cases[] = {
        {"1 0 -1|2 0 -2|1 0 -1", with({{0, 1}, {2, 0x81}, {8, 2}, {10, 0x82}, {16, 1}, {18, 0x81}})},
        {"4 1", with({{1, 1}})},                       // 4 is out of range: element stays 0
        {"1  2\t\t3", with({{0, 1}, {1, 2}, {2, 3}})}, // blanks and tabs separate once
        {"1 1 1 1 1 1 1 1 3", with({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}})},
        {"|||||||1|2", with({{56, 1}})},                        // a ninth row is dropped
        {"-3 x3 -|--1 1-2", with({{0, 0x83}, {1, 3}, {9, 1}})}, // "x" skipped, "-" and "--1" read 0
        {"99999999999999999999 2", with({{1, 2}})},
        {"3|", with({{0, 3}})},
        {"|", with({})},
    };
    // The kernel starts full of 5s, so every 0 expected here also proves that a text that is not
    // empty clears the elements it does not name; "|" alone clears all 64.
    for (const auto& c : cases) EXPECT_EQ(kernel_of(c.text, 5), c.bytes) << '"' << c.text << '"';
}

// The empty text is the exception: it changes nothing, whereas "|" gives a kernel of zeros.
TEST(ConvolutionMask, EmptyTextKeepsTheKernel) {
    std::array<int, 64> fives;
    fives.fill(5);
    EXPECT_EQ(kernel_of("", 5), fives);
}

TEST(ConvolutionMask, RecordBlock) {
    zk_CmosSmootherParameters record{};
    // Set beforehand in the last element, which the two-row text below does not reach; the parse
    // has to clear it.
    record.smoother_pixel_mask2[7][7] = 1;
    cam::parse_convolution_mask("0 -2|0 1", record.smoother_pixel_mask2);
    EXPECT_EQ(record.smoother_pixel_mask2[0][1], 0x82);
    EXPECT_EQ(record.smoother_pixel_mask2[1][1], 1);
    EXPECT_EQ(record.smoother_pixel_mask2[7][7], 0);
}

} // namespace
