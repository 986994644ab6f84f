/*
 * Checks how configuration entries, given as section:key names with text values, end up in the
 * device, TDC, DLD and settings records. The tests use two entry points: read, which hands back a
 * pointer to filled records, and read_into, which works on records the test has prepared. After
 * the default checks, a table pairs entry lists with check callbacks, and a single parameterised
 * body runs its rows. The last tests mostly start from records that already hold other values,
 * because only then does it show whether a read replaces, merges or keeps what was there.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "device/ParamsTestSupport.h"

namespace {

using params_test::Entries;
using params_test::read;
using params_test::Records;

// ------------------------------------------------------------- defaults

TEST(ParamsDefaults, RecordsBeforeReading) {
    // Nothing is read here, so these are the values the records are constructed with. Some differ
    // from what an empty read leaves behind: roi.x_size is 0 here but 32768 after reading.
    const auto r = std::make_unique<Records>();
    EXPECT_EQ(r->tdc.gpx_mode, device::kGpxModeR);
    EXPECT_EQ(r->tdc.hs_div, 180u);
    EXPECT_EQ(r->tdc.ref_clk_div, 7u);
    EXPECT_EQ(r->tdc.time_base, 77760u);
    EXPECT_EQ(r->tdc.tdc_flags, 0x10);
    EXPECT_EQ(r->tdc.output_format.total_bits, 0);
    EXPECT_EQ(r->tdc.input_format.total_bits, 0);
    // A window lists TimeDif1 min and max, TimeDif2 min and max, SumDif min and max, then the
    // timeout. Every window must start with the full default limits, because a read may fill only
    // window 0.
    for (const vocabulary::DldWindow& w : r->dld.windows)
        EXPECT_EQ(w, (vocabulary::DldWindow{-4096, 4095, -4096, 4095, -256, 255, 0}));
    EXPECT_EQ(r->dld.hardware_size.x, 0u);
    EXPECT_EQ(r->dld.binning.t, 0u);
    EXPECT_EQ(r->dld.roi.x_size, 0);
    EXPECT_FALSE(r->dld.roi_check);
    EXPECT_EQ(r->settings.dev_class, 1);
    EXPECT_FALSE(r->settings.i2c.present);
    EXPECT_EQ(r->settings.i2c.clock_divider, 95);
    EXPECT_FALSE(r->settings.i2c.start_stop_rule_module_present);
    EXPECT_EQ(r->settings.i2c.start_stop_rule_module_address, 128);
    EXPECT_FALSE(r->settings.i2c.divider_module_present);
}

// With no entries, the reader falls back on the defaults it applies itself. A change to a default
// in the reader shows up here, while a change to a record's initial value shows up in the test
// before.
TEST(ParamsDefaults, NearlyEmptyConfiguration) {
    const auto r = read({});
    const device::TdcParams& t = r->tdc;
    EXPECT_EQ(r->dev.device_type, vocabulary::kDevTypeTDC);
    EXPECT_EQ(t.gpx_mode, device::kGpxModeR);
    // No chips still means 16 channels, the lower limit that small chip counts also get. The mask
    // list has one byte per chip and is therefore empty, while the shift list follows the channel
    // count.
    EXPECT_EQ(t.gpx_count, 0u);
    EXPECT_EQ(t.channel_count, 16);
    EXPECT_EQ(t.channel_shifts, std::vector<int>(16, 0));
    EXPECT_TRUE(t.channel_masks.empty());
    EXPECT_FALSE(t.quiet);
    EXPECT_EQ(t.m_ch_mask, 0);
    // Quiet mode is off, so the mask stays 0 and both timeouts stay -1.
    EXPECT_EQ(t.alu_timeout, -1);
    EXPECT_EQ(t.rst_timeout, -1);
    EXPECT_EQ(t.start_off1, 1242u);
    EXPECT_EQ(t.ref_clk_div, 7u);
    EXPECT_EQ(t.hs_div, 180u);
    EXPECT_EQ(t.m_set, 6u);
    EXPECT_TRUE(t.resolution_adjust);
    for (uint32_t v : t.r_adj) EXPECT_EQ(v, 0x620620u);
    // All 32 rising-edge bits are set and no falling-edge bit is.
    EXPECT_EQ(t.stop_rising_edge_mask, 0xFFFFFFFFu);
    EXPECT_EQ(t.stop_falling_edge_mask, 0u);
    EXPECT_EQ(t.end_sign, -1);
    EXPECT_EQ(t.time_tag, 0);
    EXPECT_EQ(t.n_bytes, 4);
    EXPECT_EQ(r->dld.sd_format, 1);
    EXPECT_EQ(t.rd_format, 4);
    EXPECT_EQ(t.output_format.flow_flags, 0);
    EXPECT_EQ(t.time_bin_corr, 0);
    EXPECT_EQ(t.subdevice_mask, 1);
    EXPECT_EQ(t.start_timer, 512);
    EXPECT_EQ(t.soft_time_binning_exp, 0);
    EXPECT_FALSE(t.ref_measure);
    // -1 marks a reference channel as unset; configured numbers outside 0 to 15 end up as the same
    // value.
    for (int32_t c : t.ref_channels) EXPECT_EQ(c, -1);
    EXPECT_EQ(t.chrono_depth, 0);
    // This default belongs to the default mode R; mode M yields 0 when no separation key is given.
    EXPECT_EQ(t.separation_number, 20000);
    EXPECT_EQ(t.separation_timer, 100);
    EXPECT_EQ(t.configured_start_period, 0);
    EXPECT_EQ(t.burst_value, 0);
    EXPECT_EQ(t.burst_max_period, 500);
    EXPECT_EQ(t.modulo, -1);
    EXPECT_EQ(t.rw_timing.rdn1_start, 2);
    EXPECT_EQ(t.rw_timing.rdn1_stop, 4);
    EXPECT_EQ(t.rw_timing.wrn2_start, 2);
    EXPECT_EQ(t.rw_timing.wrn2_stop, 3);
    EXPECT_EQ(t.sim_start.start_period, 18);
    EXPECT_EQ(t.sim_start.start_delay, 2);
    EXPECT_EQ(t.sim_start.train_period, 48000);
    // As a signed 32-bit value, -1 has every mask bit set.
    EXPECT_EQ(t.sim_start.start_mask, -1);
    // The time base is derived later, once the GPX mode is final.
    EXPECT_EQ(t.time_base, 77760u);
    EXPECT_EQ(t.tdc_flags, 0x10);

    const device::DldParams& d = r->dld;
    EXPECT_EQ(d.multi_hit_depth, 2);
    EXPECT_EQ(d.windows[0], (vocabulary::DldWindow{-4096, 4095, -4096, 4095, -256, 255, 0}));
    EXPECT_EQ(d.transform.stretch_x, 1.0);
    EXPECT_EQ(d.transform.r_factor, 2.0);
    EXPECT_EQ(d.transform.r_min, 200000.0);
    EXPECT_EQ(d.transform.r_cut, 200000.0);
    EXPECT_EQ(d.transform.stretch_boost, 1.0);
    EXPECT_EQ(d.transform.yr_45.stretch, 1.0);
    EXPECT_EQ(d.transform.yr_45.offset, 0.0);
    EXPECT_EQ(d.transform.smear, 1.0);
    EXPECT_EQ(d.geometry.pix_size_x, 1.0);
    EXPECT_EQ(d.geometry.det_size_t, 1);
    // The offset is the negated TimeDif minimum of window 0 times the stretch: -(-4096) * 1.0 =
    // 4096. Changing either the default window or the default stretch therefore changes this value
    // as well.
    EXPECT_EQ(d.offset_x, 4096);
    EXPECT_EQ(d.offset_y, 4096);
    // Binning is stored as a shift, not as a factor, so 0 stands for a factor of 1, which leaves
    // values as they are.
    EXPECT_EQ(d.binning.x, 0u);
    EXPECT_EQ(d.binning.y, 0u);
    EXPECT_EQ(d.binning.t, 0u);
    EXPECT_EQ(d.hardware_modulo, -1);
    EXPECT_EQ(d.roi.x_offset, 0);
    EXPECT_EQ(d.roi.x_size, 32768);
    EXPECT_EQ(d.roi.y_size, 32768);
    // The time axis has its own default of -1, unlike the x and y sizes.
    EXPECT_EQ(d.roi.t_size, -1);
    // The index is the TDC channel and the entry is the role it plays. By default channels 0 to 3
    // hold the roles numbered 0 to 3 and the rest of the table holds none; the streamed index
    // tells which entry failed.
    for (std::size_t i = 0; i < vocabulary::kChannelRoleCount; ++i) {
        const int32_t expected = i < 4 ? static_cast<int32_t>(i) : vocabulary::kChannelRoleNone;
        EXPECT_EQ(d.channel_roles[i], expected) << i;
    }

    EXPECT_EQ(r->dev.cmos_type, device::kCmosTypeNone);
    EXPECT_EQ(r->dev.dca_max_delay, 100);
    EXPECT_EQ(r->dev.dca_single_delay, 1600);
    EXPECT_EQ(r->dev.flim_trigger_word, 0);
    EXPECT_EQ(r->dev.flim_configured_pixel_trigger_mode, vocabulary::kPixelTriggerOldStyleInternal);
    EXPECT_EQ(r->settings.debug_level, 0);
    EXPECT_FALSE(r->settings.simulation);
    EXPECT_EQ(r->settings.iterations, 1);
    EXPECT_EQ(r->settings.fpga_init_text, "");
    EXPECT_EQ(r->settings.bulk_file_name, "bulk.txt");
    EXPECT_EQ(r->settings.device_serial, "");
}

// ------------------------------------------------------ derived values

struct DerivedCase {
    // GoogleTest appends this to the test name, so it must be unique within the table and made of
    // letters, digits and underscores; a space or hyphen would be rejected when the tests are
    // registered.
    const char* name;
    // Keys left out of this list take the reader's defaults, so a row names just the keys it is
    // about and any it expects to be ignored.
    Entries entries;
    // Runs after the read and sees the records as const. Use EXPECT macros in it: a failed ASSERT
    // would return from the lambda only, not from the test body that called it.
    std::function<void(const Records&)> check;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as DerivedCase. Without it, failure messages would show the raw bytes of the struct,
// since it holds a std::function.
void PrintTo(const DerivedCase& c, std::ostream* os) { *os << c.name; }


// Has no set-up or shared state; it only ties the parameter type to the test body and to the
// instantiation below the table.
class ParamsDerived : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(ParamsDerived, Reads) {
    // The pointer must outlive the call on the next line, because check receives a reference to
    // the records it owns.
    const auto r = read(GetParam().entries);
    GetParam().check(*r);
}

// Upper bound for results that are limited to 32 bits instead of wrapping, such as offsets and
// detector sizes.
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// clang-format off
const DerivedCase kDerivedCases[] = {
    // --- GPX mode, channels, quiet mode
    {"ModeM_QuietAlwaysOn",
     {{"TDC:GPX_Mode", "M"}, {"TDC:QuietMode", "N"}, {"TDC:MChMask", "5"}, {"TDC:AluTimeout", "7"},
      {"TDC:RstTimeout", "9"}},
     [](const Records& r) {
         EXPECT_EQ(r.tdc.gpx_mode, device::kGpxModeM);
         // Mode M turns quiet on even though the entry says N. Quiet mode in turn is what lets
         // MChMask and the two timeouts through; the next row gives the same keys in mode I, where
         // they are dropped.
         EXPECT_TRUE(r.tdc.quiet);
         EXPECT_EQ(r.tdc.m_ch_mask, 5);
         EXPECT_EQ(r.tdc.alu_timeout, 7);
         EXPECT_EQ(r.tdc.rst_timeout, 9);
         // No separation key is given, and mode M then ends at 0 instead of the 20000 that mode R
         // gets.
         EXPECT_EQ(r.tdc.separation_number, 0);
     }},
    {"ModeI_QuietOffIgnoresQuietKeys",
     {{"TDC:GPX_Mode", "I"}, {"TDC:QuietMode", "N"}, {"TDC:MChMask", "5"}, {"TDC:AluTimeout", "7"},
      {"TDC:RstTimeout", "9"}, {"TDC:SeparationNumber_I", "11"}},
     [](const Records& r) {
         EXPECT_EQ(r.tdc.gpx_mode, device::kGpxModeI);
         EXPECT_FALSE(r.tdc.quiet);
         // The three quiet keys are present but have no effect while quiet is off: the values
         // equal those of an empty configuration.
         EXPECT_EQ(r.tdc.m_ch_mask, 0);
         EXPECT_EQ(r.tdc.alu_timeout, -1);
         EXPECT_EQ(r.tdc.rst_timeout, -1);
         // The separation number comes from the key whose suffix matches the mode, here _I.
         EXPECT_EQ(r.tdc.separation_number, 11);
     }},
    {"ModeR_QuietOn", {{"TDC:QuietMode", "Y"}, {"TDC:MChMask", "3"}},
     [](const Records& r) {
         EXPECT_TRUE(r.tdc.quiet);
         EXPECT_EQ(r.tdc.m_ch_mask, 3);
         EXPECT_EQ(r.tdc.alu_timeout, -1);  // the key's own default
     }},
    {"ModeI_OneChipGives16Channels", {{"TDC:GPX_Mode", "I"}, {"TDC:GpxCount", "1"}},
     [](const Records& r) {
         // One chip falls short of the minimum, so the count is raised to 16. Three chips in the
         // same mode exceed it and give 24, which is 8 per chip.
         EXPECT_EQ(r.tdc.channel_count, 16);
         EXPECT_EQ(r.tdc.channel_shifts.size(), 16u);
     }},
    {"ModeI_ThreeChips", {{"TDC:GPX_Mode", "I"}, {"TDC:GpxCount", "3"}},
     [](const Records& r) { EXPECT_EQ(r.tdc.channel_count, 24); }},
    {"ModeR_TwelveChips", {{"TDC:GpxCount", "12"}},
     [](const Records& r) {
         EXPECT_EQ(r.tdc.gpx_count, 12u);
         EXPECT_EQ(r.tdc.channel_count, 24);
         EXPECT_EQ(r.tdc.channel_shifts.size(), 24u);
         EXPECT_EQ(r.tdc.channel_masks, std::vector<uint8_t>(12, 0));
     }},
    {"ModeG_SeparationNumber", {{"TDC:GPX_Mode", "G"}, {"TDC:SeparationNumber_G", "12"}},
     [](const Records& r) {
         EXPECT_EQ(r.tdc.gpx_mode, device::kGpxModeG);
         EXPECT_EQ(r.tdc.separation_number, 12);
     }},
    {"NegativeChipCountMeansNoChips", {{"TDC:GpxCount", "-3"}, {"TDC:chmask", "0x30F"}},
     [](const Records& r) {
         // A negative count is raised to 0 instead of being converted to a huge unsigned number,
         // which would size the mask list. With no chips, the given chmask has nowhere to go.
         EXPECT_EQ(r.tdc.gpx_count, 0u);
         EXPECT_EQ(r.tdc.channel_count, 16);
         EXPECT_TRUE(r.tdc.channel_masks.empty());
     }},

    // --- channel corrections
    {"ChannelShiftsUpToTheFirstGap", {{"TDC:ch0", "5"}, {"TDC:ch1", "-3"}, {"TDC:ch3", "9"}},
     [](const Records& r) {
         // The shift keys are read in order until one is missing. ch2 is absent, so the 9 given
         // for ch3 is never used and that channel stays 0.
         std::vector<int> expected(16, 0);
         expected[0] = 5;
         expected[1] = -3;
         EXPECT_EQ(r.tdc.channel_shifts, expected);
     }},
    {"ChannelMaskBytesPerChip",
     {{"TDC:GpxCount", "6"}, {"TDC:chmask", "0x1230F"}, {"TDC:chmask2", "5"}, {"TDC:chmask3", "6"},
      {"TDC:chmask4", "0x1FF"}},
     [](const Records& r) {
         // chmask covers the first four chips, lowest byte first: 0x1230F splits into 0x0F, 0x23,
         // 0x01 and 0x00. That is why chmask2 and chmask3 have no effect. From chip 4 on, each
         // chip has its own key, of which the low byte counts: 0x1FF gives 0xFF. Chip 5 has no key
         // and gets 0.
         EXPECT_EQ(r.tdc.channel_masks, (std::vector<uint8_t>{0x0F, 0x23, 0x01, 0x00, 0xFF, 0x00}));
     }},

    // --- word layout and signs
    {"TimeTagForcesEightBytes", {{"TDC:TimeTag", "1"}, {"TDC:nBytes", "4"}},
     [](const Records& r) { EXPECT_EQ(r.tdc.n_bytes, 8); }},
    {"EightBytesWithoutTimeTag", {{"TDC:nBytes", "8"}},
     [](const Records& r) {
         EXPECT_EQ(r.tdc.n_bytes, 8);
         // The dependency runs one way: a time tag forces eight bytes, but eight bytes do not
         // switch the time tag on.
         EXPECT_EQ(r.tdc.time_tag, 0);
     }},
    {"NewSignsEndSign", {{"TDC:NewSigns", "Y"}},
     [](const Records& r) {
         EXPECT_TRUE(r.tdc.new_signs);
         // The end sign follows from NewSigns and has no entry here; without NewSigns it is -1.
         EXPECT_EQ(r.tdc.end_sign, -16);
     }},
    {"FormatsAndFlowFlags",
     {{"TDC:RD_Format", "-4"}, {"DLD:SD_Format", "3"}, {"TDC:Statistics_to_flow", "Y"},
      {"TDC:Milliseconds_to_flow", "Y"}},
     [](const Records& r) {
         EXPECT_EQ(r.tdc.rd_format, -4);
         EXPECT_EQ(r.dld.sd_format, 3);
         // Statistics contributes the bits 0x3, as the next row shows on its own, and milliseconds
         // adds 0x4, giving 7.
         EXPECT_EQ(r.tdc.output_format.flow_flags, 7);
     }},
    {"StatisticsOnlyFlowFlags", {{"TDC:Statistics_to_flow", "Y"}},
     [](const Records& r) { EXPECT_EQ(r.tdc.output_format.flow_flags, 3); }},
    {"StopEdgeMasksKeepTheLow32Bits",
     {{"TDC:Stop_Rising_Edge_Mask", "0x100000003"}, {"TDC:Stop_Falling_Edge_Mask", "0x1FFFFFFFF"}},
     [](const Records& r) {
         // The text is parsed wider than 32 bits and then cut: 0x100000003 loses bit 32 and leaves
         // 3. Limiting it to the maximum instead would set every bit of the mask.
         EXPECT_EQ(r.tdc.stop_rising_edge_mask, 3u);
         EXPECT_EQ(r.tdc.stop_falling_edge_mask, 0xFFFFFFFFu);
     }},
    {"GpxRegisterSettings",
     {{"TDC:R_Adj3", "0x123"}, {"TDC:StartOff1", "99"}, {"TDC:HSDiv", "170"}, {"TDC:RefClkDiv", "6"},
      {"TDC:MSet", "8"}, {"TDC:ResolutionAdjust", "N"}, {"TDC:Start_Falling_Edge", "Y"},
      {"TDC:TTL_Inputs", "Y"}, {"TDC:SubdevToChannelStride", "4"}, {"TDC:TimeBinCorr", "-12"}},
     [](const Records& r) {
         EXPECT_EQ(r.tdc.r_adj[3], 0x123u);
         // The digit in the key selects one register, so the neighbour must keep its default.
         EXPECT_EQ(r.tdc.r_adj[2], 0x620620u);
         EXPECT_EQ(r.tdc.start_off1, 99u);
         EXPECT_EQ(r.tdc.hs_div, 170u);
         EXPECT_EQ(r.tdc.ref_clk_div, 6u);
         EXPECT_EQ(r.tdc.m_set, 8u);
         EXPECT_FALSE(r.tdc.resolution_adjust);
         EXPECT_TRUE(r.tdc.start_falling_edge);
         EXPECT_TRUE(r.tdc.ttl_inputs);
         EXPECT_EQ(r.tdc.subdev_to_channel_stride, 4u);
         EXPECT_EQ(r.tdc.time_bin_corr, -12);
     }},
    {"ReadWriteTimingWords",
     {{"TDC:RDN1Start", "5"}, {"TDC:RDN1Stop", "6"}, {"TDC:RDN2Start", "7"}, {"TDC:RDN2Stop", "8"},
      {"TDC:WRN1Start", "9"}, {"TDC:WRN1Stop", "10"}, {"TDC:WRN2Start", "11"}, {"TDC:WRN2Stop", "65537"}},
     [](const Records& r) {
         const device::GpxTimingWords& w = r.tdc.rw_timing;
         // Each word gets a different number, so a key wired to the wrong field fails here.
         EXPECT_EQ(w.rdn1_start, 5);
         EXPECT_EQ(w.rdn1_stop, 6);
         EXPECT_EQ(w.rdn2_start, 7);
         EXPECT_EQ(w.rdn2_stop, 8);
         EXPECT_EQ(w.wrn1_start, 9);
         EXPECT_EQ(w.wrn1_stop, 10);
         EXPECT_EQ(w.wrn2_start, 11);
         EXPECT_EQ(w.wrn2_stop, 1);  // low 16 bits
     }},
    {"SimulatedStartKeys",
     {{"TDC:SimulStartCount", "3"}, {"TDC:SimulStartPeriod", "40"}, {"TDC:SimulStartDelay", "5"},
      {"TDC:SimulTrainCount", "6"}, {"TDC:SimulTrainPeriod", "700"}, {"TDC:SimulStartMask", "0xF"}},
     [](const Records& r) {
         const device::SimStartParams& s = r.tdc.sim_start;
         EXPECT_EQ(s.start_count, 3);
         EXPECT_EQ(s.start_period, 40);
         EXPECT_EQ(s.start_delay, 5);
         EXPECT_EQ(s.train_count, 6);
         EXPECT_EQ(s.train_period, 700);
         // Hexadecimal text is accepted: 0xF is read as 15.
         EXPECT_EQ(s.start_mask, 15);
     }},

    // --- start, reference measurement, binning
    {"SoftTimeBinningExponent", {{"TDC:SoftTimeBinning", "8"}},
     [](const Records& r) { EXPECT_EQ(r.tdc.soft_time_binning_exp, 3); }},
    {"ExtGpxStartSwitchesReferenceOff",
     {{"TDC:Ext_Gpx_Start", "Y"}, {"TDC:ReferenceMeasurement", "Y"}, {"TDC:ChronoStack", "Y"},
      {"TDC:ChronoDepth", "5"}},
     [](const Records& r) {
         EXPECT_TRUE(r.tdc.ext_gpx_start);
         // An external start overrides the request for a reference measurement. ChronoDepth
         // depends on that measurement, so the 5 is dropped too, while ChronoStack is independent
         // and is still taken.
         EXPECT_FALSE(r.tdc.ref_measure);
         EXPECT_EQ(r.tdc.chrono_depth, 0);
         EXPECT_TRUE(r.tdc.chrono_stack);
     }},
    {"ReferenceMeasurementTakesChronoDepth", {{"TDC:ReferenceMeasurement", "Y"}, {"TDC:ChronoDepth", "5"}},
     [](const Records& r) {
         EXPECT_TRUE(r.tdc.ref_measure);
         EXPECT_EQ(r.tdc.chrono_depth, 5);
     }},
    {"ReferenceChannelsOutside0To15BecomeMinus1",
     {{"TDC:ReferenceChannel0", "16"}, {"TDC:ReferenceChannel1", "15"}, {"TDC:ReferenceChannel2", "-5"},
      {"TDC:ReferenceChannel3", "-1"}, {"TDC:ReferenceChannel4", "0"}, {"TDC:ReferenceChannel5", "-2147483648"}},
     [](const Records& r) {
         // 15 and 0 are the two ends of the valid range and are kept. 16, -5 and the smallest int
         // lie outside and become -1, as do the channels without a key.
         const int32_t expected[16] = {-1, 15, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
         for (int i = 0; i < 16; ++i) EXPECT_EQ(r.tdc.ref_channels[i], expected[i]) << i;
     }},
    {"StartCounterOffIgnoresStartPeriod", {{"TDC:StartPeriod", "1024"}},
     [](const Records& r) { EXPECT_EQ(r.tdc.configured_start_period, 0); }},
    {"StartCounterOnTakesStartPeriod", {{"TDC:StartCounter", "Y"}, {"TDC:StartPeriod", "1024"}},
     [](const Records& r) { EXPECT_EQ(r.tdc.configured_start_period, 1024); }},
    {"StartAndTimingValues",
     {{"TDC:Start_Divider", "3"}, {"TDC:StartTimer", "20"}, {"TDC:ExtendedTimeRange", "Y"},
      {"TDC:SeparationTimer", "70000"}, {"TDC:StartStopRule", "2"}, {"TDC:BurstValue", "2"},
      {"TDC:BurstShift", "4"}, {"TDC:BurstMaxPeriod", "9"}, {"TDC:Modulo", "1000"}, {"TDC:CommonShift", "-7"},
      {"TDC:Data_Flow_Off", "Y"}, {"TDC:SubdeviceMask", "0x3"}},
     [](const Records& r) {
         EXPECT_EQ(r.tdc.start_divider, 3);
         EXPECT_EQ(r.tdc.start_timer, 20);
         EXPECT_TRUE(r.tdc.extended_time_range);
         // Only the low 16 bits are kept: 70000 - 65536 = 4464.
         EXPECT_EQ(r.tdc.separation_timer, 70000 & 0xFFFF);
         EXPECT_EQ(r.tdc.start_stop_rule, 2);
         EXPECT_EQ(r.tdc.burst_value, 2);
         EXPECT_EQ(r.tdc.burst_shift, 4);
         EXPECT_EQ(r.tdc.burst_max_period, 9);
         EXPECT_EQ(r.tdc.modulo, 1000);
         EXPECT_EQ(r.tdc.common_shift, -7);
         EXPECT_TRUE(r.tdc.data_flow_off);
         EXPECT_EQ(r.tdc.subdevice_mask, 3);
     }},
    {"HardwareBinningAsShifts",
     {{"DLD:HardwareBinningX", "4"}, {"DLD:HardwareBinningY", "1"}, {"DLD:HardwareBinningTime", "256"}},
     [](const Records& r) {
         // A factor is turned into its base-2 logarithm: 4 becomes 2, 1 becomes 0 and 256 becomes
         // 8.
         EXPECT_EQ(r.dld.binning.x, 2u);
         EXPECT_EQ(r.dld.binning.y, 0u);
         EXPECT_EQ(r.dld.binning.t, 8u);
     }},
    {"HardwareBinningOldKeepsValuesAsShifts",
     {{"DLD:HardwareBinningX", "3"}, {"DLD:HardwareBinningOld", "Y"}, {"DLD:HardwareBinningTime", "-1"}},
     [](const Records& r) {
         EXPECT_EQ(r.dld.binning.x, 3u);
         // In the old style the number is taken as the shift itself, so 3 stays 3.
         // HardwareBinningY has no entry, and its default of 1 now remains 1, whereas the new
         // style would turn it into 0.
         EXPECT_EQ(r.dld.binning.y, 1u);
         EXPECT_EQ(r.dld.binning.t, ~uint64_t{0});  // sign-extended
     }},
    {"HardwareRoiAndModulo",
     {{"DLD:HardwareModulo", "12"}, {"DLD:HardwareRoiOffsetX", "1"}, {"DLD:HardwareRoiOffsetY", "2"},
      {"DLD:HardwareRoiOffsetTime", "-5"}, {"DLD:HardwareRoiSizeX", "10"}, {"DLD:HardwareRoiSizeY", "20"},
      {"DLD:HardwareRoiSizeTime", "30"}},
     [](const Records& r) {
         EXPECT_EQ(r.dld.hardware_modulo, 12);
         EXPECT_EQ(r.dld.roi.x_offset, 1);
         EXPECT_EQ(r.dld.roi.y_offset, 2);
         EXPECT_EQ(r.dld.roi.t_offset, -5);
         EXPECT_EQ(r.dld.roi.x_size, 10);
         EXPECT_EQ(r.dld.roi.y_size, 20);
         EXPECT_EQ(r.dld.roi.t_size, 30);
     }},

    // --- DLD windows, transformation, offsets
    {"FourQuadrantWindowsFromTheirOwnKeys",
     {{"device:det_type", "4QDLD"}, {"DLD:TimeDif1Min", "-1000"}, {"DLD:Timeout", "5"},
      {"4QDLD:Q0_Timeout", "12"}, {"4QDLD:Q3_SumDifMax", "77"}, {"4QDLD:Q15_TimeDif2Max", "66"}},
     [](const Records& r) {
         EXPECT_EQ(r.dev.device_type, vocabulary::kDevType4QDLD);
         // For this device type the windows come from the 4QDLD keys, so the DLD limits and the
         // DLD timeout of 5 are ignored. Each quadrant key changes one field and the other fields
         // keep their defaults.
         EXPECT_EQ(r.dld.windows[0], (vocabulary::DldWindow{-4096, 4095, -4096, 4095, -256, 255, 12}));
         EXPECT_EQ(r.dld.windows[3], (vocabulary::DldWindow{-4096, 4095, -4096, 4095, -256, 77, 0}));
         EXPECT_EQ(r.dld.windows[15], (vocabulary::DldWindow{-4096, 4095, -4096, 66, -256, 255, 0}));
         // Had the ignored DLD:TimeDif1Min of -1000 been used, this would be 1000.
         EXPECT_EQ(r.dld.offset_x, 4096);  // from the quadrant window
     }},
    {"OtherKindsReadWindowZeroOnly",
     {{"device:det_type", "2DDLD"}, {"DLD:TimeDif1Min", "-1000"}, {"DLD:TimeDif2Max", "300"},
      {"DLD:SumDifMin", "-10"}, {"DLD:Timeout", "5"}, {"4QDLD:Q1_SumDifMax", "77"}},
     [](const Records& r) {
         EXPECT_EQ(r.dev.device_type, vocabulary::kDevType2DDLD);
         EXPECT_EQ(r.dld.windows[0], (vocabulary::DldWindow{-1000, 4095, -4096, 300, -10, 255, 5}));
         // A quadrant key has no effect on this device type, and windows after the first keep
         // their initial limits.
         EXPECT_EQ(r.dld.windows[1], (vocabulary::DldWindow{-4096, 4095, -4096, 4095, -256, 255, 0}));
     }},
    {"DldOffsetsFromWindowZeroAndStretch",
     {{"DLD:TimeDif1Min", "-100"}, {"DLD:TimeDif2Min", "101"}, {"DLD:StretchX", "2.5"}, {"DLD:StretchY", "0.5"},
      {"DLD:ShiftX", "3"}, {"DLD:ShiftY", "-4"}},
     [](const Records& r) {
         // The sign of the minimum is flipped before stretching: 100 * 2.5 = 250 for x and -101 *
         // 0.5 = -50.5 for y. ShiftX and ShiftY are stored separately and do not enter the
         // offsets.
         EXPECT_EQ(r.dld.offset_x, 250);
         EXPECT_EQ(r.dld.offset_y, -50);  // -50.5 toward zero
         EXPECT_EQ(r.dld.shift_x, 3);
         EXPECT_EQ(r.dld.shift_y, -4);
     }},
    {"DldOffsetBeyondIntIsLimited", {{"DLD:TimeDif1Min", "-2000000000"}, {"DLD:StretchX", "10"}},
     [](const Records& r) { EXPECT_EQ(r.dld.offset_x, kIntMax); }},
    {"StretchOldTakesPercentAndLeavesTheRest",
     {{"DLD:StretchOld", "Y"}, {"DLD:StretchX", "150"}, {"DLD:RFactor", "3.5"}, {"DLD:Smear", "4"}},
     [](const Records& r) {
         // The old style reads the stretch as a percentage, so 150 becomes 1.5.
         EXPECT_DOUBLE_EQ(r.dld.transform.stretch_x, 1.5);
         EXPECT_DOUBLE_EQ(r.dld.transform.stretch_y, 1.0);
         // These fields stay 0, even though Smear is given as 4, because the old style skips them;
         // a new-style read without keys would set the boost and the smear to 1.0. RFactor is read
         // in both styles.
         EXPECT_EQ(r.dld.transform.stretch_boost, 0.0);
         EXPECT_EQ(r.dld.transform.xo_0.stretch, 0.0);
         EXPECT_EQ(r.dld.transform.smear, 0.0);
         EXPECT_EQ(r.dld.transform.r_factor, 3.5);
     }},
    {"StretchNew",
     {{"DLD:StretchX", "150"}, {"DLD:StretchBoost", "2"}, {"DLD:Stretch_Yl_45", "3"}, {"DLD:Offset_Xu_0", "-2"},
      {"DLD:RStrength", "4"}, {"DLD:RotationPhi", "0.25"}},
     [](const Records& r) {
         // Without StretchOld the number is used directly as a factor, so the same 150 is not
         // divided by 100.
         EXPECT_EQ(r.dld.transform.stretch_x, 150.0);
         EXPECT_EQ(r.dld.transform.stretch_boost, 2.0);
         EXPECT_EQ(r.dld.transform.yl_45.stretch, 3.0);
         EXPECT_EQ(r.dld.transform.xu_0.offset, -2.0);
         EXPECT_EQ(r.dld.transform.r_strength, 4);
         EXPECT_EQ(r.dld.transform.rotation_phi, 0.25);
     }},
    {"MultiHitDepthAbove5Becomes5", {{"DLD:MultiHitDepth", "9"}},
     [](const Records& r) { EXPECT_EQ(r.dld.multi_hit_depth, 5); }},
    {"MultiHitDepthNegativeStays", {{"DLD:MultiHitDepth", "-3"}},
     [](const Records& r) { EXPECT_EQ(r.dld.multi_hit_depth, -3); }},
    {"GeometryBeyondIntIsLimited",
     {{"DLD:det_size_x", "1000000000000"}, {"DLD:det_size_y", "-1000000000000"}, {"DLD:det_size_t", "0x10"},
      {"DLD:pix_size_x", "0.5"}},
     [](const Records& r) {
         // Sizes too large for 32 bits stop at the nearest limit, in both directions; plain
         // truncation would give an unrelated number.
         EXPECT_EQ(r.dld.geometry.det_size_x, kIntMax);
         EXPECT_EQ(r.dld.geometry.det_size_y, std::numeric_limits<int32_t>::min());
         EXPECT_EQ(r.dld.geometry.det_size_t, 16);
         EXPECT_EQ(r.dld.geometry.pix_size_x, 0.5);
     }},
    {"RawDataOptions",
     {{"DLD:x4DLD", "Y"}, {"DLD:RawdataModeFallingEdgeWorkaround", "Y"}, {"DLD:RawdataModeStartctrTolerance", "-1"}},
     [](const Records& r) {
         EXPECT_TRUE(r.dld.x4_dld);
         EXPECT_TRUE(r.dld.rawdata_falling_edge_workaround);
         // Converting -1 to the unsigned field gives the largest 32-bit value.
         EXPECT_EQ(r.dld.rawdata_startctr_tolerance, 0xFFFFFFFFu);
     }},

    // --- channel role table
    {"ChannelRoleLaterAssignmentWins", {{"DLD:TDCChannelForX1", "0"}, {"DLD:TDCChannelForY1", "0"}},
     [](const Records& r) {
         // Roles are entered one after another, with Y1 after X1, so Y1 takes channel 0 and X1 is
         // left without a channel. X2 and Y2 keep their default channels 1 and 3, and channel 2 is
         // empty because Y1 was moved away from it.
         EXPECT_EQ(r.dld.channel_roles[0], vocabulary::kChannelRoleY1);
         EXPECT_EQ(r.dld.channel_roles[1], vocabulary::kChannelRoleX2);
         EXPECT_EQ(r.dld.channel_roles[2], vocabulary::kChannelRoleNone);
         EXPECT_EQ(r.dld.channel_roles[3], vocabulary::kChannelRoleY2);
     }},
    {"ChannelRoleOutsideTheTableIsIgnored",
     {{"DLD:TDCChannelForX1", "300"}, {"DLD:TDCChannelForX2", "-1"}, {"DLD:TDCChannelForY1", "255"},
      {"DLD:TDCChannelForY2", "-2147483648"}},
     [](const Records& r) {
         // 255 is a valid index and receives Y1, while 300, -1 and the smallest int are dropped
         // without touching the table. A dropped role does not return to its default channel, so
         // channels 0 to 3 must be empty as well.
         for (std::size_t i = 0; i < vocabulary::kChannelRoleCount; ++i) {
             EXPECT_EQ(r.dld.channel_roles[i], i == 255 ? vocabulary::kChannelRoleY1 : vocabulary::kChannelRoleNone) << i;
         }
     }},

    // --- device, control and small sections
    {"ControlAndIdentity",
     {{"device:sn", "SN-7"}, {"device:dev_count", "1"}, {"control:iterations", "3"}, {"control:keep_open", "Y"},
      {"histograms:time_modulo", "8"}, {"histograms:time_offset", "-2"}, {"CMOS:CmosType", "IMX421"},
      {"DCA:MaxDelay", "2.5"}, {"DCA:SingleDelay", "0x10"}},
     [](const Records& r) {
         EXPECT_EQ(r.settings.device_serial, "SN-7");
         EXPECT_EQ(r.dev.dev_count, 1);
         EXPECT_EQ(r.settings.iterations, 3);
         EXPECT_TRUE(r.settings.keep_open);
         EXPECT_EQ(r.dev.histo_time_modulo, 8);
         EXPECT_EQ(r.dev.histo_time_offset, -2);
         // The sensor name is matched as text and stored as a constant.
         EXPECT_EQ(r.dev.cmos_type, device::kCmosTypeIMX421);
         // The field holds whole numbers, so 2.5 loses its fraction; the next one shows that
         // hexadecimal text works here too.
         EXPECT_EQ(r.dev.dca_max_delay, 2);
         EXPECT_EQ(r.dev.dca_single_delay, 16);
     }},
    // The device counts iterations in 16 bits: beyond that the count is
    // clamped (and logged), never wrapped.
    {"IterationsAtTheRegisterTop", {{"control:iterations", "65535"}},
     [](const Records& r) { EXPECT_EQ(r.settings.iterations, 65535); }},
    {"IterationsAboveTheRegisterAreClamped", {{"control:iterations", "65536"}},
     [](const Records& r) { EXPECT_EQ(r.settings.iterations, 65535); }},
    {"IterationsFarAboveTheRegisterAreClamped", {{"control:iterations", "100000"}},
     [](const Records& r) { EXPECT_EQ(r.settings.iterations, 65535); }},
    {"IterationsZeroStay", {{"control:iterations", "0"}},
     [](const Records& r) { EXPECT_EQ(r.settings.iterations, 0); }},
    {"NegativeIterationsAreClampedToZero", {{"control:iterations", "-1"}},
     [](const Records& r) { EXPECT_EQ(r.settings.iterations, 0); }},
    {"SimulationTakesTheSimulationFile",
     {{"control:Simulation", "Y"}, {"TDC:firmware", "fw.bin"}, {"TDC:BulkDataFile", "out.txt"}},
     [](const Records& r) {
         EXPECT_TRUE(r.settings.simulation);
         // In simulation this field holds the simulation file name, and the firmware entry is
         // passed over. The row gives no SimulationDataFile, so the name is not taken from an
         // entry listed here.
         EXPECT_EQ(r.settings.fpga_init_text, "sim_input.txt");
         EXPECT_EQ(r.settings.bulk_file_name, "out.txt");
     }},
    {"RealDeviceTakesTheFirmware", {{"TDC:firmware", "fw.bin"}, {"TDC:SimulationDataFile", "sim.txt"}},
     [](const Records& r) { EXPECT_EQ(r.settings.fpga_init_text, "fw.bin"); }},
    {"FlimSettings",
     {{"FLIM:FrameTriggerEdge", "1"}, {"FLIM:LineTriggerEdge", "0"}, {"FLIM:PixelTriggerEdge", "1"},
      {"FLIM:PixelTriggerMode", "5"}, {"FLIM:XY_Swap", "Y"}, {"FLIM:BothWayScan", "Y"}},
     [](const Records& r) {
         // Each edge set to 1 sets its own bit in 0x70. Frame and pixel account for 0x10 and 0x40,
         // and the line edge at 0 leaves 0x20 clear. The trigger mode of 5 is kept in its own
         // field and does not show up in this word.
         EXPECT_EQ(r.dev.flim_trigger_word, 0x50);
         EXPECT_EQ(r.dev.flim_configured_pixel_trigger_mode, vocabulary::kPixelTriggerTableFromFile);
         EXPECT_TRUE(r.dev.flim_xy_swap);
         EXPECT_TRUE(r.dev.flim_both_way_scan);
     }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Keys, ParamsDerived, ::testing::ValuesIn(kDerivedCases),
                         [](const ::testing::TestParamInfo<DerivedCase>& info) { return info.param.name; });

// ------------------------------------------- values that are only changed

TEST(ParamsRead, SaveBulkFalseNeverClearsTheFlag) {
    // The entry can switch the flag on but not off, so a value of true set before the read has to
    // survive an explicit N.
    Records r;
    r.settings.save_bulk = true;
    params_test::read_into(r, {{"control:SaveBulk", "N"}});
    EXPECT_TRUE(r.settings.save_bulk);

    Records off;
    params_test::read_into(off, {{"control:SaveBulk", "Y"}});
    EXPECT_TRUE(off.settings.save_bulk);
}

TEST(ParamsRead, ModeOffsetAndFlowFlagsChangeOnlyTheirBits) {
    Records r;
    // Starts at 0xB and must end at 0xD. The sync entry sets 0x4, the missing ext_trigger entry
    // clears 0x2, and 0x1 and 0x8 belong to neither key and stay.
    r.tdc.mode_offset = 0x1 | 0x2 | 0x8;
    // With no statistics or milliseconds entry the low three bits are cleared, and 0x80, which the
    // reader does not manage, must remain.
    r.tdc.output_format.flow_flags = 0x80 | 0x07;
    params_test::read_into(r, {{"TDC:Measurement_to_Start_Sync", "Y"}});
    EXPECT_EQ(r.tdc.mode_offset, 0x1 | 0x4 | 0x8);
    EXPECT_EQ(r.tdc.output_format.flow_flags, 0x80);

    // The opposite case from fresh records: the external trigger sets 0x2 and the missing sync
    // entry leaves 0x4 clear.
    Records t;
    params_test::read_into(t, {{"control:ext_trigger", "Y"}});
    EXPECT_EQ(t.tdc.mode_offset, 0x2);
}

TEST(ParamsRead, FlimEdgesKeepTheOtherBits) {
    Records r;
    // The reader owns only the three edge bits, 0x70 together. Starting with all of them set
    // proves that a missing edge key clears its bit, while the low four bits are kept.
    r.dev.flim_trigger_word = 0x7F;
    params_test::read_into(r, {}); // all edges falling by default
    EXPECT_EQ(r.dev.flim_trigger_word, 0x0F);

    // Starts from the previous result and goes the other way: all three edges set to 1 bring 0x70
    // back without disturbing 0x0F.
    Records rising;
    rising.dev.flim_trigger_word = 0x0F;
    params_test::read_into(
        rising, {{"FLIM:FrameTriggerEdge", "1"}, {"FLIM:LineTriggerEdge", "1"}, {"FLIM:PixelTriggerEdge", "1"}});
    EXPECT_EQ(rising.dev.flim_trigger_word, 0x7F);
}

TEST(ParamsRead, I2cModulesAreResetForTheI2cReader) {
    // Fills in leftovers of an earlier set-up. The read must clear the module flags and the
    // resistors although no entry mentions them, and the resistor count and list have to be
    // emptied together so that they agree.
    Records r;
    r.settings.i2c.present = true;
    r.settings.i2c.divider_module_present = true;
    r.settings.i2c.start_stop_rule_module_present = true;
    r.settings.i2c.resistor_count = 2;
    r.settings.i2c.resistors.resize(2);
    params_test::read_into(r, {});
    EXPECT_FALSE(r.settings.i2c.divider_module_present);
    EXPECT_FALSE(r.settings.i2c.start_stop_rule_module_present);
    EXPECT_EQ(r.settings.i2c.resistor_count, 0u);
    EXPECT_TRUE(r.settings.i2c.resistors.empty());
}

TEST(ParamsRead, ChannelListsAreReplaced) {
    Records r;
    // Both lists start longer than the result and filled with other values, so appending to them
    // or overwriting just a part would be noticed. Two chips give the minimum of 16 shifts and two
    // mask bytes, with the low byte of 0x0201 going to chip 0.
    r.tdc.channel_shifts.assign(40, 9);
    r.tdc.channel_masks.assign(5, 0xAA);
    params_test::read_into(r, {{"TDC:GpxCount", "2"}, {"TDC:chmask", "0x0201"}});
    EXPECT_EQ(r.tdc.channel_shifts, std::vector<int>(16, 0));
    EXPECT_EQ(r.tdc.channel_masks, (std::vector<uint8_t>{0x01, 0x02}));
}

TEST(ParamsRead, DebugLevelPrintsTheConfigurationSource) {
    ::testing::internal::CaptureStdout();
    const auto quiet = read({});
    // At the default debug level of 0 the read prints nothing. Fetching the text also ends the
    // capture, which must happen before the next one starts, as GoogleTest allows one stdout
    // capture at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    const auto r = read({{"control:DebugLevel", "2"}});
    // The whole output is compared, newline included, so any further line printed at level 2
    // during the read makes this fail.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "configuration source used: simple configuration\n");
    EXPECT_EQ(r->settings.debug_level, 2);
}

} // namespace
