#include "config/OldKeyConversionTable.h"

#include <cstring>
#include <iterator>

namespace {

// Every comparison below is of whole texts, byte for byte; an absent switch
// reads as "0".
std::string old_text(const IConfiguration& old, const char* key, const char* def) { return old.get_string(key, def); }

bool is(const std::string& text, const char* value) { return text == value; }

std::string four_device_switch(const IConfiguration& old) { return old_text(old, "QDLD:4Q_Dld", "0"); }

// a: old key, b: default
std::string copy_rule(const IConfiguration& old, const ConverterArgs& args) { return old_text(old, args.a, args.b); }

// a: the text
std::string constant_rule(const IConfiguration&, const ConverterArgs& args) { return args.a; }

// The old scheme had separate I and G mode switches; R was "neither".
std::string gpx_mode_rule(const IConfiguration& old, const ConverterArgs&) {
    const std::string i_mode = old_text(old, "TDC:I_Mode", "0");
    const std::string g_mode = old_text(old, "TDC:G_Mode", "0");
    if (!is(i_mode, "0")) {
        if (!is(i_mode, "1"))
            throw OldConfigRejected("oldnew_inifile_converter[44]: Mode configuration is not supported");
        if (!is(g_mode, "0"))
            throw OldConfigRejected("oldnew_inifile_converter[41]: Mode configuration is not supported");
        return "I";
    }
    if (is(g_mode, "0")) return "R";
    if (is(g_mode, "1")) return "G";
    throw OldConfigRejected("oldnew_inifile_converter[35]: Mode configuration is not supported");
}

// a: single-device key, b: four-device key, c: default, d: message for any
// switch text other than "0" or "1"
std::string strict_switch_rule(const IConfiguration& old, const ConverterArgs& args) {
    const std::string q = four_device_switch(old);
    if (is(q, "0")) return old_text(old, args.a, args.c);
    if (is(q, "1")) return old_text(old, args.b, args.c);
    throw OldConfigRejected(args.d);
}

// a: single-device key, b: four-device key; any switch text but "0" picks b
std::string loose_switch_rule(const IConfiguration& old, const ConverterArgs& args) {
    if (is(four_device_switch(old), "0")) return old_text(old, args.a, "0");
    return old_text(old, args.b, "0");
}

std::string dev_count_rule(const IConfiguration& old, const ConverterArgs&) {
    const std::string q = four_device_switch(old);
    if (is(q, "0")) return "1";
    if (is(q, "1")) return "4";
    throw OldConfigRejected("oldnew_inifile_converter[412]: Unsupported configuration for device:dev_count");
}

std::string chrono_stack_rule(const IConfiguration& old, const ConverterArgs&) {
    return is(old_text(old, "TDC:ChronoStack", "0"), "0") ? "NO" : "YES";
}

std::string rd_format_rule(const IConfiguration& old, const ConverterArgs&) {
    const std::string dev_class = old_text(old, "device:class", "0");
    return (is(dev_class, "1") || is(dev_class, "3")) ? "-1" : "2";
}

std::string burst_value_rule(const IConfiguration& old, const ConverterArgs&) {
    if (is(old_text(old, "control:MultiPulseMode", "0"), "0")) return "0";
    return old_text(old, "control:MultiPulseNumber", "0");
}

std::string det_type_rule(const IConfiguration& old, const ConverterArgs&) {
    const std::string flim = old_text(old, "control:flim_mode", "0");
    if (!is(flim, "0")) {
        if (!is(flim, "1"))
            throw OldConfigRejected("oldnew_inifile_converter[432]: Unsupported configuration for device:det_type");
        return "FLIM";
    }
    return is(old_text(old, "control:Histo_1Dx8", "0"), "0") ? "2DDLD" : "1DDLD";
}

std::string sd_format_rule(const IConfiguration& old, const ConverterArgs&) {
    const std::string pairs = old_text(old, "control:iPairNumber", "0");
    if (is(pairs, "0") || is(pairs, "6")) return "-1";
    if (is(pairs, "2")) return old_text(old, "TDC:Data_Format", "0");
    throw OldConfigRejected("oldnew_inifile_converter[565]: Unsupported format configuration");
}

bool one_dimensional(const IConfiguration& old) { return !is(old_text(old, "control:Histo_1Dx8", "0"), "0"); }

bool hardware_binning(const IConfiguration& old) { return !is(old_text(old, "control:Enable_HWBinning", "0"), "0"); }

std::string det_size_x_rule(const IConfiguration& old, const ConverterArgs&) {
    if (!one_dimensional(old)) return old_text(old, "histograms:image_size_x", "10");
    return old_text(old, "control:NumChannels", "1");
}

std::string det_size_y_rule(const IConfiguration& old, const ConverterArgs&) {
    if (!one_dimensional(old)) return old_text(old, "histograms:image_size_y", "10");
    return "1";
}

std::string hw_binning_x_rule(const IConfiguration& old, const ConverterArgs&) {
    if (one_dimensional(old)) return old_text(old, "control:ChannelBinning", "1");
    if (hardware_binning(old)) return old_text(old, "control:HWBinningX", "1");
    return "1";
}

std::string hw_binning_y_rule(const IConfiguration& old, const ConverterArgs&) {
    if (one_dimensional(old)) return "2";
    if (hardware_binning(old)) return old_text(old, "control:HWBinningY", "1");
    return "1";
}

std::string hw_binning_t_rule(const IConfiguration& old, const ConverterArgs&) {
    const std::string enable = old_text(old, "control:Enable_HWBinning", "0");
    if (is(enable, "0")) return "1";
    if (is(enable, "1")) return old_text(old, "control:HWBinningT", "1");
    throw OldConfigRejected("oldnew_inifile_converter[660]: Unsupported Enable_HWBinning in old inifile");
}

std::string r_strength_rule(const IConfiguration& old, const ConverterArgs&) {
    if (is(old_text(old, "histograms:R_correct", "0"), "0")) return "0";
    return old_text(old, "histograms:R_power", "0");
}

constexpr KeyConversion copy(const char* new_key, const char* old_key, const char* def) {
    return {new_key, KeyConverter(copy_rule, {old_key, def})};
}

constexpr KeyConversion copy_same(const char* key, const char* def) { return copy(key, key, def); }

constexpr KeyConversion constant(const char* new_key, const char* value) {
    return {new_key, KeyConverter(constant_rule, {value})};
}

constexpr KeyConversion computed(const char* new_key, KeyConverter::Rule rule, ConverterArgs args = {}) {
    return {new_key, KeyConverter(rule, args)};
}

constexpr KeyConversion strict_switch(const char* new_key, const char* single_key, const char* four_key,
                                      const char* def, const char* message) {
    return computed(new_key, strict_switch_rule, {single_key, four_key, def, message});
}

constexpr KeyConversion loose_switch(const char* new_key, const char* single_key, const char* four_key) {
    return computed(new_key, loose_switch_rule, {single_key, four_key});
}

} // namespace

// One potentiometer of the I2C section: eight keys copied unchanged.
// clang-format off
#define ZK_I2C_RESISTOR(n)                          \
    copy_same("I2C:Res" n "Address", "0"),          \
    copy_same("I2C:Res" n "Type", "DS1805"),        \
    copy_same("I2C:Res" n "Value0", "0"),           \
    copy_same("I2C:Res" n "Value1", "0"),           \
    copy_same("I2C:Res" n "Burst2", "0"),           \
    copy_same("I2C:Res" n "Burst4", "0"),           \
    copy_same("I2C:Res" n "Burst8", "0"),           \
    copy_same("I2C:Res" n "Burst16", "0")
// clang-format on

// One slave device: the old scheme numbered it `dev` in most QDLD keys and
// `pos` in the position shifts.
// clang-format off
#define ZK_SLAVE_BLOCK(section, dev, pos)                                    \
    copy(section ":sn", "QDLD:sn" dev, ""),                                  \
    constant(section ":Ext_Gpx_Start", "YES"),                               \
    constant(section ":ReferenceChannel0", "-1"),                            \
    constant(section ":ReferenceChannel1", "-1"),                            \
    copy(section ":One_Gpx", "QDLD:One_Gpx" dev, "NO"),                      \
    copy(section ":RDN1Start", "QDLD:RDN1Start" dev, "0"),                   \
    copy(section ":RDN1Stop", "QDLD:RDN1Stop" dev, "0"),                     \
    copy(section ":RDN2Start", "QDLD:RDN2Start" dev, "0"),                   \
    copy(section ":RDN2Stop", "QDLD:RDN2Stop" dev, "0"),                     \
    copy(section ":WRNStart", "QDLD:WRNStart" dev, "0"),                     \
    copy(section ":WRNStop", "QDLD:WRNStop" dev, "0"),                       \
    constant(section ":ch0", "0"),                                           \
    constant(section ":ch1", "0"),                                           \
    constant(section ":ch2", "0"),                                           \
    constant(section ":ch3", "0"),                                           \
    constant(section ":ch4", "0"),                                           \
    constant(section ":ch5", "0"),                                           \
    constant(section ":ch6", "0"),                                           \
    constant(section ":ch7", "0"),                                           \
    constant(section ":ch8", "0"),                                           \
    constant(section ":ch9", "0"),                                           \
    constant(section ":ch10", "0"),                                          \
    constant(section ":ch11", "0"),                                          \
    constant(section ":ch12", "0"),                                          \
    constant(section ":ch13", "0"),                                          \
    constant(section ":ch14", "0"),                                          \
    constant(section ":ch15", "0"),                                          \
    constant(section ":chmask", "0"),                                        \
    constant(section ":CommonShift", "0"),                                   \
    copy(section ":TimeDif1Min", "QDLD:TimeDif1Min" dev, "0"),               \
    copy(section ":TimeDif1Max", "QDLD:TimeDif1Max" dev, "0"),               \
    copy(section ":TimeDif2Min", "QDLD:TimeDif2Min" dev, "0"),               \
    copy(section ":TimeDif2Max", "QDLD:TimeDif2Max" dev, "0"),               \
    copy(section ":SumDifMin", "QDLD:SumDifMin" dev, "0"),                   \
    copy(section ":SumDifMax", "QDLD:SumDifMax" dev, "0"),                   \
    copy(section ":ShiftX", "QDLD:shift_x" pos, "0"),                        \
    copy(section ":ShiftY", "QDLD:shift_y" pos, "0")
// clang-format on

// Constant data: built before any code runs and never changed. The size is
// checked below, so a missing or surplus row fails the build instead of
// leaving a zero-filled row in place of the terminator.
extern constexpr KeyConversion key_conversion_table[] = {
    // TDC
    copy_same("TDC:Ext_Gpx_Start", "NO"),
    copy("TDC:StartCounter", "TDC:Startcounter", "NO"),
    constant("TDC:ReferenceMeasurement", "NO"),
    computed("TDC:GPX_Mode", gpx_mode_rule),
    strict_switch("TDC:One_Gpx", "TDC:One_Gpx", "QDLD:One_Gpx8", "NO",
                  "oldnew_inifile_converter[55]: Unsupported configuration for TDC:One_Gpx"),
    strict_switch("TDC:TTL_Inputs", "TDC:TTL_Inputs_R_mode", "TDC:TTL_Inputs_R_mode8", "NO",
                  "oldnew_inifile_converter[66]: Unsupported configuration for TDC:TTL_Inputs"),
    constant("TDC:ChronoDepth", "8"),
    computed("TDC:ChronoStack", chrono_stack_rule),
    copy_same("TDC:Data_Flow_Off", "NO"),
    computed("TDC:RD_Format", rd_format_rule),
    copy_same("TDC:firmware", "nothing"),
    copy_same("TDC:SimulationDataFile", "nothing"),
    copy_same("TDC:BulkDataFile", "nothing"),
    strict_switch("TDC:RDN1Start", "TDC:RDN1Start", "TDC:RDN1Start8", "0",
                  "oldnew_inifile_converter[122]: Unsupported configuration for TDC:RDN1Start"),
    strict_switch("TDC:RDN1Stop", "TDC:RDN1Stop", "TDC:RDN1Stop8", "0",
                  "oldnew_inifile_converter[133]: Unsupported configuration for TDC:RDN1Stop"),
    strict_switch("TDC:RDN2Start", "TDC:RDN2Start", "TDC:RDN2Start8", "0",
                  "oldnew_inifile_converter[144]: Unsupported configuration for TDC:RDN2Start"),
    strict_switch("TDC:RDN2Stop", "TDC:RDN2Stop", "TDC:RDN2Stop8", "0",
                  "oldnew_inifile_converter[155]: Unsupported configuration for TDC:RDN2Stop"),
    // The current readers take the write windows from WRN1*/WRN2*; these two
    // keys keep the names the old files used.
    strict_switch("TDC:WRNStart", "TDC:WRNStart", "TDC:WRNStart8", "0",
                  "oldnew_inifile_converter[166]: Unsupported configuration for TDC:WRNStart"),
    strict_switch("TDC:WRNStop", "TDC:WRNStop", "TDC:WRNStop8", "0",
                  "oldnew_inifile_converter[177]: Unsupported configuration for TDC:WRNStop"),
    constant("TDC:QuietMode", "NO"),
    constant("TDC:ResolutionAdjust", "YES"),
    copy_same("TDC:StartOff1", "0x4DA"),
    copy_same("TDC:RefClkDiv", "7"),
    copy_same("TDC:HSDiv", "180"),
    constant("TDC:MSet", "6"),
    constant("TDC:MChMask", "0"),
    constant("TDC:AluTimeout", "-1"),
    constant("TDC:RstTimeout", "-1"),
    copy_same("TDC:StartTimer", "128"),
    copy_same("TDC:ExtendedTimeRange", "YES"),
    constant("TDC:Measurement_to_Start_Sync", "NO"),
    constant("TDC:SeparationNumber_I", "7000"),
    constant("TDC:SeparationNumber_G", "14000"),
    copy("TDC:SeparationNumber_R", "TDC:SeparationNumber", "20000"),
    copy_same("TDC:SeparationTimer", "0"),
    constant("TDC:StartPeriod", "0"),
    constant("TDC:StartStopRule", "0"),
    computed("TDC:BurstValue", burst_value_rule),
    copy("TDC:BurstShift", "control:MultiPulseShiftBack", "0"),
    copy("TDC:BurstMaxPeriod", "control:MultiPulseMaxChannels", "0"),
    copy_same("TDC:ch0", "0"),
    copy_same("TDC:ch1", "0"),
    copy_same("TDC:ch2", "0"),
    copy_same("TDC:ch3", "0"),
    copy_same("TDC:ch4", "0"),
    copy_same("TDC:ch5", "0"),
    copy_same("TDC:ch6", "0"),
    copy_same("TDC:ch7", "0"),
    copy_same("TDC:ch8", "0"),
    copy_same("TDC:ch9", "0"),
    copy_same("TDC:ch10", "0"),
    copy_same("TDC:ch11", "0"),
    copy_same("TDC:ch12", "0"),
    copy_same("TDC:ch13", "0"),
    copy_same("TDC:ch14", "0"),
    copy_same("TDC:ch15", "0"),
    copy_same("TDC:chmask", "0"),
    copy_same("TDC:CommonShift", "0"),
    constant("TDC:NewSigns", "NO"),
    copy_same("TDC:nBytes", "4"),
    constant("TDC:TimeTag", "NO"),
    constant("TDC:Statistics_to_flow", "NO"),
    constant("TDC:Milliseconds_to_flow", "NO"),

    // device
    computed("device:dev_count", dev_count_rule),
    copy("device:dev_class", "device:class", "0"),
    computed("device:det_type", det_type_rule),
    strict_switch("device:sn", "device:sn", "QDLD:sn8", "",
                  "oldnew_inifile_converter[443]: Unsupported configuration for device:sn"),
    constant("device:eeprom_conf", "NO"),

    // control
    copy_same("control:ext_trigger", "NO"),
    copy_same("control:iterations", "1"),
    copy_same("control:counter_read", "NO"),
    constant("control:DebugLevel", "0"),
    constant("control:Simulation", "NO"),
    constant("control:SaveBulk", "NO"),
    constant("control:ReaderPipeSize", "0x8000000"),

    // DLD
    loose_switch("DLD:TimeDif1Min", "TDC:TimeDif1Min", "QDLD:TimeDif1Min8"),
    loose_switch("DLD:TimeDif1Max", "TDC:TimeDif1Max", "QDLD:TimeDif1Max8"),
    loose_switch("DLD:TimeDif2Min", "TDC:TimeDif2Min", "QDLD:TimeDif2Min8"),
    loose_switch("DLD:TimeDif2Max", "TDC:TimeDif2Max", "QDLD:TimeDif2Max8"),
    loose_switch("DLD:SumDifMin", "TDC:SumDifMin", "QDLD:SumDifMin8"),
    loose_switch("DLD:SumDifMax", "TDC:SumDifMax", "QDLD:SumDifMax8"),
    copy("DLD:ShiftX", "QDLD:shift_x1", "0"),
    copy("DLD:ShiftY", "QDLD:shift_y1", "0"),
    copy("DLD:x4DLD", "QDLD:4Q_Dld", "NO"),
    computed("DLD:SD_Format", sd_format_rule),
    copy("DLD:pix_size_x", "histograms:PixelSizeX", "1"),
    copy("DLD:pix_size_y", "histograms:PixelSizeY", "1"),
    copy("DLD:pix_size_t", "histograms:ChannelSizeT", "1"),
    computed("DLD:det_size_x", det_size_x_rule),
    computed("DLD:det_size_y", det_size_y_rule),
    copy("DLD:det_size_t", "histograms:image_size_t", "10"),
    constant("DLD:StretchOld", "YES"),
    copy("DLD:StretchX", "histograms:X_Correct", "100"),
    copy("DLD:StretchY", "histograms:Y_Correct", "100"),
    copy("DLD:HardwareBinningOld", "control:Enable_HWBinning", "0"),
    computed("DLD:HardwareBinningX", hw_binning_x_rule),
    computed("DLD:HardwareBinningY", hw_binning_y_rule),
    computed("DLD:HardwareBinningT", hw_binning_t_rule),
    copy("DLD:RFactor", "histograms:R_correct", "0"),
    copy("DLD:ROffsetX", "histograms:R_offset_x", "0"),
    copy("DLD:ROffsetY", "histograms:R_offset_y", "0"),
    copy("DLD:Rmin", "histograms:R_threshold", "200000.0"),
    computed("DLD:RStrength", r_strength_rule),
    copy("DLD:Timeout", "TDC:lifetime", "0"),

    // DCA
    constant("DCA:SingleDelay", "100"),
    constant("DCA:MaxDelay", "1200"),

    // I2C
    copy_same("I2C:I2C", "NO"),
    copy_same("I2C:clock_divider", "0x5F"),
    copy_same("I2C:HVModuleAddress", "0x80"),
    copy_same("I2C:HVModuleType", "DS1805"),
    copy_same("I2C:SegmentsSwitchAddress", "0x80"),
    copy_same("I2C:SegmentsSwitchType", "DS3902"),
    copy_same("I2C:StartStopRuleModuleAddress", "0"),
    copy_same("I2C:ResCount", "0"),
    ZK_I2C_RESISTOR("0"),
    ZK_I2C_RESISTOR("1"),
    ZK_I2C_RESISTOR("2"),
    ZK_I2C_RESISTOR("3"),

    // The three slaves of a four-device detector; they do not look at the
    // four-device switch.
    ZK_SLAVE_BLOCK("slave1", "9", "2"),
    ZK_SLAVE_BLOCK("slave2", "10", "3"),
    ZK_SLAVE_BLOCK("slave3", "11", "4"),

    {nullptr, KeyConverter([](const IConfiguration&, const ConverterArgs&) { return std::string(); }, {})},
};

#undef ZK_I2C_RESISTOR
#undef ZK_SLAVE_BLOCK

static_assert(std::size(key_conversion_table) == kKeyConversionRows,
              "the conversion table has 257 rows and a terminating row");

void convert_old_config(const IConfiguration& old, ConfigMap& target) {
    for (const KeyConversion* row = key_conversion_table; row->new_key != nullptr; ++row) {
        std::string text = row->converter(old);
        // A value read from a file may carry a NUL byte; the key keeps only
        // what precedes it, as a C text would.
        text.resize(std::strlen(text.c_str()));
        target.emplace(row->new_key, std::move(text));
    }
}
