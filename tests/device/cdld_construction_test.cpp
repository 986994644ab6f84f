/*
 * Brings up device::CDLD from a configuration through DeviceParts and checks either the device
 * that results or the error that comes out of open(). The tests start from sim_config() and
 * override the keys they are about. With control:Simulation set to 0 the device is a real one, and
 * the test passes open() a factory that supplies the CFPGA object. Tables cover the time bases,
 * the detector kinds and the refusals. Where a device does come up, the test also takes it down
 * again, by reset() or at the end of its scope.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/CdldTestSupport.h"
#include "core/errors.h"
#include "cam/ICMOS.h"
#include "core/pipes/BytesPipe.h"
#include "support/ScratchCurrentDirectory.h"

using namespace cdld_test;

namespace {

TEST(CdldConstruction, simulated_tdc_device_comes_up_and_goes_down) {
    DeviceParts parts(sim_config());
    auto device = parts.open();

    EXPECT_EQ(device->device_index(), 0);
    // The data-processing thread reported processing zero and waits on the pipe.
    EXPECT_EQ(device->is_idle(), 1);
    EXPECT_FALSE(device->connection_lost());

    zk_tdc_format format{};
    EXPECT_EQ(device->get_format(&format), 0);
    EXPECT_EQ(format.total_bits, 32);

    // A simulated device always has the no-sensor driver and never an I2C master.
    EXPECT_NE(device->get_cmos(), nullptr);
    EXPECT_EQ(device->get_i2c(), nullptr);
    // Compares addresses: the device must hand out the statistics inside the shared common data,
    // not a copy of them.
    EXPECT_EQ(device->get_common_block(), &parts.common.statistics);
    EXPECT_EQ(device->get_property2(), 16);

    // Its three per-device flags at index 0 are 0, 1, 0; the others stay 1.
    EXPECT_EQ(parts.common.first_flags[0], 0);
    EXPECT_EQ(parts.common.second_flags[0], 1);
    EXPECT_EQ(parts.common.third_flags[0], 0);
    EXPECT_EQ(parts.common.first_flags[1], 1);

    // Destroyed here rather than at the end of the scope, so that the counters below are read
    // after the teardown. An ordinary shutdown must not count as a lost connection.
    device.reset();
    EXPECT_EQ(parts.state.switches, 0);
    EXPECT_EQ(parts.output.lost, 0);
}

TEST(CdldConstruction, common_data_starts_with_its_initial_values) {
    vocabulary::DLDCommonData common;
    EXPECT_EQ(common.flag, 0);
    for (int i = 0; i < vocabulary::DLDCommonData::kDeviceSlots; ++i) {
        EXPECT_EQ(common.first_flags[i], 1);
        EXPECT_EQ(common.second_flags[i], 1);
        EXPECT_EQ(common.third_flags[i], 1);
    }
    const statistics_t zero{};
    // Compares the whole struct by bytes, so a field added to statistics_t is covered without a
    // change here.
    EXPECT_EQ(std::memcmp(&common.statistics, &zero, sizeof zero), 0);
    EXPECT_EQ(common.counter, 0);
    // The locks exist: each can be taken and given back.
    EXPECT_EQ(pthread_mutex_lock(&common.mutexes[3]), 0);
    EXPECT_EQ(pthread_mutex_unlock(&common.mutexes[3]), 0);
    EXPECT_EQ(pthread_spin_lock(&common.spin_lock), 0);
    EXPECT_EQ(pthread_spin_unlock(&common.spin_lock), 0);
}

struct TimeBaseCase {
    const char* mode;
    uint64_t expected;
};

class CdldTimeBase : public ::testing::TestWithParam<TimeBaseCase> {};

TEST_P(CdldTimeBase, follows_the_gpx_mode) {
    // Both dividers are the same in each case, so a difference between the results comes from the
    // mode alone.
    DeviceParts parts(sim_config({{"TDC:GPX_Mode", GetParam().mode}, {"TDC:HSDiv", "180"}, {"TDC:RefClkDiv", "7"}}));
    auto device = parts.open();
    EXPECT_EQ(device->tdc_params().time_base, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, CdldTimeBase,
                         ::testing::Values(TimeBaseCase{"I", 77760}, TimeBaseCase{"M", 77760},
                                           TimeBaseCase{"R", 3 * 77760}, TimeBaseCase{"G", 2 * 77760}));

class CdldDetectorKind : public ::testing::TestWithParam<const char*> {};

TEST_P(CdldDetectorKind, comes_up_simulated_and_goes_down) {
    // Changes nothing but the kind, so each one has to come up with the remaining keys as
    // sim_config() gives them.
    DeviceParts parts(sim_config({{"device:det_type", GetParam()}}));
    auto device = parts.open();
    EXPECT_EQ(device->is_idle(), 1);
    EXPECT_NE(device->get_cmos(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CdldDetectorKind,
                         ::testing::Values("TDC", "1DDLD", "2DDLD", "3DDLD", "FLIM", "DCA", "SRM", "8SDLD", "4QDLD",
                                           "Counter1", "2DDLDHR"));

struct RefusalCase {
    const char* name;
    // Laid over sim_config(), so a case lists just the key that causes its refusal.
    Keys changes;
    int code;
    const char* message;
};

class CdldRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Each refusal leaves nothing running: a leaked thread or object shows under
// the sanitizers.
TEST_P(CdldRefusal, raises_the_library_error) {
    DeviceParts parts(sim_config(GetParam().changes));
    // open() is expected to raise, so its result is dropped; error_of turns the raised error into
    // a pair of code and text.
    const auto error = error_of([&] { parts.open(); });
    EXPECT_EQ(error.first, GetParam().code);
    EXPECT_EQ(error.second, GetParam().message);
    // A device that was refused has not lost a connection, so no switch to the placeholder may be
    // counted.
    EXPECT_EQ(parts.state.switches, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CdldRefusal,
    ::testing::Values(RefusalCase{"missing_simulation_file",
                                  {{"TDC:SimulationDataFile", "/nonexistent/cdld_no_such_file.txt"}},
                                  error::NoSimFile::kCode,
                                  "GPX_Dummy[333]: FpgaDummy: /nonexistent/cdld_no_such_file.txt: No such file or "
                                  "directory"},
                      RefusalCase{"undefined_device_type",
                                  {{"device:det_type", "XYZ"}},
                                  error::Parameter::kCode,
                                  "DLD[2135]: device type is not supported"},
                      RefusalCase{"missing_device_type",
                                  {{"device:det_type", ""}},
                                  error::Parameter::kCode,
                                  "DLD[2135]: device type is not supported"},
                      RefusalCase{"soft_time_binning_not_a_power_of_two",
                                  {{"TDC:SoftTimeBinning", "3"}},
                                  error::BinningSet::kCode,
                                  "DLD[2441]: Cannot apply binning"},
                      RefusalCase{"hardware_binning_not_a_power_of_two",
                                  {{"DLD:HardwareBinningX", "3"}},
                                  error::BinningSet::kCode,
                                  "DLD[2553]: Cannot apply binning"},
                      // Raised after all four threads have started.
                      RefusalCase{"processing_type_the_thread_does_not_activate",
                                  {{"control:dpType", "3"}},
                                  error::NotImplemented::kCode,
                                  "DLD[471]: dp activation failure"},
                      RefusalCase{"second_generation_processing_on_a_tdc",
                                  {{"control:dpType", "2"}},
                                  error::NotImplemented::kCode,
                                  "DLD[471]: dp activation failure"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The default device class frames its stream in 16-bit units, whose unpacker
// writes its trace to the current directory.
TEST(CdldConstruction, processing_one_is_activated_for_a_32_bit_stream) {
    // Declared first so that it is destroyed last: locals go in reverse order, so the device is
    // gone before the scratch directory is.
    ScratchCurrentDirectory scratch;
    DeviceParts parts(sim_config({{"control:dpType", "1"}}));
    auto device = parts.open();
    // That open() returned is itself the sign of activation, since a processing type that cannot
    // be activated makes it raise, as the dpType rows of the refusal table show.
    EXPECT_EQ(device->configuration().get_int("control:dpType", 0), 1);
}

TEST(CdldConstruction, second_generation_processing_is_activated_for_a_2d_dld) {
    // The same dpType is refused on a TDC in the table above; here the detector kind makes the
    // difference.
    DeviceParts parts(sim_config({{"device:det_type", "2DDLD"}, {"control:dpType", "2"}}));
    auto device = parts.open();
    EXPECT_EQ(device->dev_params().device_type, vocabulary::kDevType2DDLD);
}

TEST(CdldConstruction, real_device_whose_fpga_is_not_ready_is_refused) {
    class NotReadyFpga : public device::CFPGA {
    public:
        bool fpga_init(const std::string&) override { return true; }
        bool fpga_reset() override { return true; }
        bool reg_set_impl(uint32_t, uint32_t) override { return true; }
        // The read itself succeeds but gives 0 for every register. Init and reset return true as
        // well, so the refusal cannot come from one of these calls reporting failure.
        bool reg_get_impl(uint32_t, uint32_t& value) override {
            value = 0;
            return true;
        }
        int buffer_size() override { return 512; }
        int read_data(void*, int) override { return 0; }
    };
    DeviceParts parts(sim_config({{"control:Simulation", "0"}}));
    const auto error = error_of([&] {
        parts.open([](unsigned, const std::string&, const std::string&) { return std::make_shared<NotReadyFpga>(); });
    });
    EXPECT_EQ(error.first, error::FpgaInit::kCode);
    EXPECT_EQ(error.second, "DLD[184]: Could not initialize CFPGA object");
}

TEST(CdldConstruction, real_device_gets_class_serial_and_firmware_text) {
    DeviceParts parts(sim_config(
        {{"control:Simulation", "0"}, {"device:dev_class", "45"}, {"device:sn", "ABC"}, {"TDC:firmware", "fw.bit"}}));
    unsigned seen_class = 0;
    std::string seen_serial;
    std::string seen_init;
    const auto error = error_of([&] {
        // The return type has to be spelled out: the body only throws, so it would otherwise be
        // deduced as void and not fit the factory's signature.
        parts.open([&](unsigned class_number, const std::string& serial,
                       const std::string& init) -> std::shared_ptr<device::CFPGA> {
            seen_class = class_number;
            seen_serial = serial;
            seen_init = init;
            // Ends the bring-up as soon as the arguments are recorded, so no working fake is
            // needed. The code checked below shows that a factory's error passes out of open().
            throw error::DeviceClassLoad("ModuleProxy[0]: no module");
        });
    });
    EXPECT_EQ(error.first, error::DeviceClassLoad::kCode);
    // The class is configured as the text "45" and arrives as a number, while serial and firmware
    // arrive as text.
    EXPECT_EQ(seen_class, 45u);
    EXPECT_EQ(seen_serial, "ABC");
    EXPECT_EQ(seen_init, "fw.bit");
}

TEST(CdldConstruction, real_device_over_a_register_fake_comes_up_without_sensor) {
    auto fpga = std::make_shared<LockedFakeFpga>();
    // With a chip count of 0 there is no chip reset to pass, so a plain register fake is enough;
    // the next test sets 1 and is refused at that step.
    DeviceParts parts(sim_config({{"control:Simulation", "0"}, {"TDC:GpxCount", "0"}}));
    auto device = parts.open([&](unsigned, const std::string&, const std::string&) { return fpga; });
    EXPECT_EQ(device->get_cmos(), nullptr);
    EXPECT_EQ(device->get_i2c(), nullptr);
    // The iteration count reached the FPGA.
    EXPECT_EQ(fpga->registers[23], 1u);
    device.reset();
}

TEST(CdldConstruction, failure_in_the_bring_up_stops_the_running_reader) {
    // The chip never answers its reset check: the reader thread already runs
    // and must be ended and joined before the device's members go.
    auto fpga = std::make_shared<LockedFakeFpga>();
    DeviceParts parts(sim_config({{"control:Simulation", "0"}, {"TDC:GpxCount", "1"}}));
    const auto error =
        error_of([&] { parts.open([&](unsigned, const std::string&, const std::string&) { return fpga; }); });
    EXPECT_EQ(error.first, error::GpxReset::kCode);
    EXPECT_EQ(error.second, "DLD[2794]: GPX could not be reset");
    // Only the test's own pointer is left, so the failed device and its reader have let go of the
    // object. The factory lambda captures fpga by reference and adds nothing to the count.
    EXPECT_EQ(fpga.use_count(), 1);
}

} // namespace
