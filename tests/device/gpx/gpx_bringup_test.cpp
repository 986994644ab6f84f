/*
 * Checks the bring-up of GPX chips and the set-up that depends on the detector kind by running
 * them against fakes and comparing what they did. The two fixtures hand init_gpx and
 * init_device_kind one context whose chip, device, FPGA and sleeper append text to a shared trace,
 * so the order of calls across all four can be compared. The set-up also writes results back into
 * the parameter structures, which is why looping tests clear the trace and reload the inputs that
 * an earlier case may have changed. The tests at the end call the register writers directly on a
 * fresh fake FPGA and read its write log instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceTestSupport.h"
#include "device/FakeFpga.h"
#include "device/gpx/RecordingGpx.h"
#include "core/errors.h"
#include "config/IConfiguration.h"
#include "device/gpx/GpxBringUp.h"
#include "device/i2c/I2C.h"
#include "device/iDLD.h"

namespace {

using Trace = std::vector<std::string>;

// The device operations the set-up calls as a client would, traced; all
// others are never reached here.
class RecordingDld : public device::iDLD {
public:
    // The trace is kept by reference, so it must outlive this object and be the one the other
    // fakes append to, or the order between them is lost.
    explicit RecordingDld(Trace& trace) : trace_(trace) {}

    // Both outputs are filled before the return, so a caller that reads them gets defined values.
    int get_modulo(unsigned* start_period, unsigned* modulo) override {
        trace_.push_back("get_modulo");
        *start_period = 0;
        *modulo = 0;
        return 0;
    }
    // Traces the number of shifts but not their values, so a test on this line cannot notice a
    // wrong shift. The mask bytes follow in hex: 16 shifts and the mask 0xFF give "set_corrections
    // 16 masks ff", and a null mask pointer adds nothing after "masks".
    int set_corrections(const std::vector<int>& shifts, const std::vector<uint8_t>* masks) override {
        std::string text = trace_text("set_corrections %zu masks", shifts.size());
        if (masks)
            for (uint8_t m : *masks) text += trace_text(" %02x", unsigned{m});
        trace_.push_back(text);
        return 0;
    }
    int set_hardware_binning(const zk3du_t& b) override {
        // The cast makes the argument match %llu whatever 64-bit type the field has on the
        // platform.
        trace_.push_back(trace_text("set_hardware_binning %u %u %llu", b.x, b.y, (unsigned long long)b.t));
        return 0;
    }
    int set_roi(const zk_dld_roi_t& r) override {
        trace_.push_back(trace_text("set_roi %d %d %lld %d %d %lld", r.x_offset, r.y_offset, (long long)r.t_offset,
                                    r.x_size, r.y_size, (long long)r.t_size));
        // Returns 1 where the other recorded calls in this class mostly return 0. The expected
        // traces go on with the mode offset and flag writes after this call, so a result of 1 must
        // not stop the set-up.
        return 1;
    }
    int set_flim_scanner_ex(uint16_t p1, uint16_t n, uint16_t l, int p4, int w, const double* table,
                            int flags) override {
        // The table is traced as present or null, never by its contents; the FLIM case expects
        // "null".
        trace_.push_back(trace_text("set_flim_scanner_ex %u %u %u %d %d %s %d", unsigned{p1}, unsigned{n},
                                    unsigned{l}, p4, w, table ? "table" : "null", flags));
        return 1;
    }
    int set_pulse_id(uint8_t to_stream, int latency) override {
        trace_.push_back(trace_text("set_pulse_id %u %d", unsigned{to_stream}, latency));
        return 0;
    }

    int get_format(zk_tdc_format*) override { return unexpected(); }
    void get_state_values(int*, int*) override { unexpected(); }
    int set_complete_callback(void*, zk_complete_callback_t) override { return unexpected(); }
    int start_measure(uint32_t) override { return unexpected(); }
    int interrupt() override { return unexpected(); }
    int get_binsize(double*) override { return unexpected(); }
    int is_idle() override { return unexpected(); }
    statistics_t* get_common_block() override { return unexpected(), nullptr; }
    device::CI2C* get_i2c() override { return unexpected(), nullptr; }
    cam::ICMOS* get_cmos() override { return unexpected(), nullptr; }
    int set_epot(unsigned, unsigned, unsigned) override { return unexpected(); }
    int set_flim_scanner(uint16_t, uint16_t, uint16_t, int, int, const double*) override { return unexpected(); }
    int get_hardware_size(zk_dld_hardware_size_t*) override { return unexpected(); }
    int get_roi(zk_dld_roi_t*) override { return unexpected(); }
    int get_hardware_binning(zk3du_t*) override { return unexpected(); }
    void set_connection_lost_listener(device::iConnectionLostListener*) override { unexpected(); }
    int get_property2() override { return unexpected(); }
    int get_corrections(std::vector<int>&) override { return unexpected(); }
    int set_common_shift(int) override { return unexpected(); }
    int set_modulo(unsigned) override { return unexpected(); }
    int get_auto_start_period(int*, int*) override { return unexpected(); }
    int get_tag_period(int*) override { return unexpected(); }
    bool set_iteration_number(uint16_t) override { return unexpected(); }
    int set_output_buffer(void*, int) override { return unexpected(); }
    int set_blob(const std::string&) override { return unexpected(); }
    std::string get_blob() override { return unexpected(), std::string(); }
    void zero_master_reset_counter() override { unexpected(); }
    void flim_get_counters(zk_flim_counters_t*) override { unexpected(); }
    bool set_start_sim_params(unsigned, unsigned, unsigned, int, int, int) override { return unexpected(); }
    void get_start_sim_params(int*, int*, int*, int*, int*, int*) override { unexpected(); }

private:
    // ADD_FAILURE marks the test as failed without leaving it, so the set-up runs on and the rest
    // of the trace can still be compared. The overrides that return a pointer or a string call
    // this for its effect and supply their own value after the comma.
    int unexpected() {
        ADD_FAILURE() << "the set-up called a device operation it has no use for";
        return 0;
    }
    Trace& trace_;
};


// One I-mode chip on a real device at debug level 0; every call to the GPX,
// the device, the FPGA registers and the sleeper lands in one trace.
struct GpxBringUp : ::testing::Test {
    // Declared first because gpx and device bind to it in their initialisers; members are built in
    // declaration order and destroyed in reverse, so it also outlives them.
    Trace trace;
    device::TdcParams tdc;
    device::DldParams dld;
    device::DevParams dev;
    device::DeviceSettings settings;
    RecordingGpx gpx{trace};
    FakeFpga fpga;
    RecordingDld device{trace};
    IConfiguration config;
    // Refers to the fixture's own objects, so a test can change tdc, dld or settings after
    // construction and read the results back from them. It comes last because it binds the members
    // above. The sleeper records the requested milliseconds and returns at once, so a wait of
    // 10000 costs no test time.
    device::GpxBringUpContext ctx{
        tdc,      dld,    dev,
        settings, gpx,    fpga,
        device,   config, [this](unsigned ms) { trace.push_back("sleep " + std::to_string(ms)); }};

    GpxBringUp() {
        // The FPGA fake has no trace of its own, so this hook puts its register writes in line
        // with the chip and device calls.
        fpga.on_write = [this](uint32_t a, uint32_t v) { trace.push_back(trace_text("fpga %u 0x%x", a, v)); };
        tdc.gpx_mode = device::kGpxModeI;
        tdc.gpx_count = 1;
        tdc.channel_shifts.assign(16, 0);
        // One mask byte per chip, matching gpx_count of 1.
        tdc.channel_masks = {0xFF};
        // Without this the reset check reads 0 from register 0 and init_gpx throws GpxReset before
        // it programs anything.
        set_chips_left_reset(1);
    }

    // Chip n occupies the flat addresses from 16 * n, so its register 0 is at 0, 16, 32 and so on,
    // and 0x80 there is what the reset check accepts. The writes made by init_gpx do not change
    // what the fake reads back, so one call serves several runs in a row.
    void set_chips_left_reset(uint32_t chips) {
        for (uint32_t chip = 0; chip < chips; ++chip) gpx.chip_registers[16 * chip] = 0x80;
    }

    // Trace lines that start with `prefix`.
    Trace lines(const std::string& prefix) const {
        Trace result;
        for (const auto& line : trace)
            if (line.compare(0, prefix.size(), prefix) == 0) result.push_back(line);
        return result;
    }
};

// ---------------------------------------------------------------- init_gpx

TEST_F(GpxBringUp, InitGpxRunsTheWholeSequenceInOrder) {
    // Comparing the complete trace also catches extra calls. The flag values build on 0x10: adding
    // 0x02 gives the pulse value 0x12, dropping it gives 0x10 again, and adding the internal start
    // bit 0x08 gives 0x18. The master reset repeats register 4 with 0x400000 added, from 0x2000001
    // to 0x2400001.
    init_gpx(ctx);

    // clang-format off
    const Trace expected = {
        // reset pulse on flag bit 1
        "flags 0x12", "sleep 10", "flags 0x10", "sleep 10",
        // reset check
        "wr 7 0x17b4", "rd 0",
        // programming with read-back, then the master reset
        "wr 0 0x481", "rd 0", "wr 1 0x0", "rd 1", "wr 2 0x2", "rd 2", "wr 3 0x0", "rd 3", "wr 4 0x2000001", "rd 4",
        "wr 5 0xb000000", "rd 5", "wr 6 0xc0000ff", "rd 6", "wr 7 0x17b4", "rd 7", "wr 11 0x4000000", "rd 11",
        "wr 12 0x4000000", "rd 12", "wr 4 0x2400001",
        "sleep 100",
        // read-out of the programmed registers, then the PLL check
        "rd 0", "rd 1", "rd 2", "rd 3", "rd 4", "rd 5", "rd 6", "rd 7", "rd 10", "rd 11", "rd 12",
        "rd 12",
        // start timer, internal start bit
        "reg44 0", "flags 0x18",
        "get_modulo",
        "mode_words 0xff00 0xffff",
        "fpga 43 0x0",
        "set_corrections 16 masks ff"};
    // clang-format on
    EXPECT_EQ(trace, expected);
    // The stored copy must match the last value written, since later flag changes start from it.
    EXPECT_EQ(tdc.tdc_flags, 0x18);
}

// With 16 addresses per chip, register 1 of chip 1 is at 17, register 4 at 20 and register 12 at
// 28.
TEST_F(GpxBringUp, InitGpxProgramsEveryChipAtItsOwnAddresses) {
    tdc.gpx_mode = device::kGpxModeR;
    tdc.gpx_count = 2;
    // In R mode register 1 takes the adjustment of its own chip, so two different values show
    // whether they are mixed up.
    tdc.r_adj = {0x111, 0x222};
    set_chips_left_reset(2);

    init_gpx(ctx);

    // Exactly one match is expected, so a second write to the register would fail the test as
    // well.
    EXPECT_EQ(lines("wr 1 "), (Trace{"wr 1 0x111"}));
    EXPECT_EQ(lines("wr 17 "), (Trace{"wr 17 0x222"}));
    // registers 8 to 10 are not programmed
    for (const char* prefix : {"wr 8 ", "wr 9 ", "wr 10 ", "wr 24 ", "wr 25 ", "wr 26 "})
        EXPECT_TRUE(lines(prefix).empty()) << prefix;
    // chip 1's register 4, then its master reset
    EXPECT_EQ(lines("wr 20 "), (Trace{"wr 20 0x2000000", "wr 20 0x2400000"}));
    // register 12 of chip 1: read-back, read-out, PLL check
    EXPECT_EQ(lines("rd 28").size(), 3u);
}

// Waits of the bring-up: only the reset pulse on a simulated device.
TEST_F(GpxBringUp, SimulatedDeviceSkipsTheProgrammingWait) {
    // The simulated run lacks the 100 ms wait between the master reset and the read-out, while
    // both 10 ms waits of the reset pulse stay.
    struct Case {
        bool simulation;
        Trace sleeps;
    };
    for (const Case& c : {Case{false, {"sleep 10", "sleep 10", "sleep 100"}}, Case{true, {"sleep 10", "sleep 10"}}}) {
        trace.clear();
        settings.simulation = c.simulation;
        init_gpx(ctx);
        EXPECT_EQ(lines("sleep"), c.sleeps) << "simulation " << c.simulation;
    }
}

// A refused first write ends the pulse at once, with no wait and no second write. A refused second
// write drops the wait after it. In both cases the next step is the reset check, which starts with
// "wr 7".
TEST_F(GpxBringUp, ResetPulseRefusedWritesGoOnWithoutLeavingTheResetBit) {
    struct Case {
        const char* name;
        // Answers for the coming flag writes, used up in order; once the queue is empty, writes
        // are accepted, as the later "flags 0x18" shows.
        std::deque<bool> results;
        Trace pulse;
    };
    const std::vector<Case> cases = {
        {"first write refused", {false}, {"flags 0x12 refused", "wr 7 0x17b4"}},
        {"second write refused", {true, false}, {"flags 0x12", "sleep 10", "flags 0x10 refused", "wr 7 0x17b4"}},
    };
    for (const Case& c : cases) {
        trace.clear();
        // The run before leaves 0x18 here, so without this the second case would not start its
        // pulse from 0x10.
        tdc.tdc_flags = 0x10;
        gpx.flag_write_results = c.results;
        init_gpx(ctx);
        // Compares just the head of the trace, as long as the expected pulse; the cast gives the
        // signed offset that iterator arithmetic takes.
        EXPECT_EQ(Trace(trace.begin(), trace.begin() + static_cast<long>(c.pulse.size())), c.pulse) << c.name;
        // the later flags write must not hold the chips in reset
        EXPECT_EQ(lines("flags 0x18"), (Trace{"flags 0x18"})) << c.name;
        EXPECT_EQ(tdc.tdc_flags, 0x18) << c.name;
    }
}

// The check ignores the top four bits: 0xF0000080 & 0x0FFFFFFF is 0x80 and passes. 0x10000180
// leaves 0x180 and fails, as do 0x81 and 0, so the remaining bits must equal 0x80 exactly.
TEST_F(GpxBringUp, ResetCheckAcceptsOnlyTheResetStateInTheLow28Bits) {
    struct Case {
        uint32_t chip1_register0;
        bool passes;
    };
    for (const Case& c : {Case{0x80, true}, Case{0xF0000080, true}, Case{0x81, false}, Case{0x0, false},
                          Case{0x10000080 | 0x100, false}}) {
        trace.clear();
        tdc.gpx_count = 2;
        // Keeps chip 0 passing, so the outcome depends on the value given to chip 1 in the next
        // line.
        set_chips_left_reset(1);
        gpx.chip_registers[16] = c.chip1_register0;
        if (c.passes) {
            EXPECT_NO_THROW(init_gpx(ctx)) << std::hex << c.chip1_register0;
        } else {
            expect_error<error::GpxReset>([&] { init_gpx(ctx); }, "DLD[2794]: GPX could not be reset");
            // chip 0 passed, chip 1 failed: nothing is programmed
            const Trace tail(trace.end() - 4, trace.end());
            // Addresses 7 and 0 belong to chip 0, and 23 and 16 are the same registers of chip 1.
            // These are the last four lines, so a failure on a later chip still stops the set-up
            // before the first chip is programmed.
            EXPECT_EQ(tail, (Trace{"wr 7 0x17b4", "rd 0", "wr 23 0x17b4", "rd 16"})) << std::hex << c.chip1_register0;
        }
    }
}

// A debug level of 1 makes a failed check wait before it throws: 200 and 10000 ms for the reset,
// 5000 ms for the PLL. Simulation removes these waits, but the register dump of the reset check is
// still printed.
TEST_F(GpxBringUp, FailedChecksDumpTheRegisterAndWaitOnlyWithDebugOnARealDevice) {
    struct Case {
        const char* name;
        int debug_level;
        bool simulation;
        bool pll_fails; // else the reset check of chip 1 fails
        Trace sleeps_after_pulse;
        // Compared for the reset failures alone; in the PLL cases the output is captured but not
        // checked, so the empty text there states no expectation.
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"reset, debug 0", 0, false, false, {}, ""},
        {"reset, debug 1", 1, false, false, {"sleep 200", "sleep 10000"}, "16-------00000081\n"},
        {"reset, debug 1 simulated", 1, true, false, {}, "16-------00000081\n"},
        {"PLL, debug 0", 0, false, true, {"sleep 100"}, ""},
        {"PLL, debug 1", 1, false, true, {"sleep 100", "sleep 5000"}, ""},
        {"PLL, debug 1 simulated", 1, true, true, {}, ""},
    };
    for (const Case& c : cases) {
        trace.clear();
        settings.debug_level = c.debug_level;
        settings.simulation = c.simulation;
        tdc.gpx_count = 2;
        // Both chips start out passing the reset check, so the PLL cases get as far as register
        // 12; the reset cases then spoil chip 1 below.
        set_chips_left_reset(2);
        if (c.pll_fails) {
            // Bit 10 set in register 12 means the PLL is not locked. Chip 0 reads 0 there, passes,
            // and leaves chip 1 at address 28 to fail.
            gpx.chip_registers[16 + 12] = 1u << 10;
        } else {
            gpx.chip_registers[16] = 0x81;
        }
        // Googletest allows one stdout capture at a time, so it has to be ended in this pass of
        // the loop before the next one begins.
        testing::internal::CaptureStdout();
        if (c.pll_fails) {
            expect_error<error::GpxPLLNotLocked>([&] { init_gpx(ctx); }, "DLD[2963]: GPX PLL not locked");
        } else {
            expect_error<error::GpxReset>([&] { init_gpx(ctx); }, "DLD[2794]: GPX could not be reset");
        }
        const std::string out = testing::internal::GetCapturedStdout();
        Trace sleeps = lines("sleep");
        // Removes the two 10 ms waits of the pulse. They are present in all cases because no flag
        // write is refused here.
        sleeps.erase(sleeps.begin(), sleeps.begin() + 2); // the reset pulse
        EXPECT_EQ(sleeps, c.sleeps_after_pulse) << c.name;
        if (c.pll_fails) {
            // chip 0 passed the PLL check first
            EXPECT_EQ(lines("rd ").back(), "rd 28") << c.name;
            // Register 44 holds the start timer, which must stay unwritten when the PLL check
            // fails.
            EXPECT_TRUE(lines("reg44").empty()) << c.name;
        } else {
            EXPECT_EQ(out, c.printed) << c.name;
        }
        // Registers without an entry read as 0, so clearing the map keeps a PLL bit set in this
        // case out of the next one.
        gpx.chip_registers.clear();
    }
}

// The dump shows what the chip reads back, not what was written: register 0 prints 00000080
// although 0x481 was sent to it. A line is the address in two digits, seven dashes and the value
// in eight hex digits. Registers 8 and 9 are left out of the read-out.
TEST_F(GpxBringUp, DebugLevelPrintsTheProgrammedRegisters) {
    settings.debug_level = 2;
    gpx.chip_registers[12] = 0x4000000;
    testing::internal::CaptureStdout();
    init_gpx(ctx);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "00-------00000080\n01-------00000000\n02-------00000000\n03-------00000000\n04-------00000000\n"
              "05-------00000000\n06-------00000000\n07-------00000000\n10-------00000000\n11-------00000000\n"
              "12-------04000000\n");
}

// The start timer is forced to 0 just when the extended range and the external start are both on,
// and that 0 is also stored. The flags are written in the normal range alone, where an external
// start clears bit 0x08 and an internal one sets it.
TEST_F(GpxBringUp, StartTimerAndInternalStartFollowTheTimeRange) {
    struct Case {
        bool extended_range;
        bool ext_gpx_start;
        Trace writes;
        int start_timer_after;
    };
    const std::vector<Case> cases = {
        {true, true, {"reg44 0"}, 0},
        {true, false, {"reg44 500"}, 500},
        {false, true, {"reg44 500", "flags 0x10"}, 500},
        {false, false, {"reg44 500", "flags 0x18"}, 500},
    };
    for (const Case& c : cases) {
        trace.clear();
        // Starting with bit 0x08 already set lets the external start case show that the bit is
        // removed, from 0x18 to 0x10.
        tdc.tdc_flags = 0x18;
        // Reloaded for each case, because the first one stores 0 here.
        tdc.start_timer = 500;
        tdc.extended_time_range = c.extended_range;
        tdc.ext_gpx_start = c.ext_gpx_start;
        init_gpx(ctx);
        // what happens between the PLL check and the modulo
        const auto end = std::find(trace.begin(), trace.end(), "get_modulo");
        // Steps back from get_modulo until the line before is a chip read, which is the PLL check.
        // What remains is the stretch with the start timer and flag writes, without the pulse
        // flags from earlier in the run.
        auto begin = end;
        while (begin != trace.begin() && (begin - 1)->rfind("rd ", 0) != 0) --begin;
        const Trace between(begin, end);
        EXPECT_EQ(between, c.writes) << c.extended_range << c.ext_gpx_start;
        EXPECT_EQ(tdc.start_timer, c.start_timer_after);
    }
}

// The low byte of the first word holds the mode in bits 0 and 1, quiet in bit 2 and the low four
// mask bits from bit 4; the high byte is the low byte of rst_timeout. For the M case, 0x12345
// gives 5, so 0x50 + 4 + 3 = 0x57, and 0x1AB gives 0xAB, together 0xab57. The second word is
// alu_timeout cut to 16 bits, 0x54321 to 0x4321.
TEST_F(GpxBringUp, ModeWordsAndFormatRegisterFromTheStoredSettings) {
    struct Case {
        const char* name;
        int mode;
        bool quiet;
        int m_ch_mask, alu_timeout, rst_timeout;
        int rd_format, sd_format;
        std::string mode_words;
        std::string format;
        // The mask and both timeouts are stored back cut to 16 bits, so 0x12345 becomes 0x2345 and
        // -1 becomes 0xFFFF.
        int stored_mask, stored_alu, stored_rst;
    };
    const std::vector<Case> cases = {
        {"G, quiet", device::kGpxModeG, true, 0x1F, -1, -1, 4, 3, "mode_words 0xfff6 0xffff", "fpga 43 0x403", 0x1F,
         0xFFFF, 0xFFFF},
        {"I, not quiet", device::kGpxModeI, false, 0, -1, -1, 4, 300, "mode_words 0xff00 0xffff", "fpga 43 0x42c", 0,
         0xFFFF, 0xFFFF},
        {"M, values above 16 bits", device::kGpxModeM, true, 0x12345, 0x54321, 0x1AB, 0, 0,
         "mode_words 0xab57 0x4321", "fpga 43 0x0", 0x2345, 0x4321, 0x1AB},
        {"negative formats", device::kGpxModeR, false, 0, -1, -1, -4, -1, "mode_words 0xff01 0xffff",
         "fpga 43 0xfcff", 0, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        trace.clear();
        tdc.gpx_mode = c.mode;
        tdc.quiet = c.quiet;
        tdc.m_ch_mask = c.m_ch_mask;
        tdc.alu_timeout = c.alu_timeout;
        tdc.rst_timeout = c.rst_timeout;
        tdc.rd_format = c.rd_format;
        dld.sd_format = c.sd_format;
        init_gpx(ctx);
        EXPECT_EQ(lines("mode_words"), Trace{c.mode_words}) << c.name;
        // Register 43 takes the low byte of rd_format above the low byte of sd_format. 4 and 300
        // (0x12C) give 0x42c, and -4 and -1 give 0xfcff, so neither field spills into the other.
        EXPECT_EQ(lines("fpga 43"), Trace{c.format}) << c.name;
        EXPECT_EQ(tdc.m_ch_mask, c.stored_mask) << c.name;
        EXPECT_EQ(tdc.alu_timeout, c.stored_alu) << c.name;
        EXPECT_EQ(tdc.rst_timeout, c.stored_rst) << c.name;
    }
}

TEST_F(GpxBringUp, RefusedFormatRegisterIsOnlyReported) {
    // Register 43 is written just before the channel corrections, so finding those last in the
    // trace proves that the refusal did not end the set-up.
    fpga.failing_writes.insert(43);
    EXPECT_NO_THROW(init_gpx(ctx));
    EXPECT_EQ(trace.back(), "set_corrections 16 masks ff");
}

TEST_F(GpxBringUp, ChannelCorrectionsGoToTheDeviceWithEveryChipsMask) {
    tdc.gpx_count = 3;
    set_chips_left_reset(3);
    // The count of shifts is passed on as given, 24 here against 16 in the fixture, and the masks
    // keep their chip order.
    tdc.channel_shifts = std::vector<int>(24, 7);
    tdc.channel_masks = {0x01, 0xF0, 0x3C};
    init_gpx(ctx);
    EXPECT_EQ(trace.back(), "set_corrections 24 masks 01 f0 3c");
}

// -------------------------------------------------------- init_device_kind

struct DeviceKindSetUp : GpxBringUp {
    // Runs after the base constructor, so the chip and mask presets stay in force. The values are
    // picked to be traceable: 10 bits span 1024 steps, which the stretches of 1.5 and 0.5 turn
    // into 1536 and 512, and the 12-bit sum gives 4096.
    DeviceKindSetUp() {
        tdc.input_format.total_bits = 32;
        tdc.time_tag = 0;
        tdc.mode_offset = 6;
        tdc.tdc_flags = 0x18;
        tdc.chrono_stack = false;
        tdc.data_flow_off = false;
        tdc.rd_format = 4;
        dld.binning = {1, 2, 3};
        dld.hardware_modulo = 0x12345;
        dld.transform.stretch_x = 1.5;
        dld.transform.stretch_y = 0.5;
        dld.roi = {1, 2, 3, 100, 200, 300};
        tdc.output_format.dif1_length = 10;
        tdc.output_format.dif2_length = 10;
        tdc.output_format.sum_length = 12;
        dld.hardware_size = {7, 7, 7};
    }
};

// The register values of the default window with index 0. Negative bounds appear as their low 16
// bits, so -4096 is 0xf000 and -256 is 0xff00.
const Trace kAperture0 = {"fpga 104 0xf000", "fpga 105 0xfff", "fpga 106 0xf000", "fpga 107 0xfff",
                          "fpga 108 0xff00", "fpga 109 0xff",  "fpga 111 0x0"};
// Ends the traces of the kinds tested with it. The flags are written twice: first with bit 0x10
// cleared because chrono_stack is off, 0x18 to 0x8, then for data_flow_off, which changes nothing
// here.
const Trace kTail = {"mode_offset 6", "flags 0x8", "flags 0x8"};

Trace concat(std::initializer_list<Trace> parts) {
    Trace result;
    for (const auto& p : parts) result.insert(result.end(), p.begin(), p.end());
    return result;
}

// With sd_format at -1 the DLD kinds tested skip the format, binning, window and roi steps and
// keep their hardware size. The kinds from 3DDLD down, the unknown one included, take the size
// from the window: 4095 - (-4096) = 8191, times 1.5 and 0.5, cut to 12286 and 4095.
TEST_F(DeviceKindSetUp, StepsByDetectorKind) {
    // The modulo 0x12345 is split over two registers, the low 16 bits 0x2345 in 48 and the rest,
    // 0x1, in 49.
    const Trace binning_divisor = {"set_hardware_binning 1 2 3", "fpga 48 0x2345", "fpga 49 0x1"};
    const Trace roi = {"set_roi 1 2 3 100 200 300"};
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* name;
        int type;
        int sd_format;
        int readout_mode;
        Trace steps;
        zk_dld_hardware_size_t size;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"TDC", vocabulary::kDevTypeTDC, 1, 0, {}, {7, 7, 7}},
        {"2DDLD raw", vocabulary::kDevType2DDLD, -1, 0, {}, {7, 7, 7}},
        {"1DDLD raw", vocabulary::kDevType1DDLD, -1, 3, {}, {7, 7, 7}},
        {"2DDLD", vocabulary::kDevType2DDLD, 1, 1, concat({{"fpga 43 0x401"}, binning_divisor, kAperture0, roi}), {1536, 512, 4096}},
        {"8SDLD", vocabulary::kDevType8SDLD, 0, 1, concat({{"fpga 43 0x400"}, binning_divisor, kAperture0, roi}), {1536, 512, 4096}},
        {"2DDLDHR", vocabulary::kDevType2DDLDHR, 2, 1, concat({{"fpga 43 0x402"}, binning_divisor, kAperture0, roi}),
         {1536, 512, 4096}},
        {"1DDLD", vocabulary::kDevType1DDLD, 2, 4, concat({{"fpga 43 0x402"}, binning_divisor, kAperture0, roi}), {1536, 512, 4096}},
        {"FLIM", vocabulary::kDevTypeFLIM, 1, 0, {"set_flim_scanner_ex 0 0 0 0 0 null 0"}, {0, 0, kMax}},
        {"3DDLD", vocabulary::kDevType3DDLD, 1, 0, {}, {12286, 4095, kMax}},
        {"DCA", vocabulary::kDevTypeDCA, 1, 0, {}, {12286, 4095, kMax}},
        {"SRM", vocabulary::kDevTypeSRM, 1, 0, {}, {12286, 4095, kMax}},
        {"unknown kind", 42, 1, 0, {}, {12286, 4095, kMax}},
    };
    // clang-format on
    for (const Case& c : cases) {
        trace.clear();
        dev.device_type = c.type;
        dld.sd_format = c.sd_format;
        // The 7s mark a size that was not computed, so the TDC and raw cases can tell untouched
        // from recalculated.
        dld.hardware_size = {7, 7, 7};
        init_device_kind(ctx);
        EXPECT_EQ(trace, concat({{trace_text("mode %d 32 0", c.readout_mode)}, c.steps, kTail})) << c.name;
        EXPECT_EQ(tdc.readout_mode, c.readout_mode) << c.name;
        EXPECT_EQ(dld.hardware_size.x, c.size.x) << c.name;
        EXPECT_EQ(dld.hardware_size.y, c.size.y) << c.name;
        EXPECT_EQ(dld.hardware_size.t, c.size.t) << c.name;
    }
}

// Windows 1 to 3 hold their own index in all seven fields, so a window sent with the wrong index
// shows up. The index sits in the top four bits: quadrant 2 expects (2 << 28) | 2 = 0x20000002.
TEST_F(DeviceKindSetUp, FourQuadrantsGetTheirWindowsWithIndexBits) {
    dev.device_type = vocabulary::kDevType4QDLD;
    dld.sd_format = 1;
    for (int q = 1; q <= 3; ++q) dld.windows[static_cast<std::size_t>(q)] = {q, q, q, q, q, q, q};
    init_device_kind(ctx);

    // Collects the window registers, 104 to 111, by their leading digit; a write to register 1
    // itself is shut out by the second condition.
    Trace apertures;
    for (const auto& line : trace)
        if (line.rfind("fpga 1", 0) == 0 && line.rfind("fpga 1 ", 0) != 0) apertures.push_back(line);
    Trace expected = kAperture0;
    for (unsigned q = 1; q <= 3; ++q)
        for (unsigned reg : {104u, 105u, 106u, 107u, 108u, 109u, 111u})
            expected.push_back(trace_text("fpga %u 0x%x", reg, (q << 28) | q));
    EXPECT_EQ(apertures, expected);
    // Three closing lines follow the roi, so the fourth from the end places it after the windows
    // of all quadrants.
    EXPECT_EQ(trace[trace.size() - 4], "set_roi 1 2 3 100 200 300");
}

// Chrono stack sets or clears bit 0x10 and data flow off sets or clears bit 0x20, with one write
// for each. From 0x18 with both on, the writes are 0x18 and 0x38. Counter1 skips the first write,
// so bit 0x10 survives although chrono is off.
TEST_F(DeviceKindSetUp, FlagBitsFollowChronoStackAndDataFlowOff) {
    struct Case {
        int type;
        bool chrono, flow_off;
        Trace flags;
        uint16_t stored;
    };
    const std::vector<Case> cases = {
        {vocabulary::kDevTypeTDC, true, false, {"flags 0x18", "flags 0x18"}, 0x18},
        {vocabulary::kDevTypeTDC, false, true, {"flags 0x8", "flags 0x28"}, 0x28},
        {vocabulary::kDevTypeTDC, true, true, {"flags 0x18", "flags 0x38"}, 0x38},
        // Counter1 keeps its protocol bit 4 as it is
        {vocabulary::kDevTypeCounter1, false, true, {"flags 0x38"}, 0x38},
    };
    for (const Case& c : cases) {
        trace.clear();
        dev.device_type = c.type;
        tdc.tdc_flags = 0x18;
        tdc.chrono_stack = c.chrono;
        tdc.data_flow_off = c.flow_off;
        init_device_kind(ctx);
        EXPECT_EQ(lines("flags"), c.flags) << c.type << c.chrono << c.flow_off;
        EXPECT_EQ(tdc.tdc_flags, c.stored);
    }
}

// The readout mode is the first thing traced, ahead of the steps that depend on the kind.
TEST_F(DeviceKindSetUp, ReadoutModeTakesWordWidthAndTimeTag) {
    tdc.input_format.total_bits = 64;
    tdc.time_tag = 3;
    init_device_kind(ctx);
    EXPECT_EQ(trace.front(), "mode 0 64 3");
}

// Missing keys count as "N" and -1, and no call is made while both have these values. Changing
// either one is enough for a call, which then carries the default for the other: "Y" alone gives 1
// and -1, a latency of 5 alone gives 0 and 5.
TEST_F(DeviceKindSetUp, PulseIdConfigurationOnlyWhenAsked) {
    struct Case {
        ConfigMap keys;
        Trace calls;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{{"TDC:PulseIdToStream", "N"}, {"TDC:PulseIdLatency", "-1"}}, {}},
        {{{"TDC:PulseIdToStream", "Y"}}, {"set_pulse_id 1 -1"}},
        {{{"TDC:PulseIdLatency", "5"}}, {"set_pulse_id 0 5"}},
    };
    for (const Case& c : cases) {
        trace.clear();
        const IConfiguration keys = config_with(c.keys);
        apply_pulse_id_config(keys, device);
        EXPECT_EQ(trace, c.calls);
    }
}

// Converting a double that does not fit, or NaN, to an integer is undefined in C++, and so is a
// shift by 64 or more. The size therefore ends at the type's limits: 1024 * 1e12 becomes the
// 32-bit maximum, a negative product and NaN become 0, and sum fields of 64 or 236 bits become the
// 64-bit maximum.
TEST_F(DeviceKindSetUp, HardwareSizeSaturatesInsteadOfOverflowing) {
    constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();
    constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* name;
        int type;
        double stretch_x, stretch_y;
        uint8_t sum_length;
        vocabulary::DldWindow window;
        zk_dld_hardware_size_t size;
    };
    // The x width, INT_MAX - INT_MIN, does not fit in an int but is exactly the 32-bit maximum
    // when computed wider. The y bounds are reversed, and 1 - 5 = -4 becomes 0.
    const vocabulary::DldWindow widest{
        std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 5, 1, 0, 0, 0};
    const std::vector<Case> cases = {
        {"huge stretch", vocabulary::kDevType2DDLD, 1e12, -3.0, 12, {}, {kMax32, 0, 4096}},
        {"NaN stretch", vocabulary::kDevType2DDLD, std::nan(""), 1.0, 64, {}, {0, 1024, kMax64}},
        {"sum field beyond 64 bits", vocabulary::kDevType2DDLD, 1.0, 1.0, 236, {}, {1024, 1024, kMax64}},
        {"widest window", vocabulary::kDevType3DDLD, 1.0, 1.0, 0, widest, {kMax32, 0, kMax64}},
    };
    for (const Case& c : cases) {
        dev.device_type = c.type;
        dld.sd_format = 1;
        dld.transform.stretch_x = c.stretch_x;
        dld.transform.stretch_y = c.stretch_y;
        tdc.output_format.sum_length = c.sum_length;
        dld.windows[0] = c.window;
        init_device_kind(ctx);
        EXPECT_EQ(dld.hardware_size.x, c.size.x) << c.name;
        EXPECT_EQ(dld.hardware_size.y, c.size.y) << c.name;
        EXPECT_EQ(dld.hardware_size.t, c.size.t) << c.name;
    }
}

TEST_F(DeviceKindSetUp, RoiErrorsPassToTheCaller) {
    struct RefusingRoi : RecordingDld {
        using RecordingDld::RecordingDld;
        int set_roi(const zk_dld_roi_t&) override { throw error::RoiBad("DLD[1524]: Not applicable roi"); }
    } refusing{trace};
    // The fixture's context is bound to the recording device, so a second one is built around the
    // refusing device and shares all the rest.
    device::GpxBringUpContext refusing_ctx{tdc, dld, dev, settings, gpx, fpga, refusing, config, ctx.sleep};
    dev.device_type = vocabulary::kDevType2DDLD;
    dld.sd_format = 1;
    // The exception has to arrive with its type and text unchanged, so init_device_kind must not
    // catch or replace it.
    expect_error<error::RoiBad>([&] { init_device_kind(refusing_ctx); }, "DLD[1524]: Not applicable roi");
}

// ------------------------------------------------------------ the writers

TEST(SdFormatWriter, LayoutAndRegisterByFormat) {
    // The widths of x, y and t in formats 0 to 3 add up to 32 bits. In format 1, x fills the low
    // 10 bits, y the next 10 (0x3FF << 10 = 0xFFC00) and t the top 12; the extents are half the x
    // and y ranges, 512. Formats 16 to 19 have no t field. Adding 128 keeps the layout and turns
    // roi_check on.
    struct Case {
        uint32_t format;
        uint32_t shift_x, shift_y;
        uint64_t shift_t;
        uint32_t mask_x, mask_y, mask_t, extent_x, extent_y;
        bool roi_check;
        uint32_t register43;
    };
    const std::vector<Case> cases = {
        {0, 9, 9, 14, 0x1FF, 0x3FE00, 0xFFFC0000, 256, 256, false, 0x400},
        {128, 9, 9, 14, 0x1FF, 0x3FE00, 0xFFFC0000, 256, 256, true, 0x480},
        {1, 10, 10, 12, 0x3FF, 0xFFC00, 0xFFF00000, 512, 512, false, 0x401},
        {129, 10, 10, 12, 0x3FF, 0xFFC00, 0xFFF00000, 512, 512, true, 0x481},
        {2, 11, 11, 10, 0x7FF, 0x3FF800, 0xFFC00000, 1024, 1024, false, 0x402},
        {130, 11, 11, 10, 0x7FF, 0x3FF800, 0xFFC00000, 1024, 1024, true, 0x482},
        {3, 12, 12, 8, 0xFFF, 0xFFF000, 0xFF000000, 2048, 2048, false, 0x403},
        {131, 12, 12, 8, 0xFFF, 0xFFF000, 0xFF000000, 2048, 2048, true, 0x483},
        {16, 9, 8, 0, 0x1FF, 0x1FE00, 0, 256, 128, false, 0x410},
        {17, 10, 8, 0, 0x3FF, 0x3FC00, 0, 512, 128, false, 0x411},
        {18, 11, 8, 0, 0x7FF, 0x7F800, 0, 1024, 128, false, 0x412},
        {19, 12, 8, 0, 0xFFF, 0xFF000, 0, 2048, 128, false, 0x413},
        // formats without a layout keep the previous one (here: format 1's)
        {5, 10, 10, 12, 0x3FF, 0xFFC00, 0xFFF00000, 512, 512, false, 0x405},
        {300, 10, 10, 12, 0x3FF, 0xFFC00, 0xFFF00000, 512, 512, false, 0x42C},
    };
    for (const Case& c : cases) {
        FakeFpga fpga;
        device::DldParams dld;
        // The 99 and the true below are values the writer must overwrite, so a field it leaves
        // alone is noticed.
        dld.extent_t = 99;
        dld.roi_check = true;
        // Formats 5 and 300 bring no layout of their own, so format 1 is applied first to give
        // them one to keep.
        if (c.format == 5 || c.format == 300) set_sd_format(fpga, dld, 4, 1);
        // Drops the write made by the preparing call, so one write is expected in every case.
        fpga.log.clear();
        EXPECT_EQ(set_sd_format(fpga, dld, 4, c.format), 0);
        EXPECT_EQ(fpga.writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{43, c.register43}})) << c.format;
        EXPECT_EQ(dld.sd_format, static_cast<int>(c.format));
        EXPECT_EQ(dld.field_shift_x, c.shift_x) << c.format;
        EXPECT_EQ(dld.field_shift_y, c.shift_y) << c.format;
        EXPECT_EQ(dld.field_shift_t, c.shift_t) << c.format;
        EXPECT_EQ(dld.field_mask_x, c.mask_x) << c.format;
        EXPECT_EQ(dld.field_mask_y, c.mask_y) << c.format;
        EXPECT_EQ(dld.field_mask_t, c.mask_t) << c.format;
        EXPECT_EQ(dld.extent_x, c.extent_x) << c.format;
        EXPECT_EQ(dld.extent_y, c.extent_y) << c.format;
        EXPECT_EQ(dld.extent_t, 0u) << c.format;
        EXPECT_EQ(dld.roi_check, c.roi_check) << c.format;
    }
}

TEST(SdFormatWriter, RefusedRegisterGivesMinus43AfterStoringTheLayout) {
    FakeFpga fpga;
    fpga.failing_writes.insert(43);
    device::DldParams dld;
    // The format and layout are stored before register 43 is written and are not rolled back, so
    // after a refusal dld describes a format the FPGA has not taken. The result is the register
    // number made negative.
    EXPECT_EQ(set_sd_format(fpga, dld, 0, 129), -43);
    EXPECT_EQ(dld.sd_format, 129);
    EXPECT_TRUE(dld.roi_check);
}

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// The writers send their registers in a fixed order and return false at the first refusal. Writes
// already made stay in place, so a false result can leave a partly updated set, as with 104 and
// 105 when 106 is refused.
TEST(SetUpRegisterWriters, WriteTheirRegistersAndStopAtTheFirstRefusal) {
    struct Case {
        const char* name;
        std::function<bool(device::CFPGA&)> run;
        // Registers the fake turns down; such an attempt does not appear in its write log.
        std::set<uint32_t> refused;
        bool result;
        Writes writes;
    };
    const device::GpxTimingWords timing{1, 2, 3, 4, 5, 6, 7, 8};
    // Four timing words share a register, each moved 4 bits further and added without masking. 1,
    // 2, 3, 4 give 0x4321, while four times 0xFFFF carries over into 0xFFFF * 0x1111 = 0x1110EEEF.
    const device::GpxTimingWords widest{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // Covers negative bounds and a last field wider than 16 bits: -2 is sent as 0xFFFE and 70000
    // (0x11170) as 0x1170, so the index in the top bits stays intact.
    const vocabulary::DldWindow window{-4096, 4095, -2, 2, -256, 255, 70000};
    // clang-format off
    const std::vector<Case> cases = {
        {"gpx timing", [&](device::CFPGA& f) { return set_gpx_timing(f, timing); }, {}, true, {{45, 0x4321}, {46, 0x8765}}},
        {"gpx timing, widest words", [&](device::CFPGA& f) { return set_gpx_timing(f, widest); }, {}, true,
         {{45, 0x1110EEEF}, {46, 0x1110EEEF}}},
        {"gpx timing, 45 refused", [&](device::CFPGA& f) { return set_gpx_timing(f, timing); }, {45}, false, {}},
        {"gpx timing, 46 refused", [&](device::CFPGA& f) { return set_gpx_timing(f, timing); }, {46}, false, {{45, 0x4321}}},
        {"divisor", [](device::CFPGA& f) { return set_divisor(f, 0x12345678); }, {}, true, {{48, 0x5678}, {49, 0x1234}}},
        {"divisor, 30 bits kept", [](device::CFPGA& f) { return set_divisor(f, 0xFFFFFFFF); }, {}, true,
         {{48, 0xFFFF}, {49, 0x3FFF}}},
        {"divisor, 48 refused", [](device::CFPGA& f) { return set_divisor(f, 1); }, {48}, false, {}},
        {"window, quadrant 2", [&](device::CFPGA& f) { return apply_dld_window(f, window, 2); }, {}, true,
         {{104, 0x2000F000}, {105, 0x20000FFF}, {106, 0x2000FFFE}, {107, 0x20000002}, {108, 0x2000FF00},
          {109, 0x200000FF}, {111, 0x20001170}}},
        {"window, 106 refused", [&](device::CFPGA& f) { return apply_dld_window(f, window, 0); }, {106}, false,
         {{104, 0xF000}, {105, 0x0FFF}}},
        {"aperture values", [](device::CFPGA& f) { return set_time_aperture(f, {1, 2, 3, 4, 5, 6, 0x10007}, 3); }, {}, true,
         {{104, 0x30000001}, {105, 0x30000002}, {106, 0x30000003}, {107, 0x30000004}, {108, 0x30000005},
          {109, 0x30000006}, {111, 0x30000007}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        FakeFpga fpga;
        fpga.failing_writes = c.refused;
        EXPECT_EQ(c.run(fpga), c.result) << c.name;
        EXPECT_EQ(fpga.writes(), c.writes) << c.name;
    }
}

// I2C command words (FPGA register 58) of one set_resistor call.
std::vector<uint32_t> i2c_commands(const FakeFpga& fpga) {
    // Other register writes are left out and the order of the command words is kept.
    std::vector<uint32_t> words;
    for (const auto& [address, value] : fpga.writes())
        if (address == 58) words.push_back(value);
    return words;
}

// The first command word carries the device address shifted left by one: 40 (0x28) gives 0x9050
// and 0x50 gives 0x90A0. The resistor value travels in the low byte of a later word, 10 as 0x100A,
// and 0x4000 closes a transfer. Kind 1 serves resistor 0 alone; another number, an unknown kind or
// a null master sends nothing and raises no error.
TEST(ResistorWriter, KindAndNumberSelectTheTransfer) {
    struct Case {
        const char* name;
        bool with_i2c;
        int kind;
        unsigned address, number, value;
        std::vector<uint32_t> commands;
        // The DS3902 needs two transfers and two waits of 25 ms, the potentiometer none. Waits and
        // commands are recorded apart, so their order against each other is not checked.
        std::vector<unsigned> sleeps;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"no I2C master", false, 0, 0x50, 0, 10, {}, {}},
        {"potentiometer, resistor 1", true, 1, 40, 1, 10, {}, {}},
        {"unknown kind", true, 7, 40, 0, 10, {}, {}},
        {"potentiometer", true, 1, 40, 0, 10, {0x9050, 0x10AA, 0x100A, 0x4000}, {}},
        {"DS3902", true, 0, 0x50, 1, 0x7F,
         {0x90A0, 0x1001, 0x1000, 0x4000, 0x90A0, 0x1003, 0x107F, 0x4000}, {25, 25}},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<unsigned> sleeps;
        auto fpga = std::make_shared<FakeFpga>();
        device::CI2C i2c(fpga);
        set_resistor(c.with_i2c ? &i2c : nullptr, c.kind, c.address, c.number, c.value,
                     [&](unsigned ms) { sleeps.push_back(ms); });
        EXPECT_EQ(i2c_commands(*fpga), c.commands) << c.name;
        EXPECT_EQ(sleeps, c.sleeps) << c.name;
    }
}

TEST(ResistorWriter, I2cErrorsPassToTheCaller) {
    auto fpga = std::make_shared<FakeFpga>();
    device::CI2C i2c(fpga);
    // Address 50 is rejected for this kind, while 40 is accepted in the test above.
    EXPECT_THROW(set_resistor(&i2c, 1, 50, 0, 10, nullptr), error::PotNo);
    // 256 is one more than a byte can hold. The sleeper is empty, and calling it would throw
    // std::bad_function_call instead, so the value has to be rejected before the first wait.
    EXPECT_THROW(set_resistor(&i2c, 0, 0x50, 0, 256, nullptr), error::PotSet);
}

} // namespace
