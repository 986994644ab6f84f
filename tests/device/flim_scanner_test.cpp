/*
 * Checks the set-up of the FLIM scanner from both ends: what it stores in the device parameters
 * and what it writes to the start generator's registers on a fake FPGA. A test sets the configured
 * pixel trigger mode in dev and calls set, which forwards to set_flim_scanner_ex. That call stores
 * the settings, builds the line correction tables from the client's array or a file, and writes
 * registers 50 to 55 last. The order shows in the failure tests: a refused file leaves the
 * settings stored and the registers untouched. The fixture's dev keeps its state between calls, so
 * loops reset the fields they depend on.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceTestSupport.h"
#include "device/FakeFpga.h"
#include "core/errors.h"
#include "config/IConfiguration.h"
#include "device/gpx/CGPX.h"
#include "device/FlimScanner.h"

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

std::string fixture(const char* name) { return std::string(ZK_TEST_FIXTURES) + "/" + name; }


// The scanner over the 16-bit register GPX access, so the start generator's
// FPGA registers 50 to 55 can be checked as the hardware receives them.
struct FlimScanner : ::testing::Test {
    // gpx is built from fpga and config, so both must be declared before it. The test keeps its
    // own pointer to the fake to read its log and to make single writes fail.
    std::shared_ptr<FakeFpga> fpga = std::make_shared<FakeFpga>();
    IConfiguration config;
    device::CGPX gpx{fpga, config};
    device::DevParams dev;

    FlimScanner() {
        // Starts as another device type, so the later check for FLIM shows that the call itself
        // changed it.
        dev.device_type = vocabulary::kDevType2DDLD;
        // frame, line and pixel edges rising, and stale mode bits
        dev.flim_trigger_word = 0x77;
    }

    // A null table means that the client gave none. The default file holds four ratios, which
    // suits a one-way scan of four pixels.
    int set(const device::FlimScannerValues& values, const double* table, int flags,
            const std::string& file = fixture("line_cor_4.txt")) {
        return set_flim_scanner_ex(dev, gpx, values, table, flags, file);
    }
};

TEST_F(FlimScanner, PixelTriggerModesSetTriggerBitsCorrectionWordAndTables) {
    const double client[] = {9, 8, 7, 6};
    struct Case {
        int configured_mode;
        const double* table;
        uint16_t trigger_word;
        uint16_t correction_word;
        std::vector<double> line_correction;
    };
    // Tables have two entries per pixel, one for each scan direction, so four pixels give 8. A
    // one-way scan fills the first half and leaves the rest 0.
    const std::vector<double> zeros(8, 0.0);
    // The edge bits 0x70 must survive while the stale low bits are replaced: by 0 for the internal
    // mode, 5 for the data-flow modes and 1 for the others. The correction word is 1 for data-flow
    // tables, 256 for tables from a file or the client, and 0 without a table.
    const std::vector<Case> cases = {
        {vocabulary::kPixelTriggerOldStyleInternal, nullptr, 0x70, 0, {}},
        {vocabulary::kPixelTriggerNoDataCorrection, nullptr, 0x71, 0, {}},
        {vocabulary::kPixelTriggerTableFromDataFlow, nullptr, 0x75, 1, zeros},
        {vocabulary::kPixelTriggerTableFromDataFlowToUser, nullptr, 0x75, 1, zeros},
        {vocabulary::kPixelTriggerTableFromDataFlowToFile, nullptr, 0x75, 1, zeros},
        {vocabulary::kPixelTriggerTableFromFile, nullptr, 0x71, 256, {1.0, 2.5, 0.75, 4.0, 0, 0, 0, 0}},
        {vocabulary::kPixelTriggerTableFromUser, client, 0x71, 256, {9, 8, 7, 6, 0, 0, 0, 0}},
        // a client table overrides the configured mode
        {vocabulary::kPixelTriggerOldStyleInternal, client, 0x71, 256, {9, 8, 7, 6, 0, 0, 0, 0}},
        // configured for client tables, but none given: nothing to copy
        {vocabulary::kPixelTriggerTableFromUser, nullptr, 0x71, 256, zeros},
    };
    for (const Case& c : cases) {
        fpga->log.clear();
        // The call rewrites this word, so it is reset to keep the stale low bits in every case and
        // not just the first.
        dev.flim_trigger_word = 0x77;
        dev.flim_configured_pixel_trigger_mode = c.configured_mode;
        EXPECT_NE(set({7, 4, 2, 0x12345, 1}, c.table, 0), 0);

        // The mode in effect is stored apart from the configured one, because a client table
        // replaces it for this call.
        const int expected_mode = c.table ? vocabulary::kPixelTriggerTableFromUser : c.configured_mode;
        EXPECT_EQ(dev.flim_pixel_trigger_mode, expected_mode) << c.configured_mode;
        EXPECT_EQ(dev.flim_trigger_word, c.trigger_word) << c.configured_mode;
        EXPECT_EQ(dev.flim_correction_word, c.correction_word) << c.configured_mode;
        EXPECT_EQ(dev.flim_line_correction_table, c.line_correction) << c.configured_mode;
        EXPECT_EQ(dev.flim_pixel_work_table.size(), c.line_correction.size()) << c.configured_mode;
        // The fourth value is split over two registers: 0x12345 goes out as 0x2345 in 53 and 0x1
        // in 54. Register 52 is lines times weight, here 2 * 1.
        EXPECT_EQ(fpga->writes(), (Writes{{50, 7}, {51, 4}, {52, 2}, {53, 0x2345}, {54, 0x1}, {55, c.trigger_word}}))
            << c.configured_mode;
    }
    EXPECT_EQ(dev.device_type, vocabulary::kDevTypeFLIM);
    // An index and not a count: four pixels end at 3.
    EXPECT_EQ(dev.flim_last_pixel_index, 3);
    EXPECT_EQ(dev.flim_line_count, 2);
    EXPECT_EQ(dev.flim_weight, 1u);
}

// The weight splits into f and g, with f the larger half: 5 gives 3 and 2, and 1 gives 1 and 0,
// which leaves each pass as it is. Weight 0 would divide by zero in these formulas, yet it must
// also give each pass unchanged.
TEST_F(FlimScanner, BothWayScanBlendsTheTwoDirectionsByTheWeightHalves) {
    struct Case {
        const char* name;
        int mode;
        std::vector<double> client; // empty: read the file
        const char* file;
        uint16_t pixels;
        int weight;
        std::vector<double> table;
    };
    // Client tables are blended by a weighted mean, file ratios by a weighted harmonic one: 5 /
    // (3/10 + 2/20) = 5 / 0.4 = 12.5. The first half of a table is one direction and the second
    // half the other, so entry k is paired with entry k + pixels.
    const std::vector<Case> cases = {
        // f = 3, g = 2: (3*10 + 2*20) / 5 and (3*20 + 2*10) / 5
        {"client, w 5", vocabulary::kPixelTriggerTableFromUser, {10, 20}, nullptr, 1, 5, {14, 16}},
        {"client, w 1 takes each pass", vocabulary::kPixelTriggerTableFromUser, {10, 20}, nullptr, 1, 1, {10, 20}},
        {"client, w 0 takes each pass", vocabulary::kPixelTriggerTableFromUser, {10, 20}, nullptr, 1, 0, {10, 20}},
        // 5 / (3/10 + 2/20) and 5 / (3/20 + 2/10)
        {"file, w 5",
         vocabulary::kPixelTriggerTableFromFile,
         {},
         "line_cor_both_2.txt",
         2,
         5,
         {12.5, 12.5, 5.0 / 0.35, 5.0 / 0.35}},
        {"file, w 0 takes each pass",
         vocabulary::kPixelTriggerTableFromFile,
         {},
         "line_cor_both_2.txt",
         2,
         0,
         {10, 10, 20, 20}},
    };
    for (const Case& c : cases) {
        dev.flim_configured_pixel_trigger_mode = c.mode;
        set({0, c.pixels, 1, 0, c.weight}, c.client.empty() ? nullptr : c.client.data(), device::kFlimFlagBothWayScan,
            c.file ? fixture(c.file) : std::string());
        // ASSERT, because the loop below indexes the stored table by the expected length.
        ASSERT_EQ(dev.flim_line_correction_table.size(), c.table.size()) << c.name;
        for (std::size_t k = 0; k < c.table.size(); ++k)
            EXPECT_DOUBLE_EQ(dev.flim_line_correction_table[k], c.table[k]) << c.name << " entry " << k;
        EXPECT_TRUE(dev.flim_both_way_scan);
        EXPECT_FALSE(dev.flim_xy_swap);
    }
}

// The file must exist even for zero pixels, and it must hold one number per pixel, or two for both
// ways: four values are too few for four pixels scanned both ways. A zero ratio is refused there
// because the blend divides by each ratio.
TEST_F(FlimScanner, UnusableCorrectionFilesAreRefused) {
    struct Case {
        const char* name;
        const char* file;
        int flags;
        uint16_t pixels;
        int weight;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"missing", "no_such_line_cor.txt", 0, 4, 1, "DLD[1799]: Could not find correction file"},
        {"missing, no pixels", "no_such_line_cor.txt", 0, 0, 1, "DLD[1799]: Could not find correction file"},
        {"one value short", "line_cor_3.txt", 0, 4, 1, "DLD[1812]: Wrong correction file"},
        {"both ways needs 2N", "line_cor_4.txt", device::kFlimFlagBothWayScan, 4, 1,
         "DLD[1812]: Wrong correction file"},
        {"not a number", "line_cor_not_number.txt", 0, 4, 1, "DLD[1812]: Wrong correction file"},
        {"zero ratio both ways", "line_cor_both_zero.txt", device::kFlimFlagBothWayScan, 2, 5,
         "DLD[1812]: Wrong correction file"},
    };
    for (const Case& c : cases) {
        fpga->log.clear();
        dev.flim_configured_pixel_trigger_mode = vocabulary::kPixelTriggerTableFromFile;
        expect_error<error::OpenLineCorrectionFile>(
            [&] {
                set({1, c.pixels, 2, 3, c.weight}, nullptr, c.flags, fixture(c.file));
            },
            c.message);
        // the settings are stored, the start generator is not written
        EXPECT_EQ(dev.device_type, vocabulary::kDevTypeFLIM) << c.name;
        EXPECT_EQ(dev.flim_pixels_per_line, c.pixels) << c.name;
        // The table already has its full size of two entries per pixel when the file is refused.
        EXPECT_EQ(dev.flim_line_correction_table.size(), 2u * c.pixels) << c.name;
        EXPECT_TRUE(fpga->writes().empty()) << c.name;
    }
}

// With zero pixels no value is read, so even a file without numbers is accepted as long as it can
// be opened. The last pixel index becomes 0 - 1 = -1.
TEST_F(FlimScanner, NoPixelsReadsNothingButStillNeedsTheFile) {
    dev.flim_configured_pixel_trigger_mode = vocabulary::kPixelTriggerTableFromFile;
    set({0, 0, 0, 0, 0}, nullptr, device::kFlimFlagBothWayScan, fixture("line_cor_not_number.txt"));
    EXPECT_TRUE(dev.flim_line_correction_table.empty());
    EXPECT_TRUE(dev.flim_pixel_work_table.empty());
    EXPECT_EQ(dev.flim_last_pixel_index, -1);
    EXPECT_EQ(fpga->writes(), (Writes{{50, 0}, {51, 0}, {52, 0}, {53, 0}, {54, 0}, {55, 0x71}}));
}

// The product is cut to 16 bits and not limited to the largest value: 300 * 300 = 90000 leaves
// 24464, 3 * 0x10005 = 0x3000F leaves 15, and 2 * -1 leaves 0xFFFE. 65535 * 65535 is too large for
// a signed 32-bit int, and its low 16 bits are 1.
TEST_F(FlimScanner, FrameRegisterTakesTheLow16BitsOfLinesTimesWeight) {
    struct Case {
        uint16_t lines;
        int weight;
        uint32_t register52;
    };
    for (const Case& c :
         {Case{300, 300, 90000 & 0xFFFF}, Case{65535, 65535, 1}, Case{3, 0x10005, 15}, Case{2, -1, 0xFFFE}}) {
        fpga->log.clear();
        set({0, 4, c.lines, 0, c.weight}, nullptr, 0);
        // Entry 2 is the third write, after registers 50 and 51.
        EXPECT_EQ(fpga->writes().at(2), (std::pair<uint32_t, uint32_t>{52, c.register52}))
            << c.lines << " " << c.weight;
    }
}

TEST_F(FlimScanner, RefusedStartGeneratorRaisesAfterStoringTheSettings) {
    // Makes the fake refuse register 53, the low half of the fourth value. The writes before it
    // stay in the log, and 54 and 55 are no longer attempted.
    fpga->failing_writes.insert(53);
    dev.flim_configured_pixel_trigger_mode = vocabulary::kPixelTriggerTableFromDataFlow;
    expect_error<error::FlimParamSet>(
        [&] {
            set({1, 4, 2, -2, 1}, nullptr, device::kFlimFlagXySwap);
        },
        "DLD[1884]: Could not set Laser Time");
    EXPECT_EQ(fpga->writes(), (Writes{{50, 1}, {51, 4}, {52, 2}}));
    EXPECT_EQ(dev.flim_line_correction_table.size(), 8u);
    EXPECT_TRUE(dev.flim_xy_swap);
    // The value is stored with its sign, although the registers would receive it as two 16-bit
    // halves.
    EXPECT_EQ(dev.flim_p4, -2);
}

// The internal mode uses no table, so the second call must empty both tables; otherwise the eight
// entries of the first call would remain.
TEST_F(FlimScanner, EachCallReplacesTheTablesOfTheLastOne) {
    dev.flim_configured_pixel_trigger_mode = vocabulary::kPixelTriggerTableFromDataFlow;
    set({0, 4, 1, 0, 1}, nullptr, 0);
    EXPECT_EQ(dev.flim_pixel_work_table.size(), 8u);
    dev.flim_configured_pixel_trigger_mode = vocabulary::kPixelTriggerOldStyleInternal;
    set({0, 4, 1, 0, 1}, nullptr, 0);
    EXPECT_TRUE(dev.flim_pixel_work_table.empty());
    EXPECT_TRUE(dev.flim_line_correction_table.empty());
}

// The short form takes no flags and derives them from dev: both-way scan is 1, swapped axes is 2,
// and both together are 3. It then passes them on, so the stored values must come out as they went
// in.
TEST_F(FlimScanner, ShortFormPassesTheStoredScanFlags) {
    struct Case {
        bool both_way, xy_swap;
        int flags;
    };
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 2}, Case{true, true, 3}}) {
        dev.flim_both_way_scan = c.both_way;
        dev.flim_xy_swap = c.xy_swap;
        EXPECT_EQ(flim_scan_flags(dev), c.flags);
        set_flim_scanner(dev, gpx, {0, 1, 1, 0, 1}, nullptr);
        EXPECT_EQ(dev.flim_both_way_scan, c.both_way);
        EXPECT_EQ(dev.flim_xy_swap, c.xy_swap);
    }
    // the set-up at construction passes flags 0, which the short form keeps
    dev.flim_both_way_scan = true;
    set({0, 0, 0, 0, 0}, nullptr, 0);
    set_flim_scanner(dev, gpx, {0, 1, 1, 0, 1}, nullptr);
    EXPECT_FALSE(dev.flim_both_way_scan);
}

} // namespace
