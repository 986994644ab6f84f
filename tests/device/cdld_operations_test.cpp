/*
 * Checks the single operations of a device::CDLD by calling them and comparing the returned code
 * or the thrown error, the value stored in the device and the register writes that resulted. Tests
 * about registers open the device over a fake FPGA that logs each accepted write and can be told
 * to refuse one. Tests about buffers, counters and state use a simulated device and look at the
 * shared structures instead. The log is emptied after opening, so a comparison sees just the
 * writes of the calls under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "device/CdldTestSupport.h"
#include "device/DeviceParams.h"
#include "device/gpx/iGpx.h"

using namespace cdld_test;

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// A real device over the register-logging fake. Every GPX chip read through
// the register window answers "left reset, PLL locked", so chips can be
// configured. The log starts empty once the device is up.
struct RealDevice {
    // Declared first and therefore destroyed last, after the device that writes to it. The device
    // gets the same shared object, which is how the test can read the log and plant register
    // values.
    std::shared_ptr<LockedFakeFpga> fpga = std::make_shared<LockedFakeFpga>();
    DeviceParts parts;
    std::unique_ptr<device::CDLD> device;

    explicit RealDevice(Keys changes = {}) : parts(make_config(std::move(changes))) {
        // The handler is stored inside the fake itself, so it holds a plain pointer; a captured
        // shared_ptr would make the fake own itself and never be freed.
        FakeFpga* raw = fpga.get();
        fpga->on_write = [raw](uint32_t address, uint32_t value) {
            if (address == device::gpx_fpga::kWindowCommand && value == device::gpx_fpga::kCmdRead) {
                raw->registers[device::gpx_fpga::kWindowLow] = 0x80;
                raw->registers[device::gpx_fpga::kWindowHigh] = 0;
            }
        };
        // The handler has to be installed before this call, because opening with a non-zero
        // TDC:GpxCount may already read chips through the window.
        device = parts.open([this](unsigned, const std::string&, const std::string&) { return fpga; });
        fpga->clear_log();
    }

    static std::unique_ptr<IConfiguration> make_config(Keys changes) {
        // emplace leaves a key alone that is already there, so a test's own value wins: with
        // {"TDC:GpxCount", "2"} in the changes the device gets two chips, otherwise none.
        changes.emplace("control:Simulation", "0");
        changes.emplace("TDC:GpxCount", "0");
        return sim_config(changes);
    }

    Writes writes() { return fpga->locked_writes(); }
};

// The writes of a GPX register through the window: data low, data high,
// address, write command.
Writes window_write(uint32_t address, uint32_t value) {
    // A 32-bit value travels in two 16-bit halves: 0x123456 becomes 0x3456 and then 0x12. The
    // command comes last, when data and address are in place.
    return {{device::gpx_fpga::kWindowLow, value & 0xFFFF},
            {device::gpx_fpga::kWindowHigh, value >> 16},
            {device::gpx_fpga::kWindowAddress, address},
            {device::gpx_fpga::kWindowCommand, device::gpx_fpga::kCmdWrite}};
}

// The part must appear in order and without other writes in between. An empty part is found in any
// non-empty log, so callers pass at least one pair.
bool contains_sequence(const Writes& all, const Writes& part) {
    return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

TEST(CdldOperations, iteration_count_goes_to_register_23) {
    RealDevice real;
    EXPECT_TRUE(real.device->set_iteration_number(5));
    EXPECT_EQ(real.writes(), (Writes{{23, 5}}));

    // From here the fake refuses register 23, and the setter answers with false instead of
    // throwing.
    real.fpga->fail_write(23);
    EXPECT_FALSE(real.device->set_iteration_number(6));
}

TEST(CdldOperations, hardware_binning_keeps_four_bits_per_axis_in_register_42) {
    RealDevice real;
    EXPECT_EQ(real.device->set_hardware_binning(zk3du_t{2, 3, 17}), 0);
    // The axes are packed four bits each, x lowest: 2 | 3 << 4 | (17 & 0xF) << 8 = 0x132. The 17
    // loses its upper bit and reaches the register as 1.
    EXPECT_EQ(real.writes(), (Writes{{42, 0x132}}));
    zk3du_t stored{};
    real.device->get_hardware_binning(&stored);
    EXPECT_EQ(stored.x, 2u);
    EXPECT_EQ(stored.y, 3u);
    // The stored value is the one that was passed in, not the 1 that went into the register.
    EXPECT_EQ(stored.t, 17u);

    real.fpga->fail_write(42);
    EXPECT_EQ(real.device->set_hardware_binning(zk3du_t{1, 1, 1}), -41);
}

TEST(CdldOperations, roi_is_stored_and_the_fpga_always_gets_the_full_range) {
    RealDevice real;
    zk_dld_roi_t roi{};
    roi.x_offset = 700;
    roi.y_offset = 3;
    roi.x_size = 100;
    roi.y_size = 50;
    // Success is a non-zero result here, while set_hardware_binning reports success with 0.
    EXPECT_NE(real.device->set_roi(roi), 0);
    // None of 700, 3, 100 and 50 appears in the eight writes; the requested region lives only in
    // the stored copy.
    EXPECT_EQ(
        real.writes(),
        (Writes{
            {34, 0x8000}, {35, 0x7fff}, {36, 0x8000}, {37, 0x7fff}, {38, 0}, {39, 0}, {40, 0xffff}, {41, 0xffff}}));
    zk_dld_roi_t stored{};
    real.device->get_roi(&stored);
    EXPECT_EQ(stored.x_offset, 700);
    EXPECT_EQ(stored.y_size, 50);

    // A negative offset is refused before anything is stored or written.
    real.fpga->clear_log();
    zk_dld_roi_t bad = roi;
    bad.x_offset = -1;
    // error_of runs the call and returns the code and the text of its error, so both can be
    // checked.
    const auto refused = error_of([&] { real.device->set_roi(bad); });
    EXPECT_EQ(refused.first, -45);
    EXPECT_NE(refused.second.find("DLD[1524]: Not applicable roi"), std::string::npos);
    real.device->get_roi(&stored);
    EXPECT_EQ(stored.x_offset, 700);
    EXPECT_TRUE(real.writes().empty());

    // A refused register write: the ROI is stored, the error is -42.
    real.fpga->fail_write(36);
    roi.x_offset = 5;
    const auto failed = error_of([&] { real.device->set_roi(roi); });
    EXPECT_EQ(failed.first, -42);
    EXPECT_NE(failed.second.find("DLD[1589]: Could not set roi"), std::string::npos);
    real.device->get_roi(&stored);
    // The new offset stays although the registers were not all written, so after -42 the stored
    // ROI may differ from what the FPGA holds.
    EXPECT_EQ(stored.x_offset, 5);
}

TEST(CdldOperations, start_simulation_registers_are_written_in_order_and_read_back) {
    RealDevice real;
    EXPECT_TRUE(real.device->set_start_sim_params(1, 2, 3, 4, 5, -1));
    // Registers are unsigned 32-bit words, so -1 goes out as 0xFFFFFFFF, while the getter below
    // still returns -1.
    EXPECT_EQ(real.writes(), (Writes{{50, 1}, {51, 2}, {52, 3}, {53, 4}, {54, 5}, {55, 0xFFFFFFFF}}));
    int v[6] = {};
    real.device->get_start_sim_params(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(std::vector<int>(v, v + 6), (std::vector<int>{1, 2, 3, 4, 5, -1}));

    // The first refused write ends the sequence.
    real.fpga->clear_log();
    real.fpga->fail_write(52);
    EXPECT_FALSE(real.device->set_start_sim_params(7, 8, 9, 10, 11, 12));
    // The refused write is not logged, and registers 53 to 55 are not tried. Registers 50 and 51
    // keep the new values, so a failed call can leave a mixture behind.
    EXPECT_EQ(real.writes(), (Writes{{50, 7}, {51, 8}}));
}

TEST(CdldOperations, pulse_id_stores_a_negative_latency_as_zero) {
    RealDevice real;
    EXPECT_EQ(real.device->set_pulse_id(1, -5), 0);
    EXPECT_EQ(real.device->set_pulse_id(0, 0x47), 0);
    // The first argument becomes bit 8. A latency of -5 leaves the low bits at 0, giving 0x100;
    // 0x47 is cut to its low digit, giving 0x07.
    EXPECT_EQ(real.writes(), (Writes{{27, 0x100}, {27, 0x07}}));
    real.fpga->fail_write(27);
    EXPECT_EQ(real.device->set_pulse_id(1, 1), -43);
}

TEST(CdldOperations, modulo_is_taken_only_with_an_external_gpx_start) {
    RealDevice internal;
    EXPECT_EQ(internal.device->set_modulo(9), -69);
    // The refusal comes before storing, so the modulo keeps its old value 0.
    EXPECT_EQ(internal.device->tdc_params().current_modulo, 0u);

    RealDevice external(Keys{{"TDC:Ext_Gpx_Start", "1"}});
    EXPECT_EQ(external.device->set_modulo(9), 0);
    EXPECT_EQ(external.device->tdc_params().current_modulo, 9u);
}

TEST(CdldOperations, start_and_tag_periods_survive_a_zero_count) {
    RealDevice real({{"TDC:Ext_Gpx_Start", "1"}, {"TDC:Start_Divider", "4"}});
    // No starts and no tags in the measuring window: the count 0 counts as 1.
    real.fpga->set_register(device::gpx_fpga::kStartFrequencyLow, 0);
    real.fpga->set_register(device::gpx_fpga::kStartFrequencyLow + 1, 0x7FFFFFF);
    real.fpga->set_register(device::gpx_fpga::kTagFrequencyLow, 0);
    // The tag period is 0x8000000 minus this register, divided by the count in the register before
    // it. With 0x100 here and the count 0 taken as 1, the result is 134217472.
    real.fpga->set_register(device::gpx_fpga::kTagFrequencyLow + 1, 0x100);

    // Both start at -1, so an output the call does not fill in fails the checks for at least 0.
    int period = -1;
    int modulo = -1;
    EXPECT_EQ(real.device->get_auto_start_period(&period, &modulo), 0);
    EXPECT_GE(period, 0);
    EXPECT_GE(modulo, 0);

    int tag_period = 0;
    EXPECT_EQ(real.device->get_tag_period(&tag_period), 0);
    EXPECT_EQ(tag_period, 0x8000000 - 0x100);

    // Two tags halve it.
    real.fpga->set_register(device::gpx_fpga::kTagFrequencyLow, 2);
    EXPECT_EQ(real.device->get_tag_period(&tag_period), 0);
    EXPECT_EQ(tag_period, (0x8000000 - 0x100) / 2);
}

TEST(CdldOperations, auto_start_period_without_divider_reads_then_refuses) {
    // Unlike the test above, no TDC:Start_Divider is configured. The external start alone is not
    // enough, and the call ends with -68.
    RealDevice real(Keys{{"TDC:Ext_Gpx_Start", "1"}});
    int period = 0;
    int modulo = 0;
    EXPECT_EQ(real.device->get_auto_start_period(&period, &modulo), -68);
}

TEST(CdldOperations, corrections_go_to_the_chips_with_the_common_shift) {
    RealDevice real;
    // The list passed to set_corrections must have exactly this length. It is at least 16 even
    // though this device is configured with no GPX chips.
    const int channels = real.device->get_property2();
    ASSERT_GE(channels, 16);

    // A list of the wrong length changes nothing.
    EXPECT_EQ(real.device->set_corrections(std::vector<int>(static_cast<size_t>(channels) - 1, 3), nullptr), -40);
    EXPECT_TRUE(real.writes().empty());

    std::vector<int> shifts(static_cast<size_t>(channels), 0);
    shifts[1] = 5;
    EXPECT_EQ(real.device->set_corrections(shifts, nullptr), 0);
    EXPECT_EQ(real.device->set_common_shift(-2), 0);
    const Writes all = real.writes();
    // Channel 1 after the common shift: -2 + 5 = 3, in registers 66 and 67.
    EXPECT_TRUE(contains_sequence(all, Writes{{66, 3}, {67, 0}}));
    // Channel 0: -2 as a 32-bit word split into halves.
    EXPECT_TRUE(contains_sequence(all, Writes{{64, 0xFFFE}, {65, 0xFFFF}}));

    // The common shift is kept apart from the channel shifts and added only for the registers:
    // channel 1 reads back as 5, though 3 was written.
    std::vector<int> read;
    EXPECT_EQ(real.device->get_corrections(read), 0);
    EXPECT_EQ(read, shifts);
}

// The registers take a signed 32-bit value: a sum beyond it stays at the end
// it passed instead of wrapping around to the other.
TEST(CdldOperations, correction_sums_beyond_32_bits_are_held_at_the_register_limits) {
    const struct {
        int common_shift;
        int channel_shift;
        uint32_t low;
        uint32_t high;
    } cases[] = {
        {INT_MAX, 1, 0xFFFF, 0x7FFF},       {INT_MAX, INT_MAX, 0xFFFF, 0x7FFF}, {INT_MIN, -1, 0x0000, 0x8000},
        {INT_MIN, INT_MIN, 0x0000, 0x8000}, {INT_MAX, -1, 0xFFFE, 0x7FFF},      {INT_MIN, INT_MAX, 0xFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        // A fresh device for each case keeps the shifts of the previous one out of the sum.
        RealDevice real;
        std::vector<int> shifts(static_cast<size_t>(real.device->get_property2()), 0);
        shifts[0] = c.channel_shift;
        EXPECT_EQ(real.device->set_corrections(shifts, nullptr), 0);
        // The log is emptied between the two setters, so the match proves that set_common_shift
        // alone rewrites the channel registers. For INT_MAX + 1 it must write 0x7FFFFFFF, as
        // 0xFFFF and 0x7FFF; INT_MIN + INT_MAX is -1, fits, and goes out unchanged.
        real.fpga->clear_log();
        EXPECT_EQ(real.device->set_common_shift(c.common_shift), 0);
        EXPECT_TRUE(contains_sequence(real.writes(), Writes{{64, c.low}, {65, c.high}}))
            << c.common_shift << " + " << c.channel_shift;
    }
}

TEST(CdldOperations, channel_masks_rewrite_register_2_of_every_chip) {
    RealDevice real({{"TDC:GpxCount", "2"}, {"TDC:GPX_Mode", "R"}});
    std::vector<int> shifts(static_cast<size_t>(real.device->get_property2()), 0);
    // Three masks are given for two chips; the third is dropped and only 0x0F and 0xA0 are kept.
    const std::vector<uint8_t> masks{0x0F, 0xA0, 0xFF};
    EXPECT_EQ(real.device->set_corrections(shifts, &masks), 0);

    const device::TdcParams& tdc = real.device->tdc_params();
    ASSERT_EQ(tdc.channel_masks, (std::vector<uint8_t>{0x0F, 0xA0}));
    const Writes all = real.writes();
    for (uint32_t chip = 0; chip < 2; ++chip) {
        const device::GpxChipImage& image = tdc.gpx_images[chip];
        // The mask sits in bits 4 to 11 of register 2, so the image is shifted down by four before
        // comparing.
        EXPECT_EQ((image[2] >> 4) & 0xFF, masks[chip]);
        // Mode R rewrites register 0 from the edge settings first.
        EXPECT_EQ(image[0] & 0x87, 0x83u);
        // Each chip takes 16 window addresses: register 2 of chip 1 is at address 18.
        EXPECT_TRUE(contains_sequence(all, window_write(16 * chip, image[0]))) << chip;
        EXPECT_TRUE(contains_sequence(all, window_write(16 * chip + 2, image[2]))) << chip;
    }
}

TEST(CdldOperations, epot_index_beyond_the_resistor_list_is_minus_73) {
    RealDevice real;
    EXPECT_EQ(real.device->set_epot(0, 0, 10), -73);
}

TEST(CdldOperations, tdc_flags_bits_reach_register_30) {
    RealDevice real;
    const uint16_t before = real.device->tdc_flags();
    // The setters do not all work in the same direction: true sets the keep-open bit through
    // set_tdc_flag0 but clears the internal-start bit through set_tdc_flag3. The other bits must
    // keep their value from before.
    EXPECT_TRUE(real.device->set_tdc_flag0(true));
    EXPECT_TRUE(real.device->set_tdc_flag3(true));
    EXPECT_TRUE(real.device->set_tdc_flag4(false));
    const uint16_t expected = static_cast<uint16_t>(
        ((before | device::kTdcFlagKeepOpen) & ~device::kTdcFlagInternalStart) & ~device::kTdcFlagChronoStack);
    EXPECT_EQ(real.device->tdc_flags(), expected);
    ASSERT_FALSE(real.writes().empty());
    EXPECT_EQ(real.writes().back(), (std::pair<uint32_t, uint32_t>{30, expected}));

    real.fpga->fail_write(30);
    EXPECT_FALSE(real.device->set_tdc_flag0(false));
}

// Old-interface output buffer: size in words, room for separator and
// statistics block taken off.
TEST(CdldOperations, output_buffer_capacity_by_flow_flags) {
    struct Case {
        const char* statistics_to_flow;
        int size;
        int result;
        int capacity;
    } cases[] = {
        {"0", 100, 0, 100},
        {"1", 100, -8, 0},
        {"1", 1000, 0, 1000 - 1 - 256},
        {"1", 0, 0, 0},
    };
    for (const Case& c : cases) {
        DeviceParts parts(sim_config({{"TDC:Statistics_to_flow", c.statistics_to_flow}}));
        auto device = parts.open();
        // One word more than the stated size keeps data() usable for size 0 as well. With
        // statistics on, 257 words are taken off: 1000 leaves 743, while 100 is too small and
        // gives -8.
        std::vector<uint32_t> buffer(static_cast<size_t>(c.size) + 1);
        EXPECT_EQ(device->set_output_buffer(buffer.data(), c.size), c.result) << c.size;
        EXPECT_EQ(device->output_buffer().capacity, c.capacity) << c.size;
        // The start pointer is stored even when the size is refused with -8; only the capacity of
        // 0 then shows that nothing fits.
        EXPECT_EQ(device->output_buffer().start, buffer.data());
    }
}

TEST(CdldOperations, output_buffer_without_output_format_is_refused_without_dividing) {
    DeviceParts parts(sim_config({{"device:det_type", "3DDLD"}}));
    auto device = parts.open();
    // Makes sure that this detector type really has no output format, the precondition of the
    // refusal below. Here, unlike with a buffer that is too small, the pointer is not stored.
    ASSERT_EQ(device->get_format(nullptr), -10);
    uint32_t buffer[16];
    EXPECT_EQ(device->set_output_buffer(buffer, 16), -50);
    EXPECT_EQ(device->output_buffer().start, nullptr);
}

TEST(CdldOperations, zero_master_reset_request_is_carried_out_once) {
    DeviceParts parts(sim_config());
    auto device = parts.open();
    uint8_t counters[8];
    std::memset(counters, 0xAB, sizeof counters);
    // Nothing has been requested yet, so the bytes keep their 0xAB pattern.
    device->apply_zero_master_reset(counters, sizeof counters);
    EXPECT_EQ(counters[0], 0xAB);

    device->zero_master_reset_counter();
    device->apply_zero_master_reset(counters, sizeof counters);
    EXPECT_EQ(std::vector<uint8_t>(counters, counters + 8), std::vector<uint8_t>(8, 0));

    std::memset(counters, 0xAB, sizeof counters);
    // The earlier call used up the request, so this one leaves the refilled bytes alone.
    device->apply_zero_master_reset(counters, sizeof counters);
    EXPECT_EQ(counters[7], 0xAB);
}

TEST(CdldOperations, state_values_pick_the_progress_counter_by_the_measurement_flag) {
    DeviceParts parts(sim_config());
    auto device = parts.open();
    device->measurement_status().progress[0] = 11;
    device->measurement_status().progress[1] = 22;
    parts.common.counter = 3;

    int counter = 0;
    int state = 0;
    // Flag 0 selects progress[0], flag 1 selects progress[1]. The state comes from the shared
    // counter in either case, and a null pointer for it is accepted.
    parts.common.second_flags[0] = 0;
    device->get_state_values(&counter, &state);
    EXPECT_EQ(counter, 11);
    EXPECT_EQ(state, 3);

    parts.common.second_flags[0] = 1;
    device->get_state_values(&counter, nullptr);
    EXPECT_EQ(counter, 22);
}

TEST(CdldOperations, interrupt_while_idle_is_refused_by_the_control_thread) {
    DeviceParts parts(sim_config());
    auto device = parts.open();
    // The refusal arrives as a thrown error, not as a return value.
    const auto refused = error_of([&] { device->interrupt(); });
    EXPECT_EQ(refused.first, -11);
    EXPECT_NE(refused.second.find("ControlThread[173]: Not ready"), std::string::npos);
}

TEST(CdldOperations, flim_scanner_lines_without_pixels_are_refused_and_change_nothing) {
    DeviceParts parts(sim_config({{"device:det_type", "FLIM"}, {"FLIM:PixelTriggerMode", "6"}}));
    auto device = parts.open();
    const double table[4] = {1.0, 2.0, 3.0, 4.0};
    // An accepted call first gives the device two pixels per line and a table, so the refused
    // calls have something they could damage.
    ASSERT_NE(device->set_flim_scanner_ex(1, 2, 4, 0, 2, table, 1), 0);
    const std::vector<double> before = device->dev_params().flim_line_correction_table;

    // Zero pixels are refused with and without a table, and through both scanner functions.
    const std::function<void()> refused_calls[] = {
        [&] { device->set_flim_scanner_ex(1, 0, 0, 0, 0, nullptr, 1); },
        [&] { device->set_flim_scanner_ex(1, 0, 4, 0, 2, table, 1); },
        [&] { device->set_flim_scanner(1, 0, 4, 0, 2, nullptr); },
    };
    for (const auto& call : refused_calls) {
        const auto refused = error_of(call);
        EXPECT_EQ(refused.first, -80);
        EXPECT_NE(refused.second.find("FLIM scanner lines need at least one pixel"), std::string::npos);
    }
    EXPECT_EQ(device->dev_params().flim_pixels_per_line, 2);
    EXPECT_EQ(device->dev_params().flim_line_correction_table, before);
}

TEST(CdldOperations, blob_plugin_access_needs_a_sensor) {
    RealDevice real;
    ASSERT_EQ(real.device->get_cmos(), nullptr);
    // Setter and getter fail with the same code -7; only the text tells which of them it was.
    const auto set = error_of([&] { real.device->set_blob("trel30"); });
    EXPECT_EQ(set.first, -7);
    EXPECT_NE(set.second.find("DLD[4571]: No CMOS"), std::string::npos);
    const auto get = error_of([&] { real.device->get_blob(); });
    EXPECT_EQ(get.first, -7);
    EXPECT_NE(get.second.find("DLD[4579]: No CMOS"), std::string::npos);
}

} // namespace
