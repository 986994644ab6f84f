// Check messages of the typed view ("Configuration check: <key> is
// undefined"), printed at debug-1 level for absent and unconvertible keys.
//
// The log level is fixed by the first use of the level table in a process,
// so each case runs in a freshly started child (threadsafe death-test style
// re-executes the test program) that sets its level before anything logs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/Log1.h"
#include "config/IniFileConfiguration.h"
#include "config_test_files.h"
#include "typed_config_test_support.h"

namespace {

const char kBegin[] = "<<view>>";
const char kEnd[] = "<</view>>";

using StoreMaker = std::function<IConfiguration()>;

// Sets the child's log level, then builds the store and the view with the
// child's standard error bracketed by markers, then ends the child.
[[noreturn]] void build_view_and_exit(int level, const StoreMaker& make_store) {
    log1_levels(level);
    if (&log1_levels().current() != &log1_levels().at(level)) {
        std::fputs("log level table was already in use\n", stderr);
        std::exit(2);
    }
    const IConfiguration store = make_store();
    std::fputs(kBegin, stderr);
    const auto view = config::make_typed_config(store);
    std::fputs(kEnd, stderr);
    std::fflush(stderr);
    std::exit(0);
}

// What the child wrote between the markers.
std::string view_output(const std::string& child_stderr) {
    const auto begin = child_stderr.find(kBegin);
    const auto end = child_stderr.find(kEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return "<no markers in: " + child_stderr + ">";
    return child_stderr.substr(begin + sizeof kBegin - 1, end - begin - (sizeof kBegin - 1));
}

std::string messages_for(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += "(D1): Configuration check: " + name + " is undefined\n";
    return text;
}

std::vector<std::string> all_keys_of_empty_configuration() {
    std::vector<std::string> names = {"TDC:Ext_Gpx_Start", "TDC:StartCounter", "TDC:ReferenceMeasurement",
                                      "TDC:GPX_Mode",      "TDC:GpxCount",     "TDC:SubdeviceMask",
                                      "TDC:TTL_Inputs",    "TDC:ChronoStack",  "TDC:ChronoDepth",
                                      "TDC:Data_Flow_Off", "TDC:firmware",     "TDC:SimulationDataFile",
                                      "TDC:BulkDataFile"};
    names.insert(names.end(), 8, "Read Write Values");
    const char* rest[] = {
        "TDC:QuietMode", "TDC:ResolutionAdjust", "TDC:RD_Format", "TDC:R_Adj0", "TDC:R_Adj1", "TDC:R_Adj2",
        "TDC:R_Adj3", "TDC:R_Adj4", "TDC:R_Adj5", "TDC:R_Adj6", "TDC:R_Adj7", "TDC:StartOff1", "TDC:RefClkDiv",
        "TDC:HSDiv", "TDC:MSet", "TDC:MChMask", "TDC:AluTimeout", "TDC:RstTimeout", "TDC:StartTimer",
        "TDC:ExtendedTimeRange", "TDC:Measurement_to_Start_Sync", "TDC:SeparationNumber_I", "TDC:SeparationNumber_G",
        "TDC:SeparationNumber_R", "TDC:SeparationTimer", "TDC:StartPeriod", "TDC:StartStopRule", "TDC:BurstValue",
        "TDC:BurstShift", "TDC:BurstMaxPeriod", "TDC:chmask", "TDC:CommonShift", "TDC:SoftTimeBinning",
        "TDC:Start_Falling_Edge", "TDC:Start_Divider", "TDC:Modulo", "TDC:NewSigns", "TDC:nBytes", "TDC:TimeTag",
        "TDC:Milliseconds_to_flow", "TDC:Statistics_to_flow", "TDC:Stop_Rising_Edge_Mask",
        "TDC:Stop_Falling_Edge_Mask", "TDC:SubdevToChannelStride",
        // device
        "device:package_sn", "device:sn", "device:det_type", "device:dev_count", "device:dev_class",
        "device:eeprom_conf",
        // control
        "control:ext_trigger", "control:iterations", "control:counter_read", "control:DebugLevel",
        "control:Simulation", "control:SaveBulk", "control:dpType", "control::Log1Level", "control:keep_open",
        // DLD
        "DLD:SD_Format", "DLD:TimeDif1Min", "DLD:TimeDif1Max", "DLD:TimeDif2Min", "DLD:TimeDif2Max", "DLD:SumDifMin",
        "DLD:SumDifMax", "DLD:ShiftX", "DLD:ShiftY", "DLD:pix_size_x", "DLD:pix_size_y", "DLD:det_size_x",
        "DLD:det_size_y", "DLD:det_size_t", "DLD:HardwareBinningX", "DLD:HardwareBinningY", "DLD:HardwareBinningTime",
        "DLD:x4DLD", "DLD:RawdataModeFallingEdgeWorkaround", "DLD:AutoAdaptRmodeToGmode", "DLD:MultiHitDepth",
        "DLD:Timeout", "DLD:HardwareModulo", "DLD:HardwareRoiOffsetX", "DLD:HardwareRoiOffsetY",
        "DLD:HardwareRoiOffsetTime", "DLD:HardwareRoiSizeX", "DLD:HardwareRoiSizeY", "DLD:HardwareRoiSizeTime",
        "DLD:TDCChannelForX1", "DLD:TDCChannelForX2", "DLD:TDCChannelForY1", "DLD:TDCChannelForY2",
        "DLD:RawdataModeStartctrTolerance", "DLD:HardwareBinningOld",
        // small sections
        "DCA:SingleDelay", "DCA:MaxDelay", "FLIM:FrameTriggerEdge", "FLIM:LineTriggerEdge", "FLIM:PixelTriggerEdge",
        "FLIM:PixelTriggerMode", "FLIM:XY_Swap", "FLIM:BothWayScan", "I2C:clock_divider", "I2C:HVModuleAddress",
        "histograms:time_modulo", "histograms:time_offset"};
    names.insert(names.end(), std::begin(rest), std::end(rest));
    return names;
}

class TypedConfigMessages : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Every absent key is reported once, in reading order; the optional keys
// (numbered families, stretch record, StretchOld, CMOS type) are not.
TEST_F(TypedConfigMessages, EmptyConfigurationReportsEveryMandatoryKeyInOrder) {
    const std::string expected = messages_for(all_keys_of_empty_configuration());
    EXPECT_EXIT(build_view_and_exit(Log1::kDebug1, [] { return IConfiguration{}; }), ::testing::ExitedWithCode(0),
                ::testing::ResultOf(view_output, ::testing::Eq(expected)));
}

TEST_F(TypedConfigMessages, NothingBelowDebug1) {
    EXPECT_EXIT(build_view_and_exit(Log1::kInfo, [] { return IConfiguration{}; }), ::testing::ExitedWithCode(0),
                ::testing::ResultOf(view_output, ::testing::Eq("")));
}

TEST_F(TypedConfigMessages, CompleteConfigurationReportsNothing) {
    const StoreMaker complete = [] {
        return IConfiguration(IniFileConfiguration(config_test::fixture("typed_complete.ini")));
    };
    EXPECT_EXIT(build_view_and_exit(Log1::kDebug, complete), ::testing::ExitedWithCode(0),
                ::testing::ResultOf(view_output, ::testing::Eq("")));
}

// Texts an enumeration reader does not know: reported, except for the log
// level, the CMOS type and StretchOld, which fall back silently.
TEST_F(TypedConfigMessages, UnknownTextsAndNumbers) {
    const StoreMaker store = [] {
        IniFileConfiguration complete(config_test::fixture("typed_complete.ini"));
        complete.apply_overrides({{"TDC:GPX_Mode", "r"},
                                  {"TDC:RDN2Stop", "x"},
                                  {"device:det_type", "TDC "},
                                  {"device:eeprom_conf", "Yes"},
                                  {"control:Log1Level", "debug"},
                                  {"DLD:StretchOld", "Yes"},
                                  {"DLD:det_size_t", "t"},
                                  {"FLIM:FrameTriggerEdge", "2"},
                                  {"FLIM:PixelTriggerMode", "-1"},
                                  {"CMOS:CmosType", "imx174"}});
        return IConfiguration(complete);
    };
    const std::string expected =
        messages_for({"TDC:GPX_Mode", "Read Write Values", "device:det_type", "device:eeprom_conf", "DLD:det_size_t",
                      "FLIM:FrameTriggerEdge", "FLIM:PixelTriggerMode"});
    EXPECT_EXIT(build_view_and_exit(Log1::kDebug1, store), ::testing::ExitedWithCode(0),
                ::testing::ResultOf(view_output, ::testing::Eq(expected)));
}

// An absent edge is reported once (by its receiver), not a second time by the
// number check; TDC:One_Gpx stands in silently for TDC:GpxCount.
TEST_F(TypedConfigMessages, FallbacksReportOnce) {
    const StoreMaker store = [] {
        IniFileConfiguration complete(config_test::fixture("typed_complete.ini"));
        IConfiguration reduced;
        for (const auto& [key, value] : complete.value_map())
            if (key != "FLIM:LineTriggerEdge" && key != "TDC:GpxCount") reduced.insert_if_absent(key, value);
        reduced.insert_if_absent("TDC:One_Gpx", "N");
        return reduced;
    };
    EXPECT_EXIT(build_view_and_exit(Log1::kDebug1, store), ::testing::ExitedWithCode(0),
                ::testing::ResultOf(view_output, ::testing::Eq(messages_for({"FLIM:LineTriggerEdge"}))));
}

} // namespace
