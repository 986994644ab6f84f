/*
 * Starts measurements and checks what a start does before data flows: which settings it stores,
 * which registers it writes, and when it refuses. Simulated devices play a data file and finish by
 * themselves; devices over the fake FPGA receive no data and run until interrupted, so their
 * register log can be read in the meantime. The tests with an ini file open the device with one
 * version, rewrite the file and start again; control:DebugLevel then decides which keys are read
 * anew. A start needs an idle device, so helpers wait for that between measurements.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "device/CdldTestSupport.h"
#include "config/IniFileConfiguration.h"
#include "device/MeasurementStart.h"
#include "device/gpx/iGpx.h"

using namespace cdld_test;

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

bool contains_sequence(const Writes& all, const Writes& part) {
    return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
}

// An ini file in the test's temporary directory that a test rewrites
// between measurement starts.
class IniFile {
public:
    // The name becomes part of the path, so tests with different names do not overwrite each
    // other's file.
    explicit IniFile(const std::string& name) : path_(::testing::TempDir() + "cdld_start_" + name + ".ini") {}
    ~IniFile() { std::remove(path_.c_str()); }
    // The destructor deletes the file, so a copy going out of scope would take it away from the
    // original.
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Writes the sections; each line is "key=value".
    void write(const std::vector<std::pair<std::string, std::vector<std::string>>>& sections) const {
        // Old content is dropped, so a key left out of the new sections is gone from the file. The
        // stream closes when the function returns, which makes the text complete before the next
        // start reads it.
        std::ofstream out(path_, std::ios::trunc);
        for (const auto& section : sections) {
            out << "[" << section.first << "]\n";
            for (const auto& line : section.second) out << line << "\n";
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A simulated TDC at debug level `level`, plus `tdc` lines in [TDC].
Sections sim_ini(int level, std::vector<std::string> tdc = {}, std::vector<std::string> extra_dld = {}) {
    // These lines come first and the test's own lines are appended, so a rewritten file still
    // describes the same two-chip device with the same data.
    std::vector<std::string> tdc_lines = {"GpxCount=2", "GPX_Mode=I",
                                          "SimulationDataFile=" + fixture("cdld_measure.txt")};
    tdc_lines.insert(tdc_lines.end(), tdc.begin(), tdc.end());
    return {{"control", {"Simulation=1", "DebugLevel=" + std::to_string(level)}},
            {"device", {"dev_count=1", "det_type=TDC"}},
            {"TDC", tdc_lines},
            {"DLD", extra_dld}};
}

// Starts a simulated measurement and waits for its completion code.
void run_measurement(device::CDLD& device, CompletionRecorder& recorder, size_t count) {
    // The ASSERT macros return from this helper only; the calling test goes on after a failure
    // here.
    ASSERT_EQ(device.start_measure(10), 0);
    // count is the total number of codes since the recorder was created, not those of this run: a
    // second measurement with the same recorder passes 2.
    ASSERT_TRUE(recorder.wait_for(count));
    // The completion code can arrive before the control thread is idle again, and a start in that
    // gap would be refused.
    ASSERT_TRUE(wait_until_idle(device));
}

// A real device over the register fake whose data reads deliver nothing, so
// a started measurement runs until it is stopped.
struct RunningDevice {
    std::shared_ptr<LockedFakeFpga> fpga = std::make_shared<LockedFakeFpga>();
    DeviceParts parts;
    // Declared before the device and so destroyed after it, because the device holds a pointer to
    // the recorder for its completion callback.
    CompletionRecorder recorder;
    std::unique_ptr<device::CDLD> device;

    explicit RunningDevice(std::unique_ptr<IConfiguration> config) : parts(std::move(config)) {
        FakeFpga* raw = fpga.get();
        // Chip reads must already be answered while the device opens. The plain pointer avoids a
        // fake that owns itself through its own handler.
        fpga->on_write = [raw](uint32_t address, uint32_t value) {
            if (address == device::gpx_fpga::kWindowCommand && value == device::gpx_fpga::kCmdRead) {
                raw->registers[device::gpx_fpga::kWindowLow] = 0x80;
                raw->registers[device::gpx_fpga::kWindowHigh] = 0;
            }
        };
        device = parts.open([this](unsigned, const std::string&, const std::string&) { return fpga; });
        device->set_complete_callback(&recorder, &CompletionRecorder::callback);
        // Drops the writes made while opening, so what a test finds in the log belongs to its
        // start.
        fpga->clear_log();
    }
    // The default has no GPX chips; tests that look at chip registers pass a configuration with
    // two.
    RunningDevice() : RunningDevice(sim_config({{"control:Simulation", "0"}, {"TDC:GpxCount", "0"}})) {}

    // The reader has prepared the measurement and started reading.
    bool reading() {
        // The start-reading command follows the preparation, so once this returns true the
        // preparation's writes are in the log and can be compared without a race.
        return fpga->wait_for_write(device::gpx_fpga::kWindowCommand, device::gpx_fpga::kCmdStartReading);
    }
};

// The FPGA register writes of one GPX register write through the window.
Writes gpx_window_write(uint32_t gpx_address, uint32_t value) {
    // The low half goes first and the command last. The address counts 16 per chip: register 4 of
    // chip 1 is address 20.
    return Writes{{device::gpx_fpga::kWindowLow, value & 0xFFFF},
                  {device::gpx_fpga::kWindowHigh, value >> 16},
                  {device::gpx_fpga::kWindowAddress, gpx_address},
                  {device::gpx_fpga::kWindowCommand, device::gpx_fpga::kCmdWrite}};
}

TEST(CdldStart, simulated_measurement_completes_with_reason_1) {
    DeviceParts parts(sim_config());
    auto device = parts.open();
    CompletionRecorder recorder;
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);
    run_measurement(*device, recorder, 1);
    EXPECT_EQ(recorder.codes(), std::vector<int>{1});
}

TEST(CdldStart, deferred_settings_are_stored_at_the_start) {
    DeviceParts parts(sim_config());
    auto device = parts.open();
    CompletionRecorder recorder;
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);

    struct Result : device::plinth::iResult {
        // An empty optional leaves the value as it was, so a call that reports no number does not
        // disturb the last reading.
        void done(std::optional<int> v) override {
            if (v) value = *v;
        }
        void out_of_range() override { value = -1; }
        int value = -1;
    } result;
    device::PlinthConfigViews& views = device->plinth_views();
    // Setting through the views only queues the value. The next start_measure stores it, which is
    // why the getter below still gives 0 and gives 12 after the run.
    views.set_common_shift(12, result);
    views.set_channel_shift(3, 7, result);
    views.get_common_shift(result);
    EXPECT_EQ(result.value, 0); // queued, not yet stored

    run_measurement(*device, recorder, 1);
    views.get_common_shift(result);
    EXPECT_EQ(result.value, 12);
    views.get_channel_shift(3, result);
    EXPECT_EQ(result.value, 7);
}

TEST(CdldStart, start_while_running_is_refused_before_anything_is_reset) {
    RunningDevice running;
    device::CDLD& device = *running.device;
    ASSERT_EQ(device.start_measure(100), 0);
    ASSERT_TRUE(running.reading());

    // What the data processing has gathered so far.
    auto* stats = reinterpret_cast<unsigned char*>(device.get_common_block());
    stats[0] = 0x5A;
    running.parts.common.second_flags[0] = 1;
    device.measurement_status().status_bytes[1] = 9;
    const uint16_t flags = device.tdc_flags();
    // Emptied once the first start has finished writing, so a single register write by the refused
    // start would show up.
    running.fpga->clear_log();

    const auto refused = error_of([&] { device.start_measure(100); });
    EXPECT_EQ(refused.first, -11);
    EXPECT_NE(refused.second.find("ControlThread[150]: Not ready"), std::string::npos);
    EXPECT_EQ(stats[0], 0x5A);
    EXPECT_EQ(running.parts.common.second_flags[0], 1);
    EXPECT_EQ(device.measurement_status().status_bytes[1], 9);
    EXPECT_EQ(device.tdc_flags(), flags);
    EXPECT_TRUE(running.fpga->locked_writes().empty());

    // The running measurement is still there to be interrupted.
    EXPECT_EQ(device.is_idle(), 0);
    // Returns 0 because the first measurement is still running; it also ends it before the device
    // is destroyed.
    EXPECT_EQ(device.interrupt(), 0);
}

// The processing's hand-over clears the active flag and sets the done flag
// again; the start is what arms both.
TEST(CdldStart, a_start_marks_the_measurement_active_and_this_device_not_done) {
    RunningDevice running;
    device::CDLD& device = *running.device;
    vocabulary::DLDCommonData& common = running.parts.common;
    // Each flag gets the opposite of what the start should set, so a start that leaves them alone
    // is noticed.
    common.flag = 0;
    common.third_flags[0] = 1;
    common.third_flags[1] = 1;
    ASSERT_EQ(device.start_measure(100), 0);
    EXPECT_EQ(common.flag, 1);
    EXPECT_EQ(common.second_flags[0], 0);
    EXPECT_EQ(common.third_flags[0], 0);
    // Only the entry of this device, index 0, is cleared; the done flag of another device in the
    // shared block has to survive.
    EXPECT_EQ(common.third_flags[1], 1);
    EXPECT_EQ(device.interrupt(), 0);
}

TEST(CdldStart, a_huge_measurement_time_saturates) {
    EXPECT_EQ(device::measurement_time_for_control(0xFFFFFFFFu), std::numeric_limits<int>::max());
    // 0x80000000 is 2147483648, one more than an int can hold, so it becomes 2147483647. A plain
    // conversion would make it negative.
    EXPECT_EQ(device::measurement_time_for_control(0x80000000u), std::numeric_limits<int>::max());
    EXPECT_EQ(device::measurement_time_for_control(1000u), 1000);

    RunningDevice running;
    ASSERT_EQ(running.device->start_measure(0xFFFFFFFFu), 0);
    ASSERT_TRUE(running.reading());
    const Writes writes = running.fpga->locked_writes();
    // The limited time 0x7FFFFFFF reaches the timer as two halves, 0xFFFF low and 0x7FFF high.
    EXPECT_TRUE(contains_sequence(writes, Writes{{device::gpx_fpga::kTimerLow, 0xFFFF},
                                                 {device::gpx_fpga::kTimerHigh, 0x7FFF}}));
    EXPECT_EQ(running.device->interrupt(), 0);
}

TEST(CdldStart, start_after_a_lost_connection_is_minus_90) {
    RunningDevice running;
    // Every data read now fails with -5. The start itself still succeeds, since the failure only
    // shows once reading begins; it then ends the measurement and marks the connection as lost.
    running.fpga->set_read_script([](void*, int) { return -5; });
    ASSERT_EQ(running.device->start_measure(100), 0);
    ASSERT_TRUE(running.recorder.wait_for(1));
    ASSERT_TRUE(running.device->connection_lost());
    const auto refused = error_of([&] { running.device->start_measure(100); });
    EXPECT_EQ(refused.first, -90);
    EXPECT_NE(refused.second.find("DLD[532]: Connection lost"), std::string::npos);
    // Both calls report -90, but the start throws it while interrupt returns it.
    EXPECT_EQ(running.device->interrupt(), -90);
}

TEST(CdldStart, preparation_master_resets_every_chip_and_sets_the_start_flag) {
    RunningDevice running(sim_config({{"control:Simulation", "0"}, {"TDC:GpxCount", "2"}}));
    ASSERT_EQ(running.device->start_measure(100), 0);
    ASSERT_TRUE(running.reading());
    const Writes writes = running.fpga->locked_writes();
    const device::TdcParams& tdc = running.device->tdc_params();
    // Internal start: bit 3 of the flags word is set.
    EXPECT_NE(running.device->tdc_flags() & device::kTdcFlagInternalStart, 0);
    for (uint32_t chip = 0; chip < 2; ++chip) {
        // The expected word is the stored image of register 4 with bit 22 added, so the check also
        // holds when the image itself does not carry that bit.
        const uint32_t reg4 = tdc.gpx_images[chip][4] | (1u << 22);
        EXPECT_TRUE(contains_sequence(writes, gpx_window_write(16 * chip + 4, reg4))) << chip;
    }
    EXPECT_EQ(running.device->interrupt(), 0);
}

// Debug level 2: an edited ini file takes effect at the next start.
TEST(CdldStart, debug_level_2_reapplies_the_edited_ini_file) {
    IniFile ini("level2");
    ini.write(sim_ini(2));
    DeviceParts parts(std::make_unique<IniFileConfiguration>(ini.path()));
    auto device = parts.open();
    CompletionRecorder recorder;
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);
    // A first run with the unedited file shows that the device works and gives the bin size that
    // is compared later.
    run_measurement(*device, recorder, 1);
    double binsize_before = 0.0;
    device->get_binsize(&binsize_before);

    ini.write(sim_ini(2,
                      {"CommonShift=5", "ch3=7", "chmask=0x04030201", "SimulStartCount=9", "SimulStartPeriod=33",
                       "SoftTimeBinning=4", "Start_Divider=0"},
                      {"MultiHitDepth=9", "QMask=3", "pix_size_x=2.5", "TimeDif1Min=-100", "StretchX=2"}));
    // The start inside this call is what reads the edited file; up to here the device still uses
    // the old values.
    run_measurement(*device, recorder, 2);
    EXPECT_EQ(recorder.codes(), (std::vector<int>{1, 1}));

    const device::TdcParams& tdc = device->tdc_params();
    EXPECT_EQ(tdc.common_shift, 5);
    EXPECT_EQ(tdc.channel_shifts[3], 7);
    // Four bytes are read; the corrections keep one per chip.
    EXPECT_EQ(tdc.channel_masks, (std::vector<uint8_t>{1, 2}));
    // The binning is kept as a power of two: a factor of 4 is stored as the exponent 2.
    EXPECT_EQ(tdc.soft_time_binning_exp, 2);
    const device::DldParams& dld = device->dld_params();
    // The 9 from the file is not taken over as it stands; 5 is stored.
    EXPECT_EQ(dld.multi_hit_depth, 5);
    EXPECT_EQ(dld.q_mask, 3);
    EXPECT_DOUBLE_EQ(dld.geometry.pix_size_x, 2.5);
    EXPECT_EQ(dld.windows[0].time_dif1_min, -100);
    // The offset follows from two other keys: TimeDif1Min -100 with its sign turned, times
    // StretchX 2, gives 200.
    EXPECT_EQ(dld.offset_x, 200);

    std::vector<int> corrections;
    ASSERT_EQ(device->get_corrections(corrections), 0);
    EXPECT_EQ(corrections[3], 7);
    double binsize_after = 0.0;
    device->get_binsize(&binsize_after);
    // Four hardware bins are joined into one, so the reported bin size grows by the same factor.
    EXPECT_DOUBLE_EQ(binsize_after, 4 * binsize_before);
    EXPECT_EQ(tdc.sim_start.start_count, 9);
    EXPECT_EQ(tdc.sim_start.start_period, 33);
}

TEST(CdldStart, soft_time_binning_not_a_power_of_two_fails_the_start_after_earlier_rows) {
    IniFile ini("binning");
    ini.write(sim_ini(2));
    DeviceParts parts(std::make_unique<IniFileConfiguration>(ini.path()));
    auto device = parts.open();

    // The factor 3 has no whole exponent. CommonShift is applied before the binning, so its new
    // value 6 stays in place when the start fails; the settings read earlier are not rolled back.
    ini.write(sim_ini(2, {"CommonShift=6", "SoftTimeBinning=3"}));
    const auto failed = error_of([&] { device->start_measure(10); });
    EXPECT_EQ(failed.first, -41);
    EXPECT_NE(failed.second.find("DLD[801]: Cannot apply binning"), std::string::npos);
    EXPECT_EQ(device->tdc_params().common_shift, 6);
    // The error comes before the control thread takes the measurement, so the device is still idle
    // and can be started again.
    EXPECT_EQ(device->is_idle(), 1);
    // The same file fails again.
    EXPECT_EQ(error_of([&] { device->start_measure(10); }).first, -41);
}

// Debug level 1 re-reads only the edge masks and the other row-3 values.
TEST(CdldStart, debug_level_1_rereads_only_the_edge_masks) {
    IniFile ini("level1");
    ini.write(sim_ini(1));
    DeviceParts parts(std::make_unique<IniFileConfiguration>(ini.path()));
    auto device = parts.open();
    CompletionRecorder recorder;
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);

    // Four keys are edited and only the first may take effect; the other three must stay as they
    // were at the open.
    ini.write(sim_ini(1, {"Stop_Rising_Edge_Mask=5", "CommonShift=5", "ch3=7", "R_Adj0=77"}));
    run_measurement(*device, recorder, 1);
    const device::TdcParams& tdc = device->tdc_params();
    EXPECT_EQ(tdc.stop_rising_edge_mask, 5u);
    EXPECT_EQ(tdc.common_shift, 0);
    EXPECT_EQ(tdc.channel_shifts[3], 0);
    EXPECT_NE(tdc.r_adj[0], 77u);
}

// Debug level 0 reads nothing at a start.
TEST(CdldStart, debug_level_0_ignores_an_edited_file) {
    IniFile ini("level0");
    ini.write(sim_ini(0));
    DeviceParts parts(std::make_unique<IniFileConfiguration>(ini.path()));
    auto device = parts.open();
    CompletionRecorder recorder;
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);
    // The mask in use is remembered instead of assuming a default, so the test does not depend on
    // what that default is.
    const uint32_t mask = device->tdc_params().stop_rising_edge_mask;

    ini.write(sim_ini(0, {"Stop_Rising_Edge_Mask=5", "CommonShift=5"}));
    run_measurement(*device, recorder, 1);
    EXPECT_EQ(device->tdc_params().stop_rising_edge_mask, mask);
    EXPECT_EQ(device->tdc_params().common_shift, 0);
}

// Debug level 5 re-reads R_Adj of chips 0 and 1 only.
TEST(CdldStart, debug_level_5_rereads_r_adj_of_the_first_two_chips) {
    IniFile ini("level5");
    ini.write(sim_ini(5));
    DeviceParts parts(std::make_unique<IniFileConfiguration>(ini.path()));
    auto device = parts.open();
    CompletionRecorder recorder;
    device->set_complete_callback(&recorder, &CompletionRecorder::callback);
    // The third entry exists although only two chips are configured. Its value at the open is
    // kept, to show that R_Adj2=0x333 from the edited file is not picked up.
    const uint32_t r_adj2 = device->tdc_params().r_adj[2];

    ini.write(sim_ini(5, {"R_Adj0=0x111", "R_Adj1=0x222", "R_Adj2=0x333"}));
    run_measurement(*device, recorder, 1);
    const device::TdcParams& tdc = device->tdc_params();
    EXPECT_EQ(tdc.r_adj[0], 0x111u);
    EXPECT_EQ(tdc.r_adj[1], 0x222u);
    EXPECT_EQ(tdc.r_adj[2], r_adj2);
}

// The counterpart of sim_ini for a device over the fake FPGA: no simulation data, known R_Adj
// words for both chips, and a [CMOS] section in place of [DLD].
Sections real_ini(int level, std::vector<std::string> tdc = {}, std::vector<std::string> cmos = {}) {
    std::vector<std::string> tdc_lines = {"GpxCount=2", "GPX_Mode=I", "R_Adj0=0x123456", "R_Adj1=0x654321"};
    tdc_lines.insert(tdc_lines.end(), tdc.begin(), tdc.end());
    return {{"control", {"Simulation=0", "DebugLevel=" + std::to_string(level)}},
            {"device", {"dev_count=1", "det_type=TDC"}},
            {"TDC", tdc_lines},
            {"CMOS", cmos}};
}

// Debug level -1 rewrites every chip's R_Adj word and master-resets the
// chips, without reading the R_Adj keys again.
TEST(CdldStart, debug_level_minus_1_rewrites_r_adj_and_resets_the_chips) {
    IniFile ini("level_minus1");
    ini.write(real_ini(-1));
    RunningDevice running(std::make_unique<IniFileConfiguration>(ini.path()));
    // The edit comes after the open and must have no effect: the words expected below are still
    // the ones the device was opened with.
    ini.write(real_ini(-1, {"R_Adj0=0x1"}));

    ASSERT_EQ(running.device->start_measure(100), 0);
    ASSERT_TRUE(running.reading());
    const Writes writes = running.fpga->locked_writes();
    const device::TdcParams& tdc = running.device->tdc_params();
    const uint32_t r_adj[2] = {0x123456, 0x654321};
    for (uint32_t chip = 0; chip < 2; ++chip) {
        // R_Adj is the whole of register 1, so image and window write carry the configured word
        // unchanged.
        EXPECT_EQ(tdc.gpx_images[chip][1], r_adj[chip]);
        const uint32_t reg4 = tdc.gpx_images[chip][4] | (1u << 22);
        EXPECT_TRUE(contains_sequence(writes, gpx_window_write(16 * chip + 1, r_adj[chip]))) << chip;
        EXPECT_TRUE(contains_sequence(writes, gpx_window_write(16 * chip + 4, reg4))) << chip;
    }
    EXPECT_EQ(running.device->interrupt(), 0);
}

// Debug level 2 on a real device: the rows write the start generator, the
// channel corrections and the DLD window; a changed convolution kernel is
// skipped on a device without a camera sensor.
TEST(CdldStart, debug_level_2_on_a_real_device_writes_the_reapplied_registers) {
    IniFile ini("real_level2");
    ini.write(real_ini(2));
    RunningDevice running(std::make_unique<IniFileConfiguration>(ini.path()));
    ASSERT_EQ(running.device->get_cmos(), nullptr);
    ini.write(real_ini(2, {"SimulStartCount=4", "SimulTrainPeriod=1000", "ch0=3", "CommonShift=1"},
                       {"ConvolutionMask=1 0 -1|2 0 -2"}));

    // The convolution kernel has changed, but there is no sensor to load it into; the start has to
    // succeed all the same.
    ASSERT_EQ(running.device->start_measure(100), 0);
    ASSERT_TRUE(running.reading());
    const Writes writes = running.fpga->locked_writes();
    // Register 50 takes SimulStartCount and register 54 takes SimulTrainPeriod. The edited file
    // does not set the other four, yet all six are written together and in order.
    EXPECT_TRUE(contains_sequence(writes, Writes{{50, 4}, {51, 18}, {52, 2}, {53, 0}, {54, 1000}, {55, 0xFFFFFFFF}}));
    // Channel 0: common shift 1 + 3.
    EXPECT_TRUE(contains_sequence(writes, Writes{{device::gpx_fpga::kCorrections, 4},
                                                 {device::gpx_fpga::kCorrections + 1, 0}}));
    // Window 0 with its defaults: TimeDif1Min -4096 in register 104.
    bool window = false;
    // Only the presence of a write to register 104 is checked, not its value.
    for (const auto& w : writes) window = window || (w.first == 104);
    EXPECT_TRUE(window);
    EXPECT_EQ(running.device->interrupt(), 0);
}

} // namespace

// A key reads the same at the open and at every start that reads the
// configuration again: numbers are numbers (2e1 is 20), DLD:RFactor defaults
// to 2.0, the radial minimum is DLD:RMin (or the converted DLD:Rmin), sizes beyond the int range are
// limited to it.
TEST(CdldStart, a_key_reads_the_same_at_the_open_and_at_every_start) {
    struct Case {
        const char* line;
        // Lambdas without captures convert to this plain function pointer, so each row can pick
        // its own field of the parameters. Results are compared as double to let integer and
        // floating-point fields share one table.
        double (*field)(const device::DldParams&);
        double expected;
    };
    const Case cases[] = {
        {"ShiftX=2e1", [](const device::DldParams& d) { return static_cast<double>(d.shift_x); }, 20},
        {"ShiftY=-2.5e1", [](const device::DldParams& d) { return static_cast<double>(d.shift_y); }, -25},
        {"TimeDif1Min=-1e2",
         [](const device::DldParams& d) { return static_cast<double>(d.windows[0].time_dif1_min); }, -100},
        {"TimeDif1Min=-1e2", [](const device::DldParams& d) { return static_cast<double>(d.offset_x); }, 100},
        {"SumDifMax=2.9e2", [](const device::DldParams& d) { return static_cast<double>(d.windows[0].sum_dif_max); },
         290},
        {"RStrength=1", [](const device::DldParams& d) { return d.transform.r_factor; }, 2.0},
        {"RMin=5", [](const device::DldParams& d) { return d.transform.r_min; }, 5.0},
        // The spelling an ini file of the previous key scheme is converted to.
        {"Rmin=7", [](const device::DldParams& d) { return d.transform.r_min; }, 7.0},
        {"det_size_x=5000000000",
         [](const device::DldParams& d) { return static_cast<double>(d.geometry.det_size_x); },
         static_cast<double>(std::numeric_limits<int>::max())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        IniFile ini("same_reading");
        // The line is in the file from the beginning and is never edited. The open and the starts
        // therefore read the same text and must agree; level 2 is used because it reads the [DLD]
        // keys again at each start.
        ini.write(sim_ini(2, {}, {c.line}));
        DeviceParts parts(std::make_unique<IniFileConfiguration>(ini.path()));
        auto device = parts.open();
        EXPECT_EQ(c.field(device->dld_params()), c.expected) << "at the open";
        CompletionRecorder recorder;
        device->set_complete_callback(&recorder, &CompletionRecorder::callback);
        // The second start would reveal a value that is computed from the previous result instead
        // of from the file, such as an offset that grows each time.
        for (size_t start = 1; start <= 2; ++start) {
            run_measurement(*device, recorder, start);
            EXPECT_EQ(c.field(device->dld_params()), c.expected) << "after start " << start;
        }
    }
}

// A four-quadrant device reads each window from its own "4QDLD:Q<i>_" keys,
// an absent one taking the window default (not the "DLD:" window), the same
// at the open and at every start that reads the configuration again.
TEST(CdldStart, four_quadrant_windows_read_the_same_at_the_open_and_at_every_start) {
    struct Case {
        std::vector<std::string> dld_lines;
        std::vector<std::string> quadrant_lines;
        int (*field)(const device::DldParams&);
        int expected;
    };
    // The rows with DLD:TimeDif1Min=-1000 show that this key is ignored here: window 0 stays at
    // the default -4096, and the offset derived from it is 4096, not 1000. In the Timeout row both
    // keys are present and the quadrant's own 12 wins over 5.
    const Case cases[] = {
        {{"TimeDif1Min=-1000"}, {}, [](const device::DldParams& d) { return d.windows[0].time_dif1_min; }, -4096},
        {{"TimeDif1Min=-1000"}, {}, [](const device::DldParams& d) { return d.offset_x; }, 4096},
        {{"TimeDif2Max=300"}, {}, [](const device::DldParams& d) { return d.windows[2].time_dif2_max; }, 4095},
        {{"Timeout=5"}, {"Q0_Timeout=12"}, [](const device::DldParams& d) { return d.windows[0].timeout; }, 12},
        {{}, {"Q1_SumDifMax=77"}, [](const device::DldParams& d) { return d.windows[1].sum_dif_max; }, 77},
        {{}, {"Q0_TimeDif1Min=-100"}, [](const device::DldParams& d) { return d.offset_x; }, 100},
        {{}, {"Q15_TimeDif2Max=66"}, [](const device::DldParams& d) { return d.windows[15].time_dif2_max; }, 66},
    };
    for (const Case& c : cases) {
        // front() needs a non-empty list, so each row must have at least one DLD or quadrant line.
        // With both present the trace shows the DLD line.
        const std::string trace = c.dld_lines.empty() ? c.quadrant_lines.front() : c.dld_lines.front();
        SCOPED_TRACE(trace);
        Sections sections = sim_ini(2, {}, c.dld_lines);
        for (auto& section : sections)
            if (section.first == "device") section.second = {"dev_count=1", "det_type=4QDLD"};
        // Added as a section of its own, so that a line such as Q1_SumDifMax=77 is read under the
        // key 4QDLD:Q1_SumDifMax.
        sections.push_back({"4QDLD", c.quadrant_lines});
        IniFile ini("quadrant_windows");
        ini.write(sections);
        DeviceParts parts(std::make_unique<IniFileConfiguration>(ini.path()));
        auto device = parts.open();
        EXPECT_EQ(c.field(device->dld_params()), c.expected) << "at the open";
        CompletionRecorder recorder;
        device->set_complete_callback(&recorder, &CompletionRecorder::callback);
        for (size_t start = 1; start <= 2; ++start) {
            run_measurement(*device, recorder, start);
            EXPECT_EQ(c.field(device->dld_params()), c.expected) << "after start " << start;
        }
    }
}
