/*
 * Feeds small sets of key/value entries to the reader of the device parameters and checks which it
 * refuses, with what code, message and error class. A table of refused entries drives one
 * parameterised test; plain tests cover accepted edge values and what a refusal leaves in the
 * records. There the reading order matters: a value read before the refusal is stored, a later one
 * keeps its initial value. The last two groups call binning_to_shift and gpx_time_base directly.
 */
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "device/BinningShift.h"
#include "device/ParamsTestSupport.h"

namespace {

using params_test::Entries;
using params_test::Records;

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores; a minus sign is spelt out, as in RefClkDivMinusOne.
struct RefusalCase {
    const char* name;
    Entries entries;
    int code;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }


// Entries without device:det_type get "TDC" unless the case names one.
const RefusalCase kRefusals[] = {
    {"DeviceTypeAbsent", {{"device:det_type", ""}}, -7, "DLD[2135]: device type is not supported"},
    {"DeviceTypeUnknown", {{"device:det_type", "5DDLD"}}, -7, "DLD[2135]: device type is not supported"},
    {"SoftTimeBinningThree", {{"TDC:SoftTimeBinning", "3"}}, -41, "DLD[2441]: Cannot apply binning"},
    {"SoftTimeBinningZero", {{"TDC:SoftTimeBinning", "0"}}, -41, "DLD[2441]: Cannot apply binning"},
    {"SoftTimeBinningMinusOne", {{"TDC:SoftTimeBinning", "-1"}}, -41, "DLD[2441]: Cannot apply binning"},
    {"HardwareBinningX3", {{"DLD:HardwareBinningX", "3"}}, -41, "DLD[2553]: Cannot apply binning"},
    {"HardwareBinningY0", {{"DLD:HardwareBinningY", "0"}}, -41, "DLD[2553]: Cannot apply binning"},
    {"HardwareBinningTime6", {{"DLD:HardwareBinningTime", "6"}}, -41, "DLD[2553]: Cannot apply binning"},
    {"HardwareBinningTimeNegative", {{"DLD:HardwareBinningTime", "-4"}}, -41, "DLD[2553]: Cannot apply binning"},
    // Timing keys whose bin size would be infinite or not positive.
    {"HSDivZero", {{"TDC:HSDiv", "0"}}, -7, "ReadConfiguration[47]: TDC:HSDiv must not be 0"},
    {"RefClkDiv1020",
     {{"TDC:RefClkDiv", "1020"}},
     -7,
     "ReadConfiguration[49]: TDC:RefClkDiv must lie between 0 and 1019"},
    {"RefClkDivMinusOne",
     {{"TDC:RefClkDiv", "-1"}},
     -7,
     "ReadConfiguration[49]: TDC:RefClkDiv must lie between 0 and 1019"},
    {"MSetMinusOneInModeM",
     {{"TDC:GPX_Mode", "M"}, {"TDC:MSet", "-1"}},
     -7,
     "ReadConfiguration[51]: TDC:MSet must not be negative in GPX mode M"},
    {"MSetMinimumInModeM",
     {{"TDC:GPX_Mode", "M"}, {"TDC:MSet", "-2147483648"}},
     -7,
     "ReadConfiguration[51]: TDC:MSet must not be negative in GPX mode M"},
};

// Serves the table-driven test, which runs under Cases/ParamsRefusal. The plain TESTs named
// ParamsRefusal do not use this class.
class ParamsRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ParamsRefusal, RaisesItsCodeAndMessage) {
    const RefusalCase& c = GetParam();
    Records r;
    try {
        params_test::read_into(r, c.entries);
        // FAIL returns from the test body. An exception of a type unrelated to Exception misses
        // the catch, and GoogleTest reports it as a failure.
        FAIL() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamsRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The last values that still give a finite, positive bin size, and MSet
// outside mode M, where it has no part in the bin size.
TEST(ParamsRefusal, TimingKeysAtTheEdgeAreTaken) {
    const Entries accepted[] = {
        {{"TDC:HSDiv", "1"}},
        {{"TDC:HSDiv", "-1"}}, // the chip takes it as 4294967295
        {{"TDC:RefClkDiv", "1019"}},
        {{"TDC:GPX_Mode", "M"}, {"TDC:MSet", "0"}},
        {{"TDC:GPX_Mode", "R"}, {"TDC:MSet", "-1"}},
        {{"TDC:GPX_Mode", "I"}, {"TDC:MSet", "-1"}},
    };
    for (const Entries& entries : accepted) {
        Records r;
        // The key under test stands last in its row, so back() names it: the row with GPX mode R
        // prints TDC:MSet=-1, not the mode.
        EXPECT_NO_THROW(params_test::read_into(r, entries)) << entries.back().first << "=" << entries.back().second;
    }
}

TEST(ParamsRefusal, ErrorClasses) {
    Records r;
    EXPECT_THROW(params_test::read_into(r, {{"device:det_type", "none"}}), error::Parameter);
    // Six is even but no power of two (binary 110), so both binning keys refuse it.
    EXPECT_THROW(params_test::read_into(r, {{"TDC:SoftTimeBinning", "6"}}), error::BinningSet);
    EXPECT_THROW(params_test::read_into(r, {{"DLD:HardwareBinningX", "6"}}), error::BinningSet);
}

// A refusal keeps what was read before it and leaves the rest untouched.
TEST(ParamsRefusal, DeviceTypeRefusedAfterDebugLevelAndSerial) {
    Records r;
    ::testing::internal::CaptureStdout();
    // No entry names a device type here, so the read stops at the type, before it reaches
    // TDC:HSDiv.
    EXPECT_THROW(params_test::read_into(r, {{"control:DebugLevel", "1"}, {"device:sn", "A1"}, {"TDC:HSDiv", "99"}},
                                        false),
                 error::Parameter);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.settings.debug_level, 1);
    EXPECT_EQ(r.settings.device_serial, "A1");
    // Still the value from before the read, not the 99 of the entries.
    EXPECT_EQ(r.tdc.hs_div, 180u);
}

TEST(ParamsRefusal, SoftBinningRefusedBeforeTheHardwareRecord) {
    Records r;
    // GpxCount follows SoftTimeBinning in the entries and is stored all the same: the reader's own
    // order decides, not that of the entries.
    EXPECT_THROW(params_test::read_into(r, {{"TDC:SoftTimeBinning", "5"},
                                            {"TDC:GpxCount", "3"},
                                            {"DLD:HardwareBinningX", "4"},
                                            {"CMOS:CmosType", "IMX174"}}),
                 error::BinningSet);
    EXPECT_EQ(r.tdc.gpx_count, 3u);
    EXPECT_EQ(r.tdc.channel_masks.size(), 3u);
    EXPECT_EQ(r.tdc.soft_time_binning_exp, 0);
    EXPECT_EQ(r.dld.binning.x, 0u);
    EXPECT_EQ(r.dev.cmos_type, device::kCmosTypeNone);
}

TEST(ParamsRefusal, HardwareBinningRefusedLeavesTheRecordAsRead) {
    Records r;
    EXPECT_THROW(params_test::read_into(r, {{"DLD:HardwareBinningX", "4"},
                                            {"DLD:HardwareBinningY", "5"},
                                            {"DLD:HardwareBinningTime", "8"},
                                            {"DLD:HardwareRoiSizeX", "7"}}),
                 error::BinningSet);
    // Only the 5 is no power of two, yet all three factors are stored as given, because the check
    // comes after the whole group is read.
    EXPECT_EQ(r.dld.binning.x, 4u);
    EXPECT_EQ(r.dld.binning.y, 5u);
    EXPECT_EQ(r.dld.binning.t, 8u);
    EXPECT_EQ(r.dld.roi.x_size, 0); // not read yet
}

// ------------------------------------------------------ binning shifts

TEST(BinningShift, PowersOfTwoOnly) {
    struct Case {
        zk3du_t binning;
        bool ok;
        zk3du_t shifts;
    };
    // A shift is the exponent of its factor: 256 is 2^8 and gives 8. One factor that is zero or no
    // power of two refuses all three.
    const Case cases[] = {
        {{4, 1, 256}, true, {2, 0, 8}},
        {{1, 1, 1}, true, {0, 0, 0}},
        {{0x80000000u, 2, uint64_t{1} << 63}, true, {31, 1, 63}},
        {{3, 1, 1}, false, {}},
        {{1, 1, 0}, false, {}},
        {{0, 1, 1}, false, {}},
        {{1, 6, 1}, false, {}},
        {{1, 1, ~uint64_t{0}}, false, {}},
    };
    for (const Case& c : cases) {
        // 77 is the result of no case, so it shows that a refusal leaves the output untouched.
        zk3du_t out{77, 77, 77};
        EXPECT_EQ(device::binning_to_shift(c.binning, out), c.ok)
            << c.binning.x << " " << c.binning.y << " " << c.binning.t;
        const zk3du_t expected = c.ok ? c.shifts : zk3du_t{77, 77, 77};
        EXPECT_EQ(out.x, expected.x);
        EXPECT_EQ(out.y, expected.y);
        EXPECT_EQ(out.t, expected.t);
    }
}

// ------------------------------------------------------------ time base

TEST(GpxTimeBase, ByModeAndDividers) {
    // The base is hs_div x 55296 divided by 2^divider, then doubled in mode G and tripled in mode
    // R. For 180 and 7 that is 9953280 / 128 = 77760.
    EXPECT_EQ(device::gpx_time_base(180, 7, device::kGpxModeI), 77760u);
    EXPECT_EQ(device::gpx_time_base(180, 7, device::kGpxModeM), 77760u);
    EXPECT_EQ(device::gpx_time_base(180, 7, device::kGpxModeR), 3u * 77760u);
    EXPECT_EQ(device::gpx_time_base(180, 7, device::kGpxModeG), 2u * 77760u);
    EXPECT_EQ(device::gpx_time_base(180, 0, device::kGpxModeI), 180u * 55296u);
    EXPECT_EQ(device::gpx_time_base(171, 7, device::kGpxModeI), 171u * 55296u / 128u);
    // No 32-bit overflow and no shift of 64 or more.
    EXPECT_EQ(device::gpx_time_base(0xFFFFFFFFu, 0, device::kGpxModeR), uint64_t{0xFFFFFFFFu} * 55296u * 3u);
    // 9953280 is below 2^24, so a shift of 63 leaves 0. From 64 on, C++ does not define the shift
    // of a 64-bit value, so the function must give the 0 without shifting.
    EXPECT_EQ(device::gpx_time_base(180, 63, device::kGpxModeI), 0u);
    EXPECT_EQ(device::gpx_time_base(180, 64, device::kGpxModeI), 0u);
    EXPECT_EQ(device::gpx_time_base(180, 0xFFFFFFFFu, device::kGpxModeR), 0u);
}

} // namespace
