// Keys of the typed configuration view with their types and defaults: one
// table, checked against an empty configuration (defaults), against a
// complete ini file (every key read and converted), and with texts that do not
// convert (defaults again). The keys a device reads again at every
// measurement start are parsed by its settings snapshot; their table is in
// tests/device/settings_snapshot_test.cpp.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/IniFileConfiguration.h"
#include "config_test_files.h"
#include "typed_config_test_support.h"

namespace {

using typed_test::show;
using typed_test::View;

// Ties one key to a getter and to the two texts that getter should give. Because values are
// compared as text, keys of different types fit in one table, and the tests can run the same loop
// over it with different configurations. The getter takes the view as an argument and returns a
// string, so the table holds no reference to a view and serves each new one. A test picks the
// column to compare with: the default when its configuration lacks a usable text, the fixture
// value when the key is present.
struct KeyCase {
    const char* key;
    std::function<std::string(const View&)> get;
    // Written in the form show gives, which also marks the type: quotes around strings, "0u", "0L"
    // and "1600d" for others, plain digits for an int. An accessor whose type changes can thus
    // fail here although its number stays the same.
    std::string when_absent;
    std::string in_fixture; // value of the key in typed_complete.ini
};

// The argument is pasted behind "v.", so it must start with a member of the view, such as tdc().
// The lambda captures nothing; the view arrives only when the getter is called.
#define GET(expr) [](const View& v) { return show(v.expr); }

// The table is built on the first call and then shared by all tests through a const reference. As
// a function-local static it doesn't depend on the order in which globals are initialised.
const std::vector<KeyCase>& key_cases() {
    // A new row should have a fixture value that differs from the default, because the test of
    // single keys skips rows where both agree. That is why TDC:ResolutionAdjust, the one boolean
    // with default true, is false in the fixture. The three Burst keys are separate rows although
    // they meet in one burst_value() object. The default of the rising-edge mask is 2^32 - 1 =
    // 4294967295, held in a type wide enough to keep it positive.
    static const std::vector<KeyCase> cases = {
        // TDC
        {"TDC:Ext_Gpx_Start", GET(tdc().ext_gpx_start()), "false", "true"},
        {"TDC:StartCounter", GET(tdc().start_counter()), "false", "true"},
        {"TDC:ReferenceMeasurement", GET(tdc().ref_measure().enabled()), "false", "true"},
        {"TDC:GPX_Mode", GET(tdc().gpx_mode()), "R", "M"},
        {"TDC:GpxCount", GET(tdc().gpx_count()), "0", "3"},
        {"TDC:SubdeviceMask", GET(tdc().subdevice_mask()), "1", "7"},
        {"TDC:TTL_Inputs", GET(tdc().ttl_inputs()), "false", "true"},
        {"TDC:Data_Flow_Off", GET(tdc().data_flow_off()), "false", "true"},
        {"TDC:firmware", GET(tdc().firmware()), "\"\"", "\"fw_v2.bit\""},
        {"TDC:SimulationDataFile", GET(tdc().simulation_data_file()), "\"sim_input.txt\"", "\"sim_typed.txt\""},
        {"TDC:BulkDataFile", GET(tdc().bulk_data_file()), "\"bulk.txt\"", "\"bulk_typed.txt\""},
        {"TDC:QuietMode", GET(tdc().quiet_mode()), "false", "true"},
        {"TDC:ResolutionAdjust", GET(tdc().resolution_adjust()), "true", "false"},
        {"TDC:RD_Format", GET(tdc().rd_format()), "4", "2"},
        {"TDC:StartOff1", GET(tdc().start_off1()), "1242", "1000"},
        {"TDC:RefClkDiv", GET(tdc().ref_clk_div()), "7", "6"},
        {"TDC:HSDiv", GET(tdc().hs_div()), "180", "200"},
        {"TDC:MSet", GET(tdc().m_set()), "6", "5"},
        {"TDC:MChMask", GET(tdc().m_ch_mask()), "0", "3"},
        {"TDC:AluTimeout", GET(tdc().alu_timeout()), "-1", "10"},
        {"TDC:RstTimeout", GET(tdc().rst_timeout()), "-1", "20"},
        {"TDC:StartTimer", GET(tdc().start_timer()), "512", "256"},
        {"TDC:ExtendedTimeRange", GET(tdc().extended_time_range()), "false", "true"},
        {"TDC:Measurement_to_Start_Sync", GET(tdc().measurement_to_start_sync()), "false", "true"},
        {"TDC:StartPeriod", GET(tdc().start_period()), "0", "1000"},
        {"TDC:BurstValue", GET(tdc().burst_value().value()), "0", "4"},
        {"TDC:BurstShift", GET(tdc().burst_value().shift()), "0", "2"},
        {"TDC:BurstMaxPeriod", GET(tdc().burst_value().max_period()), "500", "1000"},
        {"TDC:CommonShift", GET(tdc().common_shift()), "0", "7"},
        {"TDC:Start_Falling_Edge", GET(tdc().start_falling_edge()), "false", "true"},
        {"TDC:Modulo", GET(tdc().modulo()), "-1", "1000"},
        {"TDC:NewSigns", GET(tdc().new_signs()), "false", "true"},
        {"TDC:nBytes", GET(tdc().n_bytes()), "4", "8"},
        {"TDC:TimeTag", GET(tdc().time_tag()), "0", "2"},
        {"TDC:Milliseconds_to_flow", GET(tdc().milliseconds_to_flow()), "false", "true"},
        {"TDC:Statistics_to_flow", GET(tdc().statistics_to_flow()), "false", "true"},
        // 32 one-bits, not -1.
        {"TDC:Stop_Rising_Edge_Mask", GET(tdc().stop_rising_edge_mask()), "4294967295L", "255L"},
        {"TDC:Stop_Falling_Edge_Mask", GET(tdc().stop_falling_edge_mask()), "0L", "65280L"},
        {"TDC:SubdevToChannelStride", GET(tdc().subdev_to_channel_stride()), "0u", "8u"},
        // device
        {"device:package_sn", GET(device().package_sn()), "\"\"", "\"PKG-0042\""},
        {"device:dev_count", GET(device().dev_count()), "0", "1"},
        {"device:dev_class", GET(device().dev_class()), "1", "45"},
        {"device:det_type", GET(device().det_type()), "Undefined", "2DDLD"},
        {"device:sn", GET(device().sn()), "\"\"", "\"SN0042\""},
        {"device:eeprom_conf", GET(device().eeprom_conf()), "false", "true"},
        // control
        {"control:ext_trigger", GET(control().ext_trigger()), "false", "true"},
        {"control:iterations", GET(control().iterations()), "1", "3"},
        {"control:counter_read", GET(control().counter_read()), "0", "1"},
        {"control:DebugLevel", GET(control().debug_level()), "0", "0"},
        {"control:Simulation", GET(control().simulation()), "false", "true"},
        {"control:SaveBulk", GET(control().save_bulk()), "false", "true"},
        {"control:Log1Level", GET(control().log1_level()), "Silent", "Debug2"},
        {"control:keep_open", GET(control().keep_open()), "false", "true"},
        // DLD
        {"DLD:SD_Format", GET(dld().sd_format()), "1", "2"},
        {"DLD:HardwareBinningX", GET(dld().hardware_binning_x()), "1", "2"},
        {"DLD:HardwareBinningY", GET(dld().hardware_binning_y()), "1", "4"},
        {"DLD:HardwareBinningTime", GET(dld().hardware_binning_time()), "1", "8"},
        {"DLD:x4DLD", GET(dld().x4_dld()), "false", "true"},
        {"DLD:RawdataModeFallingEdgeWorkaround", GET(dld().rawdata_mode_falling_edge_workaround()), "false", "true"},
        {"DLD:AutoAdaptRmodeToGmode", GET(dld().auto_adapt_rmode_to_gmode()), "false", "true"},
        {"DLD:RawdataModeStartctrTolerance", GET(dld().rawdata_mode_startctr_tolerance()), "0", "3"},
        {"DLD:HardwareModulo", GET(dld().hardware_modulo()), "-1", "1000"},
        {"DLD:HardwareRoiOffsetX", GET(dld().hardware_roi_offset_x()), "0", "10"},
        {"DLD:HardwareRoiOffsetY", GET(dld().hardware_roi_offset_y()), "0", "11"},
        {"DLD:HardwareRoiOffsetTime", GET(dld().hardware_roi_offset_time()), "0", "12"},
        {"DLD:HardwareRoiSizeX", GET(dld().hardware_roi_size_x()), "32768", "1024"},
        {"DLD:HardwareRoiSizeY", GET(dld().hardware_roi_size_y()), "32768", "2048"},
        {"DLD:HardwareRoiSizeTime", GET(dld().hardware_roi_size_time()), "-1", "4096"},
        {"DLD:TDCChannelForX1", GET(dld().tdc_channel_for_x1()), "0", "4"},
        {"DLD:TDCChannelForX2", GET(dld().tdc_channel_for_x2()), "1", "5"},
        {"DLD:TDCChannelForY1", GET(dld().tdc_channel_for_y1()), "2", "6"},
        {"DLD:TDCChannelForY2", GET(dld().tdc_channel_for_y2()), "3", "7"},
        {"DLD:HardwareBinningOld", GET(dld().hardware_binning_old()), "false", "true"},
        // DCA: whole numbers held as doubles.
        {"DCA:SingleDelay", GET(dca().single_delay()), "1600d", "1200d"},
        {"DCA:MaxDelay", GET(dca().max_delay()), "100d", "80d"},
        // FLIM
        {"FLIM:FrameTriggerEdge", GET(flim().frame_trigger_edge()), "Falling", "Rising"},
        {"FLIM:LineTriggerEdge", GET(flim().line_trigger_edge()), "Falling", "Falling"},
        {"FLIM:PixelTriggerEdge", GET(flim().pixel_trigger_edge()), "Falling", "Rising"},
        {"FLIM:PixelTriggerMode", GET(flim().pixel_trigger_mode()), "OldStyleInternal", "TableFromFile"},
        {"FLIM:XY_Swap", GET(flim().xy_swap()), "false", "true"},
        {"FLIM:BothWayScan", GET(flim().both_way_scan()), "false", "true"},
        // I2C, histograms, CMOS
        {"I2C:clock_divider", GET(i2c().clock_divider()), "95", "47"},
        {"I2C:HVModuleAddress", GET(i2c().hv_module_address()), "128", "144"},
        {"histograms:time_modulo", GET(histograms().time_modulo()), "0", "1000"},
        {"histograms:time_offset", GET(histograms().time_offset()), "0", "-5"},
        {"CMOS:CmosType", GET(cmos().cmos_type()), "NONE", "IMX426"},
    };
    return cases;
}

// One view serves all rows, since nothing in the loop changes it. The key is added to the failure
// message because the compared texts, often just "0" or "false", don't tell which row failed.
TEST(TypedConfigKeys, EmptyConfigurationGivesEveryDefault) {
    const auto view = typed_test::view_of({});
    for (const auto& c : key_cases()) EXPECT_EQ(c.get(*view), c.when_absent) << c.key;
}

// All keys are present at once here, so this also shows that the values don't disturb each other.
// It can't show that a getter depends on its own key alone; the next test covers that.
TEST(TypedConfigKeys, CompleteIniFileGivesEveryValue) {
    const IniFileConfiguration store(config_test::fixture("typed_complete.ini"));
    const auto view = config::make_typed_config(store);
    for (const auto& c : key_cases()) EXPECT_EQ(c.get(*view), c.in_fixture) << c.key;
}

// Every key name of the table is read by the view (a misspelt key would show
// up here as a default in place of the value).
TEST(TypedConfigKeys, EachKeyAloneChangesItsOwnValue) {
    // Serves only as the source of the texts; no view is built from it.
    const IniFileConfiguration complete(config_test::fixture("typed_complete.ini"));
    for (const auto& c : key_cases()) {
        // With equal texts a value that was read can't be told from a default. This leaves out
        // control:DebugLevel ("0" in both columns) and FLIM:LineTriggerEdge ("Falling" in both).
        if (c.when_absent == c.in_fixture) continue;
        // A new store for each row keeps earlier keys out. TDC:BurstShift, for example, must give
        // 2 with no TDC:BurstValue beside it.
        IConfiguration store;
        // The text is handed over unconverted, so the conversion is left to the view, as it is
        // with a real file.
        store.insert_if_absent(c.key, complete.get_string(c.key, ""));
        const auto view = config::make_typed_config(store);
        EXPECT_EQ(c.get(*view), c.in_fixture) << c.key;
    }
}

// Texts that do not convert to the key's type give the default, whatever
// the type.
TEST(TypedConfigKeys, UnconvertibleTextsGiveTheDefault) {
    // The rows cover several ways to fail. "ff" is not taken as hexadecimal without a prefix, "-"
    // is a sign without digits, "e3" an exponent without a number before it, and "X10" has its
    // digits only after a letter. Empty and blank texts count as unconvertible as well, and so
    // does "Yes" for the booleans listed.
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"TDC:Ext_Gpx_Start", "Yes"},
        {"TDC:ResolutionAdjust", "true"},
        {"TDC:RD_Format", "ff"},
        {"TDC:HSDiv", ""},
        {"TDC:StartTimer", "x"},
        {"TDC:SubdeviceMask", "abc"},
        {"TDC:Stop_Rising_Edge_Mask", "-"},
        {"TDC:SubdevToChannelStride", "u"},
        {"TDC:BurstMaxPeriod", "X10"},
        {"device:eeprom_conf", "Yes"},
        {"control:iterations", " "},
        {"DCA:SingleDelay", "e3"},
        {"DCA:MaxDelay", "e"},
        {"I2C:clock_divider", "-"},
        {"FLIM:XY_Swap", "on"},
    };
    for (const auto& bad : cases) {
        // The view holds nothing but the bad text, so the result can't come from another key.
        const auto view = typed_test::view_of({{bad.key, bad.text}});
        // Guards the lookup below: a key missing from the table would run no comparison at all,
        // and its row would pass without checking anything.
        bool found = false;
        for (const auto& c : key_cases()) {
            // Both keys are const char*, and comparing them directly would compare addresses. The
            // std::string makes it a comparison of the characters.
            if (std::string(c.key) != bad.key) continue;
            found = true;
            // The expected default comes from the key table instead of being repeated in the row,
            // so a changed default has to be edited in one place only.
            EXPECT_EQ(c.get(*view), c.when_absent) << bad.key << " = '" << bad.text << "'";
        }
        EXPECT_TRUE(found) << bad.key;
    }
}

} // namespace
