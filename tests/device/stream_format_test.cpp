/*
 * Checks the bit layouts that define_format works out for input and output records, using plain
 * parameter structs. A Setup holds the settings, compute copies them into a fresh Formats and runs
 * define_format, and describe turns each resulting layout into one string that a table row can be
 * compared with. Further tests cover what the table leaves out: flags and reserved bytes, masks,
 * the overload that takes capabilities, a sweep over extreme settings and the debug print. Those
 * that need values in place before the call, or other arguments, build their own Formats and call
 * define_format directly.
 */
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "device/DeviceParams.h"
#include "device/fpga/FpgaCapabilities.h"
#include "device/StreamFormat.h"

namespace {

// One line per record: total, then offset+length of channel, time data,
// time tag, start counter, dif1, dif2, sum and sign counter.
std::string describe(const zk_tdc_format& f) {
    // Seventeen numbers of up to three digits plus the labels stay well under 200 characters. Flow
    // flags and reserved bytes are not part of the string, so a separate test checks them.
    char buf[200];
    std::snprintf(buf, sizeof buf, "t%u ch%u+%u td%u+%u tt%u+%u sc%u+%u d1 %u+%u d2 %u+%u su%u+%u sg%u+%u",
                  f.total_bits, f.channel_offset, f.channel_length, f.time_data_offset, f.time_data_length,
                  f.time_tag_offset, f.time_tag_length, f.start_counter_offset, f.start_counter_length, f.dif1_offset,
                  f.dif1_length, f.dif2_offset, f.dif2_length, f.sum_offset, f.sum_length, f.sign_counter_offset,
                  f.sign_counter_length);
    return buf;
}

// The defaults describe a 4-byte TDC record without a periodic start, so a table row names just
// what differs from that.
struct Setup {
    int type = vocabulary::kDevTypeTDC;
    int mode = device::kGpxModeR;
    // Drives the width of the channel field in the TDC output: 4 gives 4 bits, -1 gives 1, -2
    // gives 2, and -3, -4 and -6 give 9.
    int rd = 4;
    // For the DLD kinds, 0, 1, 2 and 3 give 9, 10, 11 and 12 bits to each of dif1 and dif2, and 7
    // gives 12 as well. The sum takes what is left: with 1 in a 32-bit word that is 32 - 2 * 10 =
    // 12 bits from bit 20. With -1 the input falls back to the TDC layout and the output becomes
    // 64 bits wide even for n_bytes 4.
    int sd = 1;
    int n_bytes = 4;
    int time_tag = 0;
    // Takes effect together with a nonzero period; two rows set one without the other and expect
    // the plain layout.
    bool ext_start = false;
    // Its base-two logarithm sets the width of the time field: 1024 gives 10 bits of TDC time
    // data, and 8 gives 3 for SRM. The 2DDLD sum is two bits wider than that, so 16 gives 6 bits
    // and 1024 gives 12. The start counter follows directly above.
    int period = 0;
    // Matters for the 8-byte DLD rows, where 16 gives a 32-bit input layout and 32 gives a 64-bit
    // one, while the output is the same for both.
    unsigned reg_bits = 16;
    // Counts bits, not a divisor: with a period of 16 a value of 2 cuts the input sum from 6 bits
    // to 4. The output sum in that row keeps its 6 bits.
    uint64_t bin_t = 0;
};

// Groups the three parameter blocks that define_format takes. The computed layouts, masks, channel
// index position and input data width are all read back from tdc.
struct Formats {
    device::TdcParams tdc;
    device::DevParams dev;
    device::DldParams dld;
};

// The channel index position and the input data width start at 77 and 99
// to show which layouts set them.
std::unique_ptr<Formats> compute(const Setup& s) {
    auto f = std::make_unique<Formats>();
    f->tdc.channel_index_pos = 77;
    f->tdc.input_data_width = 99;
    f->dev.device_type = s.type;
    f->tdc.gpx_mode = s.mode;
    f->tdc.rd_format = s.rd;
    f->dld.sd_format = s.sd;
    f->tdc.n_bytes = s.n_bytes;
    f->tdc.time_tag = s.time_tag;
    f->tdc.ext_gpx_start = s.ext_start;
    f->tdc.configured_start_period = s.period;
    f->dld.binning.t = s.bin_t;
    // Debug level 0 prints nothing, which is why a null stream can be passed here.
    define_format(s.reg_bits, f->tdc, f->dev, f->dld, 0, nullptr);
    return f;
}

// One table row: the settings, then the expected describe strings for the input and output layouts
// and the two extra values that define_format leaves in tdc.
struct FormatCase {
    const char* name;
    Setup setup;
    const char* input;
    const char* output;
    int channel_index_pos; // -1: left as it was
    // Nonzero just for the 8-byte DLD rows that have an SD format. No row expects the preset 99,
    // so a layout that failed to write this value would be caught.
    int input_data_width;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// messages; without it the struct would be dumped as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }


// A nonzero period also switches the external start on, so one argument selects the periodic
// layout. Rows that need the two apart change the returned Setup in a lambda.
Setup tdc(int rd, int n_bytes = 4, int period = 0, int mode = device::kGpxModeR) {
    Setup s;
    s.rd = rd;
    s.n_bytes = n_bytes;
    s.ext_start = period != 0;
    s.period = period;
    s.mode = mode;
    return s;
}

// Works on its own copy of the Setup, so a TDC setup can be reused for another device type with
// its format, byte count and period intact.
Setup of_type(int type, Setup s) {
    s.type = type;
    return s;
}

// Couples period and external start in the same way as tdc(). rd and mode keep their defaults, so
// rows with sd -1 show the rd 4 TDC layout as their input.
Setup dld(int type, int sd, int n_bytes = 4, int period = 0, unsigned reg_bits = 16, int time_tag = 0,
          uint64_t bin_t = 0) {
    Setup s;
    s.type = type;
    s.sd = sd;
    s.n_bytes = n_bytes;
    s.ext_start = period != 0;
    s.period = period;
    s.reg_bits = reg_bits;
    s.time_tag = time_tag;
    s.bin_t = bin_t;
    return s;
}

// Expected where a kind has no layout at all: 3DDLD gets this for both directions, Counter1 for
// the input while its output still reports 32 bits.
const char* const kEmpty = "t0 ch0+0 td0+0 tt0+0 sc0+0 d1 0+0 d2 0+0 su0+0 sg0+0";
// Four channel bits at the top and 28 bits of time data below. Without a time tag the input keeps
// these 32 bits even when n_bytes is 8; just the output widens.
const char* const kTdcRd4 = "t32 ch28+4 td0+28 tt0+0 sc0+0 d1 0+0 d2 0+0 su0+0 sg0+0";
// With a period of 1024 the time data needs 10 bits, so the start counter begins at bit 10 and
// gets the remaining 28 - 10 = 18 below the channel.
const char* const kTdcRd4Periodic = "t32 ch28+4 td0+10 tt0+0 sc10+18 d1 0+0 d2 0+0 su0+0 sg0+0";

// To check a row by hand, add offset and length: each field should end where the next one begins.
// For TdcR_Rd4_PeriodicStart_8Bytes the output has td 0+16, sc 16+44 and ch 60+4, which ends at
// 64. In the row with time tag and binning the input runs su 20+4, sc 24+23, tt 47+17, again
// ending at 64. A field of length 0 may still carry a nonzero offset, and the strings compare that
// offset too.
const FormatCase kFormatCases[] = {
    // --- TDC kinds
    {"TdcR_Rd4", tdc(4), kTdcRd4, "t32 ch28+4 td0+28 tt0+0 sc0+0 d1 0+0 d2 0+0 su0+0 sg28+0", 4, 0},
    {"TdcR_Rd4_PeriodicStart", tdc(4, 4, 1024), kTdcRd4Periodic,
     "t32 ch28+4 td0+10 tt0+0 sc10+18 d1 0+0 d2 0+0 su0+0 sg28+0", 4, 0},
    {"TdcR_Rd4_PeriodicStart_8Bytes", tdc(4, 8, 1024), kTdcRd4Periodic,
     "t64 ch60+4 td0+16 tt0+0 sc16+44 d1 0+0 d2 0+0 su0+0 sg60+0", 4, 0},
    {"TdcR_Rd4_8Bytes", tdc(4, 8), kTdcRd4, "t64 ch60+4 td0+60 tt0+0 sc0+0 d1 0+0 d2 0+0 su0+0 sg60+0", 4, 0},
    {"TdcR_Rd4_ExtStartWithoutPeriod",
     [] {
         Setup s = tdc(4);
         // No period is set, so there is no time range to split off and the start counter stays at
         // length 0.
         s.ext_start = true;
         return s;
     }(),
     kTdcRd4, "t32 ch28+4 td0+28 tt0+0 sc0+0 d1 0+0 d2 0+0 su0+0 sg28+0", 4, 0},
    {"TdcR_Rd4_PeriodWithoutExtStart",
     [] {
         Setup s = tdc(4);
         // The reverse case: a period alone must not bring in the start counter.
         s.period = 1024;
         return s;
     }(),
     kTdcRd4, "t32 ch28+4 td0+28 tt0+0 sc0+0 d1 0+0 d2 0+0 su0+0 sg28+0", 4, 0},
    {"TdcR_Rd4_TimeTag",
     [] {
         Setup s = tdc(4, 8);
         // The tag fills the upper 32 bits, so channel and time data keep their 4-byte positions
         // (28+4 and 0+28) instead of moving up to bit 60 as in TdcR_Rd4_8Bytes.
         s.time_tag = 1;
         return s;
     }(),
     "t64 ch28+4 td0+28 tt32+32 sc0+0 d1 0+0 d2 0+0 su0+0 sg0+0",
     "t64 ch28+4 td0+28 tt32+32 sc0+0 d1 0+0 d2 0+0 su0+0 sg28+0", 4, 0},
    {"TdcR_RdMinus1", tdc(-1), "t32 ch28+4 td0+23 tt0+0 sc23+0 d1 0+0 d2 0+0 su0+0 sg0+0",
     "t32 ch31+1 td0+31 tt0+0 sc31+0 d1 0+0 d2 0+0 su0+0 sg31+0", 1, 0},
    {"TdcM_RdMinus4", tdc(-4, 4, 0, device::kGpxModeM), "t32 ch28+4 td0+23 tt0+0 sc23+0 d1 0+0 d2 0+0 su0+0 sg0+0",
     "t32 ch23+9 td0+7 tt0+0 sc23+0 d1 0+0 d2 0+0 su0+0 sg7+16", 9, 0},
    {"TdcG_RdMinus2", tdc(-2, 4, 0, device::kGpxModeG), "t32 ch28+4 td0+22 tt0+0 sc22+0 d1 0+0 d2 0+0 su0+0 sg0+0",
     "t32 ch30+2 td0+30 tt0+0 sc30+0 d1 0+0 d2 0+0 su0+0 sg30+0", 2, 0},
    {"TdcI_RdMinus2", tdc(-2, 4, 0, device::kGpxModeI), "t32 ch26+4 td0+17 tt0+0 sc18+8 d1 0+0 d2 0+0 su0+0 sg0+0",
     "t32 ch30+2 td0+22 tt0+0 sc22+8 d1 0+0 d2 0+0 su0+0 sg30+0", 2, 0},
    {"TdcI_RdMinus6", tdc(-6, 4, 0, device::kGpxModeI), "t32 ch26+6 td0+14 tt0+0 sc14+12 d1 0+0 d2 0+0 su0+0 sg0+0",
     // Legacy I-mode output: the time data would be 11 - 16 bits long; it is
     // dropped and the start counter is cut at bit 0.
     "t32 ch23+9 td0+0 tt0+0 sc0+7 d1 0+0 d2 0+0 su0+0 sg7+16", 9, 0},
    {"TdcI_RdMinus3_8Bytes", tdc(-3, 8, 0, device::kGpxModeI),
     "t32 ch29+3 td0+17 tt0+0 sc17+12 d1 0+0 d2 0+0 su0+0 sg0+0",
     // Negative in the 32-bit step (td (0,-5), sc (-5,12)), whole again
     // once widened to 64 bits.
     "t64 ch55+9 td0+17 tt0+0 sc17+22 d1 0+0 d2 0+0 su0+0 sg39+16", 9, 0},
    {"Flim_Rd4", of_type(vocabulary::kDevTypeFLIM, tdc(4)), kTdcRd4,
     "t32 ch28+4 td0+24 tt0+0 sc0+0 d1 0+0 d2 0+0 su0+0 sg24+4", 4, 0},
    {"Flim_Rd4_PeriodicStart_8Bytes", of_type(vocabulary::kDevTypeFLIM, tdc(4, 8, 1024)), kTdcRd4Periodic,
     "t64 ch60+4 td0+16 tt0+0 sc16+40 d1 0+0 d2 0+0 su0+0 sg56+4", 4, 0},
    {"Srm_4Bytes", of_type(vocabulary::kDevTypeSRM, tdc(4)), "t32 ch0+4 td0+23 tt0+0 sc0+5 d1 0+0 d2 0+0 su0+0 sg0+0",
     "t32 ch0+4 td0+23 tt0+0 sc0+5 d1 0+0 d2 0+0 su0+0 sg0+0", 4, 0},
    {"Srm_PeriodicStart", of_type(vocabulary::kDevTypeSRM, tdc(4, 4, 8)),
     "t32 ch0+4 td0+23 tt0+0 sc3+5 d1 0+0 d2 0+0 su0+0 sg0+0",
     "t32 ch0+4 td0+23 tt0+0 sc3+5 d1 0+0 d2 0+0 su0+0 sg0+0", 4, 0},
    {"Counter1", of_type(vocabulary::kDevTypeCounter1, tdc(4)), kEmpty,
     "t32 ch0+0 td0+0 tt0+0 sc0+0 d1 0+0 d2 0+0 su0+0 sg0+0", 0, 0},
    {"3DDLD", of_type(vocabulary::kDevType3DDLD, tdc(4)), kEmpty, kEmpty, -1, 0},

    // --- DLD kinds with an SD format
    {"2DDLD_Sd1", dld(vocabulary::kDevType2DDLD, 1), "t32 ch32+0 td0+0 tt0+0 sc20+0 d1 0+10 d2 10+10 su20+12 sg0+0",
     "t32 ch32+0 td0+0 tt0+0 sc0+0 d1 0+10 d2 10+10 su20+12 sg0+0", -1, 0},
    {"2DDLD_Sd1_PeriodicStart", dld(vocabulary::kDevType2DDLD, 1, 4, 16),
     "t32 ch32+0 td0+0 tt0+0 sc26+6 d1 0+10 d2 10+10 su20+6 sg0+0",
     "t32 ch32+0 td0+0 tt0+0 sc26+6 d1 0+10 d2 10+10 su20+6 sg0+0", -1, 0},
    {"2DDLD_Sd0", dld(vocabulary::kDevType2DDLD, 0), "t32 ch32+0 td0+0 tt0+0 sc18+0 d1 0+9 d2 9+9 su18+14 sg0+0",
     "t32 ch32+0 td0+0 tt0+0 sc0+0 d1 0+9 d2 9+9 su18+14 sg0+0", -1, 0},
    {"8SDLD_Sd2", dld(vocabulary::kDevType8SDLD, 2), "t32 ch32+0 td0+0 tt0+0 sc22+0 d1 0+11 d2 11+11 su22+10 sg0+0",
     "t32 ch32+0 td0+0 tt0+0 sc0+0 d1 0+11 d2 11+11 su22+10 sg0+0", -1, 0},
    {"4QDLD_Sd3", dld(vocabulary::kDevType4QDLD, 3), "t32 ch32+0 td0+0 tt0+0 sc24+0 d1 0+12 d2 12+12 su24+8 sg0+0",
     "t32 ch32+0 td0+0 tt0+0 sc0+0 d1 0+12 d2 12+12 su24+8 sg0+0", -1, 0},
    {"2DDLDHR_Sd7", dld(vocabulary::kDevType2DDLDHR, 7),
     "t32 ch32+0 td0+0 tt0+0 sc24+0 d1 0+12 d2 12+12 su24+8 sg0+0",
     "t32 ch32+0 td0+0 tt0+0 sc0+0 d1 0+12 d2 12+12 su24+8 sg0+0", -1, 0},
    {"2DDLD_Sd1_8Bytes_Reg16", dld(vocabulary::kDevType2DDLD, 1, 8),
     "t32 ch0+0 td0+0 tt0+0 sc20+0 d1 0+10 d2 10+10 su20+11 sg0+0",
     "t64 ch62+2 td0+0 tt0+0 sc0+0 d1 0+10 d2 10+10 su20+42 sg0+0", 0, 40},
    {"2DDLD_Sd3_8Bytes_Reg16", dld(vocabulary::kDevType2DDLD, 3, 8),
     "t32 ch0+0 td0+0 tt0+0 sc24+0 d1 0+12 d2 12+12 su24+7 sg0+0",
     "t64 ch62+2 td0+0 tt0+0 sc0+0 d1 0+12 d2 12+12 su24+38 sg0+0", 0, 38},
    {"2DDLD_Sd1_8Bytes_Reg16_PeriodicStart", dld(vocabulary::kDevType2DDLD, 1, 8, 16),
     // The input sum would be 11 - 36 bits long.
     "t32 ch0+0 td0+0 tt0+0 sc26+36 d1 0+10 d2 10+10 su20+0 sg0+0",
     "t64 ch62+2 td0+0 tt0+0 sc26+36 d1 0+10 d2 10+10 su20+6 sg0+0", 0, 40},
    {"2DDLD_Sd1_8Bytes_Reg32", dld(vocabulary::kDevType2DDLD, 1, 8, 0, 32),
     "t64 ch0+0 td0+0 tt0+0 sc20+0 d1 0+10 d2 10+10 su20+44 sg0+0",
     "t64 ch62+2 td0+0 tt0+0 sc0+0 d1 0+10 d2 10+10 su20+42 sg0+0", 0, 64},
    {"2DDLD_Sd1_8Bytes_Reg32_TimeTag_Periodic_Binned", dld(vocabulary::kDevType2DDLD, 1, 8, 16, 32, 1, 2),
     "t64 ch0+0 td0+0 tt47+17 sc24+23 d1 0+10 d2 10+10 su20+4 sg0+0",
     "t64 ch62+2 td0+0 tt0+0 sc26+36 d1 0+10 d2 10+10 su20+6 sg0+0", 0, 64},
    {"1DDLD_Sd0", dld(vocabulary::kDevType1DDLD, 0), "t32 ch32+0 td0+0 tt0+0 sc18+0 d1 0+9 d2 9+9 su18+14 sg0+0",
     "t32 ch32+0 td0+0 tt0+0 sc0+0 d1 0+9 d2 9+9 su18+14 sg0+16", -1, 0},

    // --- DLD kinds without an SD format: TDC input, fixed 64-bit output
    {"1DDLD_SdMinus1", dld(vocabulary::kDevType1DDLD, -1), kTdcRd4,
     // The sum would be 0 - 20 bits long.
     "t64 ch61+3 td0+0 tt0+0 sc0+0 d1 0+12 d2 12+8 su20+0 sg45+16", -1, 0},
    {"1DDLD_SdMinus1_PeriodicStart", dld(vocabulary::kDevType1DDLD, -1, 4, 1024), kTdcRd4Periodic,
     "t64 ch61+3 td0+0 tt0+0 sc33+12 d1 0+12 d2 12+8 su20+13 sg45+16", -1, 0},
    {"2DDLD_SdMinus1", dld(vocabulary::kDevType2DDLD, -1), kTdcRd4,
     "t64 ch61+3 td0+0 tt0+0 sc0+0 d1 0+12 d2 12+12 su24+37 sg0+0", -1, 0},
    {"2DDLD_SdMinus1_PeriodicStart", dld(vocabulary::kDevType2DDLD, -1, 4, 1024), kTdcRd4Periodic,
     "t64 ch61+3 td0+0 tt0+0 sc36+25 d1 0+12 d2 12+12 su24+12 sg61+0", -1, 0},

    // --- DCA
    {"Dca_4Bytes", of_type(vocabulary::kDevTypeDCA, tdc(4)), kTdcRd4,
     "t32 ch32+0 td0+0 tt0+0 sc0+0 d1 0+4 d2 4+4 su8+24 sg0+0", -1, 0},
    {"Dca_4Bytes_PeriodicStart", of_type(vocabulary::kDevTypeDCA, tdc(4, 4, 16)),
     "t32 ch28+4 td0+4 tt0+0 sc4+24 d1 0+0 d2 0+0 su0+0 sg0+0",
     "t32 ch32+0 td0+0 tt0+0 sc12+20 d1 0+4 d2 4+4 su8+4 sg0+0", -1, 0},
    {"Dca_8Bytes", of_type(vocabulary::kDevTypeDCA, tdc(4, 8)), kTdcRd4,
     "t64 ch62+2 td0+0 tt0+0 sc0+0 d1 0+4 d2 4+4 su8+54 sg0+0", 0, 0},
    {"Dca_8Bytes_PeriodicStart", of_type(vocabulary::kDevTypeDCA, tdc(4, 8, 16)),
     "t32 ch28+4 td0+4 tt0+0 sc4+24 d1 0+0 d2 0+0 su0+0 sg0+0",
     "t64 ch62+2 td0+0 tt0+0 sc12+50 d1 0+4 d2 4+4 su8+4 sg0+0", 0, 0},
};

class StreamFormatTable : public ::testing::TestWithParam<FormatCase> {};

// Runs one row through compute. EXPECT rather than ASSERT lets a single run report input, output
// and both extra values. A row with a negative channel_index_pos expects the preset 77 to be
// untouched.
TEST_P(StreamFormatTable, InputAndOutputLayouts) {
    const FormatCase& c = GetParam();
    auto f = compute(c.setup);
    EXPECT_EQ(describe(f->tdc.input_format), c.input);
    EXPECT_EQ(describe(f->tdc.output_format), c.output);
    EXPECT_EQ(f->tdc.channel_index_pos, c.channel_index_pos < 0 ? 77 : c.channel_index_pos);
    EXPECT_EQ(f->tdc.input_data_width, c.input_data_width);
}

// The row names become part of the test names, so they must be unique and use just letters, digits
// and underscores, or GoogleTest rejects them at registration.
INSTANTIATE_TEST_SUITE_P(Kinds, StreamFormatTable, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// Flow flags in the output format are settings made by the caller, so recomputing the layout must
// keep them, whereas those in the input format are reset to 0. compute() can't be used because the
// values have to be in place before define_format runs.
TEST(StreamFormat, OutputFlowFlagsSurviveAndReservedBytesAreCleared) {
    auto f = std::make_unique<Formats>();
    f->tdc.output_format.flow_flags = ZK_FLOW_SEPARATORS | ZK_FLOW_STATISTICS | ZK_FLOW_MILLISECONDS;
    f->tdc.output_format.reserved[3] = 0x55;
    f->tdc.input_format.flow_flags = 0x07;
    f->tdc.input_format.reserved[0] = 0x11;
    define_format(16, f->tdc, f->dev, f->dld, 0, nullptr);
    // The three flags set above combine to 7.
    EXPECT_EQ(f->tdc.output_format.flow_flags, 7);
    EXPECT_EQ(f->tdc.input_format.flow_flags, 0);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(f->tdc.output_format.reserved[i], 0) << i;
        EXPECT_EQ(f->tdc.input_format.reserved[i], 0) << i;
    }
}

// A mask is as wide as its field and starts at bit 0, whatever the field's offset. The first half
// reads the masks that define_format stores, the second calls stream_format_masks on hand-picked
// lengths.
TEST(StreamFormat, MasksFollowTheLengths) {
    auto f = compute(tdc(4, 8, 1024)); // output: ch 4, td 16, sc 44
    EXPECT_EQ(f->tdc.output_masks.m64.channel, 0xFu);
    EXPECT_EQ(f->tdc.output_masks.m64.time_data, 0xFFFFu);
    EXPECT_EQ(f->tdc.output_masks.m64.start_counter, (uint64_t{1} << 44) - 1);
    // The start counter has 44 bits, more than a 32-bit mask can hold, so that mask saturates to
    // all ones.
    EXPECT_EQ(f->tdc.output_masks.m32.start_counter, 0xFFFFFFFFu);
    EXPECT_EQ(f->tdc.output_masks.m64.sum, 0u);
    EXPECT_EQ(f->tdc.input_masks.m64.start_counter, (uint64_t{1} << 18) - 1);
    EXPECT_EQ(f->tdc.input_masks.m32.time_data, 0x3FFu);

    // Not a usable layout, since the lengths add up to 160 bits; it serves to reach the edges 0,
    // 1, 32, 63 and 64. The full widths matter because shifting a value by its own width is
    // undefined in C++, so a plain (1 << length) - 1 would not do for them.
    zk_tdc_format wide{};
    wide.time_tag_length = 64;
    wide.sum_length = 32;
    wide.dif1_length = 63;
    wide.dif2_length = 1;
    const device::StreamFormatMasks m = device::stream_format_masks(wide);
    EXPECT_EQ(m.m64.time_tag, ~uint64_t{0});
    EXPECT_EQ(m.m32.time_tag, 0xFFFFFFFFu);
    EXPECT_EQ(m.m64.sum, 0xFFFFFFFFu);
    EXPECT_EQ(m.m32.sum, 0xFFFFFFFFu);
    EXPECT_EQ(m.m64.dif1, ~uint64_t{0} >> 1);
    EXPECT_EQ(m.m64.dif2, 1u);
    EXPECT_EQ(m.m64.channel, 0u);
    EXPECT_EQ(m.m32.channel, 0u);
}

// Uses the overload that takes a capabilities object in place of a bit count. The expected numbers
// match the table rows 2DDLD_Sd1_8Bytes_Reg32 and 2DDLD_Sd1_8Bytes_Reg16.
TEST(StreamFormat, RegisterSizeComesFromTheCapabilities) {
    struct Caps32 : device::Fpga_::CapabilitiesBase {
        Caps32() { reg_size_ = std::make_unique<RegSize32>(); }
    };
    struct Caps16 : device::Fpga_::CapabilitiesBase {
        Caps16() { reg_size_ = std::make_unique<RegSize16>(); }
    };
    auto a = std::make_unique<Formats>();
    a->dev.device_type = vocabulary::kDevType2DDLD;
    a->tdc.n_bytes = 8;
    a->dld.sd_format = 1;
    // Copied before either call, so both start from the same settings and differ just in register
    // size.
    auto b = std::make_unique<Formats>(*a);
    define_format(Caps32{}, a->tdc, a->dev, a->dld, 0);
    define_format(Caps16{}, b->tdc, b->dev, b->dld, 0);
    EXPECT_EQ(a->tdc.input_format.total_bits, 64);
    EXPECT_EQ(a->tdc.input_data_width, 64);
    EXPECT_EQ(b->tdc.input_format.total_bits, 32);
    EXPECT_EQ(b->tdc.input_data_width, 40);
}

// Whatever the configuration, every field stays inside a 64-bit word, so
// no reader shifts by 64 or more and no length wraps around to ~250.
TEST(StreamFormat, FieldsStayInsideTheWordForAnyConfiguration) {
    const int rds[] = {-40, -6, -3, -1, 0, 4, 32, 200};
    const int sds[] = {-1, 0, 3, 9};
    // Includes no period, the lone top bit and -1, so values that are negative as int go through
    // the width calculation too.
    const int periods[] = {0, 4, 1024, static_cast<int>(0x80000000u), -1};
    const int nbytes[] = {-8, 4, 8, 1000};
    const uint64_t bins[] = {0, 40, 0x1FF};
    // One object serves the whole sweep of about 400,000 combinations, so each call also starts
    // from the layouts left by the one before.
    auto f = std::make_unique<Formats>();
    for (int type = -1; type <= 11; ++type)
        for (int mode = 0; mode <= 3; ++mode)
            for (int rd : rds)
                for (int sd : sds)
                    for (int period : periods)
                        for (int nb : nbytes)
                            for (int time_tag : {0, 1})
                                for (unsigned reg : {16u, 32u})
                                    for (uint64_t bin : bins) {
                                        f->dev.device_type = type;
                                        f->tdc.gpx_mode = mode;
                                        f->tdc.rd_format = rd;
                                        f->dld.sd_format = sd;
                                        f->tdc.ext_gpx_start = true;
                                        f->tdc.configured_start_period = period;
                                        f->tdc.n_bytes = nb;
                                        f->tdc.time_tag = time_tag;
                                        f->dld.binning.t = bin;
                                        define_format(reg, f->tdc, f->dev, f->dld, 0, nullptr);
                                        for (const zk_tdc_format* r : {&f->tdc.input_format, &f->tdc.output_format}) {
                                            // ASSERT ends the test at the first bad combination
                                            // instead of flooding the log. The limit is 64 and not
                                            // total_bits, because an input field may lie beyond
                                            // it: 2DDLD_Sd1_8Bytes_Reg16_PeriodicStart has a start
                                            // counter ending at bit 62 in a 32-bit layout.
                                            ASSERT_LE(r->total_bits, 64);
                                            // Walks eight offset and length pairs as 16
                                            // consecutive bytes, which relies on zk_tdc_format
                                            // keeping them adjacent from channel_offset on.
                                            // Reordering or inserting members there breaks this
                                            // loop.
                                            const uint8_t* b = &r->channel_offset;
                                            for (int i = 0; i < 16; i += 2) {
                                                // The bytes are promoted to int before the addition,
                                                // so a wrapped length such as 250 with offset 10
                                                // gives 260 and fails rather than wrapping to 4.
                                                ASSERT_LE(b[i] + b[i + 1], 64)
                                                    << "type " << type << " rd " << rd << " sd " << sd << " period "
                                                    << period << " field " << i / 2 << ": " << describe(*r);
                                            }
                                        }
                                    }
}

// Returns what define_format prints at the given level. Just type, rd and reg_bits are taken from
// the Setup; a byte count or period set there has no effect here.
std::string printed(const Setup& s, int debug_level) {
    auto f = std::make_unique<Formats>();
    f->dev.device_type = s.type;
    f->tdc.rd_format = s.rd;
    // Shows up as "flow flags:3" in the output block, while the input block prints 0.
    f->tdc.output_format.flow_flags = 3;
    std::FILE* out = std::tmpfile();
    // The marker text matches no expected string, so a missing temporary file shows up as a failed
    // comparison.
    if (out == nullptr) return "<no tmpfile>";
    define_format(s.reg_bits, f->tdc, f->dev, f->dld, debug_level, out);
    // C requires a repositioning call between writing to a stream and reading from it, and the
    // text has to be read from its start.
    std::rewind(out);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
    std::fclose(out);
    return text;
}

const char* const kPrintedOutput =
    "Output Format\n total bits len:32\n channel off:28\n channel len:4\n index_ch pos:4\n"
    " time data off:0\n time data len:28\n time tag off:0\n time tag len:0\n start counter off:0\n"
    " start counter len:0\n sign counter off:28\n sign counter len:0\n dif1 off:0\n dif1 len:0\n"
    " dif2 off:0\n dif2 len:0\n sum off:0\n sum len:0\n flow flags:3\n";

// Levels of 0 and below print nothing, 1 and 3 print the output layout, and 4 puts the input
// layout in front of it. The input block has no "index_ch pos" line.
TEST(StreamFormat, DebugPrintByLevel) {
    EXPECT_EQ(printed(tdc(4), 0), "");
    EXPECT_EQ(printed(tdc(4), -1), "");
    EXPECT_EQ(printed(tdc(4), 1), kPrintedOutput);
    EXPECT_EQ(printed(tdc(4), 3), kPrintedOutput);
    const std::string input =
        "Input Format:\n total bits len:32\n channel off:28\n channel len:4\n"
        " time data off:0\n time data len:28\n time tag off:0\n time tag len:0\n start counter off:0\n"
        " start counter len:0\n sign counter off:0\n sign counter len:0\n dif1 off:0\n dif1 len:0\n"
        " dif2 off:0\n dif2 len:0\n sum off:0\n sum len:0\n flow flags:0\n";
    EXPECT_EQ(printed(tdc(4), 4), input + kPrintedOutput);
}

} // namespace
