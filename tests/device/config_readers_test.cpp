// Detector settings read from the configuration: the I2C bus with its
// modules and resistors, the DLD windows, and the sensor programming.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "device/RecordingSensor.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "config/IConfiguration.h"
#include "config/TypedConfiguration.h"
#include "device/DetectorConfigReaders.h"
#include "device/SensorProgramming.h"

// Found by argument lookup, beside the records.
namespace device {
// Compares all four fields, so the list matchers below also notice a wrong default in a field that
// the test did not configure.
static bool operator==(const ResistorEntry& a, const ResistorEntry& b) {
    return a.kind == b.kind && a.address == b.address && a.value0 == b.value0 && a.value1 == b.value1;
}

// Lets a failed list comparison print the fields in the order of the braces used in the
// expectations.
static std::ostream& operator<<(std::ostream& out, const ResistorEntry& e) {
    return out << "{" << e.kind << ", " << e.address << ", " << e.value0 << ", " << e.value1 << "}";
}
} // namespace device

// Beside the type, where the test framework's printer looks for it.
namespace vocabulary {
static std::ostream& operator<<(std::ostream& out, const DldWindow& w) {
    return out << "{" << w.time_dif1_min << ", " << w.time_dif1_max << ", " << w.time_dif2_min << ", "
               << w.time_dif2_max << ", " << w.sum_dif_min << ", " << w.sum_dif_max << ", " << w.timeout << "}";
}
} // namespace vocabulary

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Starts from an empty configuration and lays the entries over it, so a key the test leaves out is
// really absent and the reader's default shows.
IConfiguration config_of(const ConfigMap& entries) {
    IConfiguration config;
    config.apply_overrides(entries);
    return config;
}

// Builds the plain and the typed view from the same entries, since the reader takes both. The
// settings start from their own defaults, so a field the reader leaves alone shows its initial
// value.
device::I2cSettings read_i2c(const ConfigMap& entries, int burst_value = 0) {
    const IConfiguration config = config_of(entries);
    const auto typed = config::make_typed_config(config);
    device::I2cSettings settings;
    // Found through the device namespace of its settings argument, which is why the call needs no
    // qualifier.
    read_i2c_config(settings, config, *typed, burst_value);
    return settings;
}

// -------------------------------------------------------------------- I2C

TEST(I2cConfig, WithoutI2cNothingElseIsTaken) {
    // The other keys hold valid values that differ from the defaults, so any of them taken in
    // spite of the "N" would show in the checks below.
    const device::I2cSettings s = read_i2c({{"I2C:I2C", "N"},
                                            {"I2C:clock_divider", "10"},
                                            {"I2C:DividerModuleAddress", "5"},
                                            {"I2C:StartStopRuleModuleAddress", "6"},
                                            {"I2C:ResCount", "2"}});
    EXPECT_FALSE(s.present);
    EXPECT_EQ(s.clock_divider, 95);
    EXPECT_FALSE(s.divider_module_present);
    EXPECT_FALSE(s.start_stop_rule_module_present);
    // 128 is the first value past the 7-bit range 0 to 127, so it cannot be mistaken for a usable
    // module address.
    EXPECT_EQ(s.start_stop_rule_module_address, 128);
    EXPECT_EQ(s.resistor_count, 0u);
    EXPECT_TRUE(s.resistors.empty());
}

TEST(I2cConfig, ClockDividerComesFromTheTypedView) {
    // Without the key the divider is 95, the same value that remains when the bus is switched off.
    EXPECT_EQ(read_i2c({{"I2C:I2C", "Y"}}).clock_divider, 95);
    EXPECT_EQ(read_i2c({{"I2C:I2C", "Y"}, {"I2C:clock_divider", "200"}}).clock_divider, 200);
}

TEST(I2cConfig, ModulesArePresentOnlyAtSevenBitAddresses) {
    const struct {
        const char* address;
        bool present;
        int factor;
    } dividers[] = {{nullptr, false, 16}, {"-1", false, 16}, {"0", true, 8}, {"127", true, 8}, {"128", false, 16}};
    // The cases sit on both sides of the limits: 0 and 127 are accepted, -1 and 128 are not. The
    // factor 8 is configured in every case, but it is taken only with a present module; otherwise
    // 16 stays.
    for (const auto& d : dividers) {
        ConfigMap entries = {{"I2C:I2C", "1"}, {"I2C:DividerFactor", "8"}};
        // A null address leaves the key out altogether, which is a different case from a key with
        // an invalid number.
        if (d.address) entries["I2C:DividerModuleAddress"] = d.address;
        const device::I2cSettings s = read_i2c(entries);
        EXPECT_EQ(s.divider_module_present, d.present) << (d.address ? d.address : "absent");
        EXPECT_EQ(s.divider_factor, d.factor) << (d.address ? d.address : "absent");
    }
    // With the module present but no factor key, the factor falls back to 16.
    const device::I2cSettings present = read_i2c({{"I2C:I2C", "1"}, {"I2C:DividerModuleAddress", "3"}});
    EXPECT_EQ(present.divider_module_address, 3);
    EXPECT_EQ(present.divider_factor, 16);

    const device::I2cSettings rule = read_i2c({{"I2C:I2C", "1"}, {"I2C:StartStopRuleModuleAddress", "44"}});
    EXPECT_TRUE(rule.start_stop_rule_module_present);
    EXPECT_EQ(rule.start_stop_rule_module_address, 44);
    // A negative address is not stored: the field keeps 128, unlike a resistor entry, which keeps
    // an address outside the range.
    const device::I2cSettings no_rule = read_i2c({{"I2C:I2C", "1"}, {"I2C:StartStopRuleModuleAddress", "-3"}});
    EXPECT_FALSE(no_rule.start_stop_rule_module_present);
    EXPECT_EQ(no_rule.start_stop_rule_module_address, 128);
}

TEST(I2cConfig, ResistorList) {
    const device::I2cSettings s = read_i2c({{"I2C:I2C", "1"},
                                            {"I2C:ResCount", "4"},
                                            {"I2C:Res0Address", "40"},
                                            {"I2C:Res0Type", "DS1805"},
                                            {"I2C:Res0Value0", "17"},
                                            {"I2C:Res0Value1", "18"},
                                            // Beyond 7 bits: only the address is kept.
                                            {"I2C:Res1Address", "200"},
                                            {"I2C:Res1Type", "DS1805"},
                                            {"I2C:Res1Value0", "5"},
                                            // Lower case is not a known type: the kind stays.
                                            {"I2C:Res2Address", "41"},
                                            {"I2C:Res2Type", "ds1805"},
                                            {"I2C:Res2Value0", "7"}});
    // The count decides the length of the list, not the keys found: entry 3 has no keys and still
    // appears, with address 0 and values -1. Entry 1 shows 0 and not -1, because its values are
    // not read at all once the address is out of range. Entry 2 has a first value of 7 and no
    // second key, hence -1.
    EXPECT_EQ(s.resistor_count, 4u);
    EXPECT_THAT(s.resistors, ElementsAre(device::ResistorEntry{1, 40, 17, 18}, device::ResistorEntry{0, 200, 0, 0},
                                         device::ResistorEntry{0, 41, 7, -1}, device::ResistorEntry{0, 0, -1, -1}));
}

// Six entries get both plain and burst values in separate number ranges, so each result tells
// which key it came from: 50 and up from the burst key, 100 and 200 and up from the plain keys.
TEST(I2cConfig, BurstValueSelectsTheFirstFourEntriesBurstKey) {
    ConfigMap entries = {{"I2C:I2C", "1"}, {"I2C:ResCount", "6"}};
    for (int i = 0; i < 6; ++i) {
        const std::string key = "I2C:Res" + std::to_string(i);
        entries[key + "Address"] = std::to_string(40 + i);
        entries[key + "Type"] = "DS1805";
        entries[key + "Value0"] = std::to_string(100 + i);
        entries[key + "Value1"] = std::to_string(200 + i);
        entries[key + "Burst2"] = std::to_string(50 + i);
    }
    // Burst value 2 selects the keys ending in "Burst2". Entries 0 to 3 take their first value
    // from there and set the second to 0; entries 4 and 5 ignore their burst keys and keep 104,
    // 204 and 105, 205.
    const device::I2cSettings s = read_i2c(entries, 2);
    EXPECT_THAT(s.resistors,
                ElementsAre(device::ResistorEntry{1, 40, 50, 0}, device::ResistorEntry{1, 41, 51, 0},
                            device::ResistorEntry{1, 42, 52, 0}, device::ResistorEntry{1, 43, 53, 0},
                            device::ResistorEntry{1, 44, 104, 204}, device::ResistorEntry{1, 45, 105, 205}));
    // A burst value below 1 reads the plain values everywhere.
    EXPECT_EQ(read_i2c(entries, 0).resistors[0], (device::ResistorEntry{1, 40, 100, 200}));
}

TEST(I2cConfig, ResistorCountOutsideItsRangeIsLimited) {
    // A negative count must become 0 before it reaches the unsigned field, where -1 would turn
    // into a huge number.
    const device::I2cSettings negative = read_i2c({{"I2C:I2C", "1"}, {"I2C:ResCount", "-1"}});
    EXPECT_EQ(negative.resistor_count, 0u);
    EXPECT_TRUE(negative.resistors.empty());
    // The limit has to apply before the list is sized, or a count of 2147483647 would ask for that
    // many entries. The value is written in hexadecimal, which the reader accepts too.
    const device::I2cSettings huge = read_i2c({{"I2C:I2C", "1"}, {"I2C:ResCount", "0x7fffffff"}});
    EXPECT_EQ(huge.resistor_count, static_cast<unsigned>(device::kMaxResistorEntries));
    EXPECT_EQ(huge.resistors.size(), static_cast<size_t>(device::kMaxResistorEntries));
}

// ------------------------------------------------------------ DLD windows

TEST(DldWindows, DefaultsReplaceEveryValue) {
    // Starts from values that match no default, so a field the reader failed to write would be
    // noticed.
    vocabulary::DldWindow window{1, 2, 3, 4, 5, 6, 7};
    device::read_dld_windows(window, IConfiguration{}, "DLD:", false);
    EXPECT_EQ(window, (vocabulary::DldWindow{-4096, 4095, -4096, 4095, -256, 255, 0}));
}

// The prefix is joined directly to the key name, so it carries its own separator: "DLD:" for the
// common window, "4QDLD:Q3_" for one quadrant. The extra DLD key must not leak into the quadrant's
// window.
TEST(DldWindows, KeysUnderThePrefix) {
    const IConfiguration config = config_of({{"4QDLD:Q3_TimeDif1Min", "-10"},
                                             {"4QDLD:Q3_TimeDif1Max", "11"},
                                             {"4QDLD:Q3_TimeDif2Min", "-12"},
                                             {"4QDLD:Q3_TimeDif2Max", "13"},
                                             {"4QDLD:Q3_SumDifMin", "-14"},
                                             {"4QDLD:Q3_SumDifMax", "15"},
                                             {"4QDLD:Q3_Timeout", "16"},
                                             {"DLD:TimeDif1Min", "-99"}});
    vocabulary::DldWindow window;
    device::read_dld_windows(window, config, "4QDLD:Q3_", false);
    EXPECT_EQ(window, (vocabulary::DldWindow{-10, 11, -12, 13, -14, 15, 16}));
}

// With the last argument true the window is updated in place: absent keys leave the current
// values, not the defaults.
TEST(DldWindows, KeepAbsentChangesOnlyPresentKeys) {
    vocabulary::DldWindow window{1, 2, 3, 4, 5, 6, 7};
    device::read_dld_windows(window, config_of({{"DLD:SumDifMax", "300"}}), "DLD:", true);
    EXPECT_EQ(window, (vocabulary::DldWindow{1, 2, 3, 4, 5, 300, 7}));
    // Continues with the window from the first step, so the 300 must survive. A timeout of "0"
    // counts as present and replaces the 7, although 0 is also the default.
    device::read_dld_windows(window, config_of({{"DLD:Timeout", "0"}, {"DLD:TimeDif1Min", "-1"}}), "DLD:", true);
    EXPECT_EQ(window, (vocabulary::DldWindow{-1, 2, 3, 4, 5, 300, 0}));
}

TEST(DldWindows, Scaling) {
    vocabulary::DldWindow window{-4096, 4095, -4096, 4095, -256, 255, 7};
    // The factor is 2/3 and the division truncates toward zero: -4096 * 2 / 3 = -2730.67 becomes
    // -2730, and -256 * 2 / 3 = -170.67 becomes -170. The timeout is not a window limit and stays
    // 7.
    device::scale_dld_window(window, 2, 3);
    EXPECT_EQ(window, (vocabulary::DldWindow{-2730, 2730, -2730, 2730, -170, 170, 7}));

    // At 3/2 the two extremes leave the int range and are held at its ends, while the small values
    // show truncation on both sides: 1.5 becomes 1, -1.5 becomes -1 and 4.5 becomes 4.
    vocabulary::DldWindow extreme{INT_MAX, INT_MIN, 1, -1, 0, 3, 9};
    device::scale_dld_window(extreme, 3, 2); // no overflow: limited to the int range
    EXPECT_EQ(extreme, (vocabulary::DldWindow{INT_MAX, INT_MIN, 1, -1, 0, 4, 9}));

    vocabulary::DldWindow unchanged{1, 2, 3, 4, 5, 6, 7};
    // A zero divisor leaves the window as it is instead of dividing.
    device::scale_dld_window(unchanged, 2, 0);
    EXPECT_EQ(unchanged, (vocabulary::DldWindow{1, 2, 3, 4, 5, 6, 7}));
}

// ------------------------------------------------------ sensor programming

TEST(SensorProgramming, DefaultsInOrder) {
    RecordingSensor sensor;
    // The order of calls is part of the check: registers are read first and written back last,
    // with all settings between. Without a convolution mask, smoothers 2 and 3 are not touched.
    device::program_sensor(sensor, IConfiguration{});
    EXPECT_THAT(sensor.calls,
                ElementsAre("ReadRegisters()", "SetExposureTime_us(1000,0,0)", "SetFrameCount(1)", "SetAnalogGain(1)",
                            "SetDigitalGain(1.000000)", "SetBlackOffset(0)", "SetBlackCalOffset(600)",
                            "SetConvGain(0)", "SetSmoother(0,0x1,0)", "SetSmoother(1,0x1,0)",
                            "SetWhitePixelMin(20,0)", "SetBlobFinder(0,0)", "WriteRegisters()"));
}

TEST(SensorProgramming, ConfiguredValuesAndConvolutionMask) {
    RecordingSensor sensor;
    // Smoother 1 is set twice. The convolution mask comes after the pixel masks and replaces 0x70,
    // but keeps the configured shift of 3.
    device::program_sensor(sensor, config_of({{"CMOS:SingleSlope_us", "250"},
                                              {"CMOS:DualSlope_us", "20"},
                                              {"CMOS:TripleSlope_us", "3"},
                                              {"CMOS:FrameCount", "9"},
                                              {"CMOS:AnalogGain", "40"},
                                              {"CMOS:DigitalGain", "2.5"},
                                              {"CMOS:BlackOffset", "8"},
                                              {"CMOS:BlackCalOffset", "100"},
                                              {"CMOS:ConversionGain", "1"},
                                              {"CMOS:SmootherPixelMask", "0x4000000000000001"},
                                              {"CMOS:SmootherShift", "2"},
                                              {"CMOS:SmootherPixelMask2", "0x70"},
                                              {"CMOS:SmootherShift2", "3"},
                                              {"CMOS:ConvolutionMask", "1 0 -1|2 0 -2"},
                                              {"CMOS:WhitePixelMin", "30"},
                                              {"CMOS:WhitePixelRelax", "4"},
                                              {"CMOS:BlobDifMinTop", "5"},
                                              {"CMOS:BlobDifMinBottom", "6"}}));
    // Kernel {1, 0, -1 | 2, 0, -2}: elements 0, 2, 8, 10 non-zero; 2 and 10
    // negative; 8 and 10 have magnitude 2.
    EXPECT_THAT(sensor.calls, ElementsAre("ReadRegisters()", "SetExposureTime_us(250,20,3)", "SetFrameCount(9)",
                                          "SetAnalogGain(40)", "SetDigitalGain(2.500000)", "SetBlackOffset(8)",
                                          "SetBlackCalOffset(100)", "SetConvGain(1)",
                                          "SetSmoother(0,0x4000000000000001,2)", "SetSmoother(1,0x70,3)",
                                          "SetSmoother(1,0x5,3)", "SetSmoother(2,0x404,0)", "SetSmoother(3,0x500,0)",
                                          "SetWhitePixelMin(30,4)", "SetBlobFinder(5,6)", "WriteRegisters()"));
}

TEST(SensorProgramming, ConversionGainOnlyForOne) {
    for (const char* value : {"2", "-1", "yes"}) {
        RecordingSensor sensor;
        device::program_sensor(sensor, config_of({{"CMOS:ConversionGain", value}}));
        // Call 7 is the conversion gain in the fixed call order, counted from the register read at
        // 0. Numbers other than 1 and text that is no number all end as 0.
        EXPECT_EQ(sensor.calls[7], "SetConvGain(0)") << value;
    }
}

// Each kernel byte is split over three smoother masks, with element n as bit n: bit 0 of the byte
// goes to smoother 1, the sign bit to smoother 2 and bit 1 to smoother 3.
TEST(SensorProgramming, ConvolutionMaskBits) {
    cam::ConvolutionMask mask{};
    // As a plain -1 this byte has bit 1 set too, so element 9 appears in all three masks. Element
    // 63, with 0x81, has just the sign and bit 0 and is absent from smoother 3, where elements 9
    // and 2 give 0x200 + 0x4 = 0x204.
    mask[9] = -1; // all bits set
    mask[2] = 2;
    mask[63] = static_cast<int8_t>(0x81);
    RecordingSensor sensor;
    device::apply_convolution_mask(sensor, mask, 4);
    EXPECT_THAT(sensor.calls, ElementsAre("SetSmoother(1,0x8000000000000200,4)",
                                          "SetSmoother(2,0x8000000000000200,0)", "SetSmoother(3,0x204,0)"));
}

// Gives the fields distinct values where it can, so that a swapped field changes the recorded
// calls. The shutter mode is left to the caller, since it decides whether the record is applied.
zk_CmosSmootherParameters cmos_record(int shutter_mode) {
    zk_CmosSmootherParameters p{};
    p.shutter_mode = shutter_mode;
    p.single_slope_us = 100;
    p.dual_slope_us = 10;
    p.triple_slope_us = 1;
    p.frame_count = 3;
    p.analog_gain = 7;
    p.digital_gain = 1.5;
    p.black_offset = 9;
    p.black_cal_offset = 600;
    p.smoother_shift = 2;
    // Row and column become bit row * 8 + column: [0][0] is bit 0 and [7][7] is bit 63, together
    // 0x8000000000000001. In the second mask [0][1] and [1][0] are bits 1 and 8, which gives
    // 0x102.
    p.smoother_pixel_mask[0][0] = 1;
    p.smoother_pixel_mask[7][7] = 1;
    p.smoother_shift2 = 1;
    p.smoother_pixel_mask2[0][1] = 1;
    p.smoother_pixel_mask2[1][0] = 0x81; // a kernel element counts as set
    p.white_pixel_min = 200;
    return p;
}

TEST(CmosBlobConfig, CameraParameterRecord) {
    RecordingSensor sensor;
    // Unlike programming from the configuration, this path neither reads nor writes the registers
    // as a block, and it sets the shutter mode first.
    device::apply_cmos_params(&sensor, cmos_record(2));
    EXPECT_THAT(sensor.calls, ElementsAre("SetShutterMode(9)", "SetExposureTime_us(100,10,1)", "SetFrameCount(3)",
                                          "SetAnalogGain(7)", "SetBlackOffset(9)", "SetWhitePixelMin(200)",
                                          "SetSmoother(0,0x8000000000000001,2)", "SetSmoother(1,0x102,1)",
                                          "SetDigitalGain(1.500000)", "SetBlackCalOffset(600)"));
}

TEST(CmosBlobConfig, ShutterModes) {
    // Indexed by the record's mode, holding the code passed to the sensor. The two differ from
    // mode 2 on: mode 2 becomes 9, mode 3 becomes 2 and mode 5 becomes 3.
    const int codes[] = {0, 1, 9, 2, 10, 3};
    for (int mode = 0; mode < 6; ++mode) {
        RecordingSensor sensor;
        device::apply_cmos_params(&sensor, cmos_record(mode));
        EXPECT_EQ(sensor.calls.front(), "SetShutterMode(" + std::to_string(codes[mode]) + ")");
    }
}

class UnknownShutterMode : public ::testing::Test {
protected:
    // In this style the child process starts the test program afresh instead of continuing from a
    // bare fork, which matters when other threads may be running.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs in the child process of a death test, where a failed expectation would not reach the
// parent. The result therefore travels as the exit code: 0 if the sensor received no call, 3
// otherwise.
[[noreturn]] void apply_unknown_shutter_mode_and_exit(int mode) {
    log1_levels(Log1::kError);
    RecordingSensor sensor;
    device::apply_cmos_params(&sensor, cmos_record(mode));
    // Marks the end of the log output, so the expected text can demand that nothing follows the
    // message.
    std::fputs("<<end>>", stderr);
    std::exit(sensor.calls.empty() ? 0 : 3);
}

TEST_F(UnknownShutterMode, IsLoggedAndNothingIsApplied) {
    // The values just outside the accepted modes 0 to 5.
    for (int mode : {6, -1}) {
        EXPECT_EXIT(apply_unknown_shutter_mode_and_exit(mode), ::testing::ExitedWithCode(0),
                    ::testing::HasSubstr("(EE): Unsupported shutter mode, not applicable, ignoring<<end>>"));
    }
}

[[noreturn]] void apply_record_the_sensor_refuses_and_exit() {
    log1_levels(Log1::kError);
    RecordingSensor sensor;
    // The recording sensor still notes a refused call, so the total of 10 calls covers the two
    // refused ones as well.
    sensor.refused = {"SetShutterMode", "SetFrameCount"};
    device::apply_cmos_params(&sensor, cmos_record(1));
    std::fputs("<<end>>", stderr);
    // The rest of the record is still applied.
    std::exit(sensor.calls.size() == 10 ? 0 : 3);
}

using RefusedCameraSettings = UnknownShutterMode;

TEST_F(RefusedCameraSettings, settings_the_sensor_refuses_are_logged_as_errors) {
    // Both refusals must be logged, in call order and with nothing between them. The marker right
    // after the second line shows that the other eight settings caused no error.
    EXPECT_EXIT(apply_record_the_sensor_refuses_and_exit(), ::testing::ExitedWithCode(0),
                ::testing::HasSubstr("(EE): SetShutterMode: camera setting refused by the sensor (-95)\n"
                                     "(EE): SetFrameCount: camera setting refused by the sensor (-95)\n<<end>>"));
}

TEST(CmosBlobConfig, BlobParametersAndExposure) {
    RecordingSensor sensor;
    device::apply_blob_params(&sensor, zk_BlobParameters{4, 12, 13, 0.25});
    device::apply_exposure(&sensor, 5000, 20);
    // Both values exceed the int range and are limited to 2147483647; a plain conversion would
    // make them negative.
    device::apply_exposure(&sensor, 0x80000000u, 0xFFFFFFFFu);
    EXPECT_THAT(sensor.calls, ElementsAre("SetBlobFinder(12,13)", "setUpscaling(4)", "setZScaleFactor(0.250000)",
                                          "SetExposureTime_us(5000,0,0)", "SetFrameCount(20)",
                                          "SetExposureTime_us(2147483647,0,0)", "SetFrameCount(2147483647)"));
}

TEST(CmosBlobConfig, WithoutSensorNotSupported) {
    // Holds the calls as functions, so that each one runs inside the try block below and not while
    // the table is built.
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[] { device::apply_cmos_params(nullptr, cmos_record(0)); },
         "DLD[4392]: Not supported in given configuration"},
        {[] { device::apply_blob_params(nullptr, zk_BlobParameters{}); },
         "DLD[4437]: Not supported in given configuration"},
        {[] { device::apply_exposure(nullptr, 1, 1); }, "DLD[4447]: Not supported in given configuration"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception: " << c.message;
        } catch (const error::NotSupported& e) {
            EXPECT_EQ(e.code(), -9001);
            // Compares the whole text, because the number in brackets is what tells the three
            // refusals apart.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
