// How the device object turns the configuration's enumerations and the
// FPGA's capabilities into its codes and objects, and which combinations it
// refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "device/FakeFpga.h"
#include "device/RecordingSensor.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "config/ConfigEnums.h"
#include "config/IConfiguration.h"
#include "device/gpx/CGPX.h"
#include "device/DeviceKindCodes.h"
#include "device/DeviceKindObjects.h"
#include "device/DeviceParams.h"
#include "device/gpx/Gpx32Reg.h"
#include "support/CameraHeadFpga.h"

namespace {

using Caps = vocabulary::iCapabilities;
using config::shared_value;

// Expects `action` to raise an `Exception` with this code and message.
template <class Action>
void expect_failure(Action&& action, int code, const std::string& message) {
    // Only Exception is caught here. An exception of another type leaves this function and fails
    // the test through the framework, and ADD_FAILURE records its failure without throwing, so the
    // handler below cannot swallow it.
    try {
        action();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// ---------------------------------------------------------- configuration

TEST(DeviceKindCodes, DeviceTypeCodes) {
    // The codes are written as plain numbers and not as named constants, so renumbering a constant
    // makes this test fail.
    const struct {
        const config::iDeviceType& type;
        int code;
    } cases[] = {
        {shared_value<config::DeviceType_TDC>(), 0},      {shared_value<config::DeviceType_1DDLD>(), 1},
        {shared_value<config::DeviceType_2DDLD>(), 2},    {shared_value<config::DeviceType_3DDLD>(), 3},
        {shared_value<config::DeviceType_FLIM>(), 4},     {shared_value<config::DeviceType_DCA>(), 5},
        {shared_value<config::DeviceType_SRM>(), 6},      {shared_value<config::DeviceType_8SDLD>(), 7},
        {shared_value<config::DeviceType_4QDLD>(), 8},    {shared_value<config::DeviceType_Counter1>(), 9},
        {shared_value<config::DeviceType_2DDLDHR>(), 10},
    };
    for (const auto& c : cases) EXPECT_EQ(device::device_type_code(c.type), c.code);
}

// The undefined type has no code to fall back on, so the call must raise, with code -7.
TEST(DeviceKindCodes, UndefinedDeviceTypeIsRefused) {
    expect_failure([] { device::device_type_code(shared_value<config::DeviceType_Undefined>()); }, -7,
                   "DLD[2135]: device type is not supported");
}

TEST(DeviceKindCodes, GpxModeAndChannelCount) {
    const struct {
        const config::iGpxMode& mode;
        int chips;
        int mode_code;
        int channels;
    } cases[] = {
        {shared_value<config::GpxModeI>(), 2, 0, 16},
        {shared_value<config::GpxModeI>(), 1, 0, 16}, // 8 raised to 16
        {shared_value<config::GpxModeI>(), 3, 0, 24},
        {shared_value<config::GpxModeR>(), 2, 1, 16}, // 4 raised to 16
        {shared_value<config::GpxModeR>(), 10, 1, 20},
        {shared_value<config::GpxModeR>(), 12, 1, 24},
        {shared_value<config::GpxModeG>(), 9, 2, 18},
        {shared_value<config::GpxModeM>(), 0, 3, 16},
        {shared_value<config::GpxModeR>(), -5, 1, 16},
        // Beyond the largest chip count the GPX access handles (4096) the
        // count stays bounded instead of overflowing.
        {shared_value<config::GpxModeI>(), INT_MAX, 0, 8 * 4096},
        {shared_value<config::GpxModeM>(), INT_MAX, 3, 2 * 4096},
    };
    for (const auto& c : cases) {
        const device::GpxModeCodes codes = device::gpx_mode_codes(c.mode, c.chips);
        EXPECT_EQ(codes.mode, c.mode_code) << c.chips;
        EXPECT_EQ(codes.channel_count, c.channels) << c.mode_code << " with " << c.chips << " chips";
    }
}

TEST(DeviceKindCodes, PixelTriggerModeCodes) {
    // The three data-flow variants must keep separate codes 2, 3 and 4, since they differ only in
    // where the table goes afterwards.
    const struct {
        const config::iPixelTriggerMode& mode;
        int code;
    } cases[] = {
        {shared_value<config::PixelTriggerMode_OldStyleInternal>(), 0},
        {shared_value<config::PixelTriggerMode_NoDataCorrection>(), 1},
        {shared_value<config::PixelTriggerMode_TableFromDataFlow>(), 2},
        {shared_value<config::PixelTriggerMode_TableFromDataFlowToUser>(), 3},
        {shared_value<config::PixelTriggerMode_TableFromDataFlowToFile>(), 4},
        {shared_value<config::PixelTriggerMode_TableFromFile>(), 5},
        {shared_value<config::PixelTriggerMode_TableFromUser>(), 6},
    };
    for (const auto& c : cases) EXPECT_EQ(device::pixel_trigger_mode_code(c.mode), c.code);
}

// Only the three edges vary; the other answers are fixed because the interface demands them. The
// edges are held by reference, so they must outlive this object, as the shared_value objects
// passed below do.
class FlimEdges : public config::iIniFileStaticTypedConfig::iFlim {
public:
    FlimEdges(const config::iEdge& frame, const config::iEdge& line, const config::iEdge& pixel)
        : frame_(frame), line_(line), pixel_(pixel) {}
    const config::iEdge& frame_trigger_edge() const override { return frame_; }
    const config::iEdge& line_trigger_edge() const override { return line_; }
    const config::iEdge& pixel_trigger_edge() const override { return pixel_; }
    const config::iPixelTriggerMode& pixel_trigger_mode() const override {
        return shared_value<config::PixelTriggerMode_OldStyleInternal>();
    }
    bool xy_swap() const override { return false; }
    bool both_way_scan() const override { return false; }

private:
    const config::iEdge& frame_;
    const config::iEdge& line_;
    const config::iEdge& pixel_;
};

TEST(DeviceKindCodes, FlimTriggerEdgesSetAndClearTheirBitsOnly) {
    const auto& rising = shared_value<config::EdgeRising>();
    const auto& falling = shared_value<config::EdgeFalling>();
    // The three edges own the bits 0x70: line is 0x20, while frame and pixel hold 0x10 and 0x40.
    // Rising sets a bit and falling clears it, and the other bits of the old word pass through, so
    // 0x8001 becomes 0x8071 and 0xFFFF becomes 0xFF8F.
    EXPECT_EQ(device::flim_trigger_word(FlimEdges(rising, rising, rising), 0x0000), 0x0070);
    EXPECT_EQ(device::flim_trigger_word(FlimEdges(rising, rising, rising), 0x8001), 0x8071);
    EXPECT_EQ(device::flim_trigger_word(FlimEdges(falling, falling, falling), 0xFFFF), 0xFF8F);
    // Mixed edges on a word holding the opposite pattern: 0x20 must be cleared while 0x50 is set,
    // and the next line does the reverse. Code that only set bits would give 0x70 in both.
    EXPECT_EQ(device::flim_trigger_word(FlimEdges(rising, falling, rising), 0x0020), 0x0050);
    EXPECT_EQ(device::flim_trigger_word(FlimEdges(falling, rising, falling), 0x0050), 0x0020);
}

// These numbers are the configured side of the sensor choice. The sensor found on the FPGA comes
// separately, as a capability object.
TEST(DeviceKindCodes, CmosTypeCodes) {
    EXPECT_EQ(device::cmos_type_code(config::CMOS_NONE{}), 0);
    EXPECT_EQ(device::cmos_type_code(config::CMOS_VITA1300{}), 1);
    EXPECT_EQ(device::cmos_type_code(config::CMOS_IMX174{}), 2);
    EXPECT_EQ(device::cmos_type_code(config::CMOS_IMX426{}), 3);
    EXPECT_EQ(device::cmos_type_code(config::CMOS_IMX421{}), 4);
}

// --------------------------------------------------------------- hardware

// A capability set with just the three kinds the device object visits.
class TestCapabilities : public device::Fpga_::CapabilitiesBase {
public:
    // The three members belong to the base class, so they are assigned in the body; a derived
    // class cannot name them in its initialiser list.
    TestCapabilities(std::unique_ptr<iRegSize> reg_size, std::unique_ptr<iIICType> iic,
                     std::unique_ptr<iCMOSType> cmos) {
        reg_size_ = std::move(reg_size);
        iic_type_ = std::move(iic);
        cmos_type_ = std::move(cmos);
    }
};

// The defaults are 16-bit registers, no I2C master and no sensor, so a test names only the kind it
// is about.
template <class RegSize = Caps::RegSize16, class Iic = Caps::IICTypeNothing, class Cmos = Caps::CMOSTypeNothing>
TestCapabilities capabilities() {
    return TestCapabilities(std::make_unique<RegSize>(), std::make_unique<Iic>(), std::make_unique<Cmos>());
}

// typeid on a reference to a polymorphic object gives its dynamic class, so the exact class is
// compared and a subclass would not pass. The null checks come first because the pointers are
// dereferenced next.
TEST(DeviceKindObjects, RegisterSizeChoosesTheGpxAccess) {
    auto fpga = std::make_shared<FakeFpga>();
    const IConfiguration config;

    const auto gpx16 = make_gpx(capabilities<Caps::RegSize16>(), fpga, config);
    ASSERT_NE(gpx16, nullptr);
    const device::iGpx& gpx16_object = *gpx16;
    EXPECT_EQ(typeid(gpx16_object), typeid(device::CGPX));

    const auto gpx32 = make_gpx(capabilities<Caps::RegSize32>(), fpga, config);
    ASSERT_NE(gpx32, nullptr);
    const device::iGpx& gpx32_object = *gpx32;
    EXPECT_EQ(typeid(gpx32_object), typeid(device::Gpx32Reg));
}

// A subdevice mask of 0 selects no board, which the 32-bit access refuses while it is being built.
// Its own code and message must reach the caller without being wrapped or replaced.
TEST(DeviceKindObjects, GpxConstructionErrorsPassUnchanged) {
    IConfiguration config;
    config.apply_overrides({{"TDC:SubdeviceMask", "0"}});
    expect_failure([&] { make_gpx(capabilities<Caps::RegSize32>(), std::make_shared<FakeFpga>(), config); }, -7,
                   "Gpx32Reg[34]: TDC:SubdeviceMask names no board");
}

// The INFO line needs the log level at INFO, which is fixed by its first use
// in a process: each case runs in a fresh child.
class I2cCheck : public ::testing::Test {
protected:
    // The threadsafe style starts the test program again for the child instead of carrying on from
    // a plain fork. The child therefore does not inherit a log level that an earlier test in this
    // process has already fixed.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

template <class Iic>
[[noreturn]] void check_i2c_at_info_and_exit(bool requested, bool expect_present) {
    // This must come before anything that logs, because the first use fixes the level for the
    // process.
    log1_levels(Log1::kInfo);
    // The exit codes tell the failures apart: 2 means that INFO did not take effect, so the case
    // would prove nothing, and 3 means that check_i2c_type gave the wrong answer.
    if (&log1_levels().current() != &log1_levels().at(Log1::kInfo)) std::exit(2);
    const bool present = device::check_i2c_type(capabilities<Caps::RegSize16, Iic>(), requested);
    // Marks the end of the output. A match on the message, its newline and this marker shows that
    // nothing was logged in between.
    std::fputs("<<end>>", stderr);
    std::exit(present == expect_present ? 0 : 3);
}

// The matcher sees the child's stderr. With no master on the FPGA the answer is false although the
// configuration asked for one, and the request is reported as information, not as an error.
TEST_F(I2cCheck, RequestedWithoutMasterGivesTheInfoLineOnly) {
    EXPECT_EXIT(check_i2c_at_info_and_exit<Caps::IICTypeNothing>(true, false), ::testing::ExitedWithCode(0),
                ::testing::HasSubstr("(II): DLD[251]: Configuration requests i2c but no device found\n<<end>>"));
}

// Two cases must not log: nothing requested and nothing there, and requested with a master
// present. The exit code still checks the returned value, false in the first case and true in the
// second.
TEST_F(I2cCheck, NotRequestedOrPresentIsSilent) {
    EXPECT_EXIT(check_i2c_at_info_and_exit<Caps::IICTypeNothing>(false, false), ::testing::ExitedWithCode(0),
                ::testing::Not(::testing::HasSubstr("DLD[251]")));
    EXPECT_EXIT(check_i2c_at_info_and_exit<Caps::IICType0>(true, true), ::testing::ExitedWithCode(0),
                ::testing::Not(::testing::HasSubstr("DLD[251]")));
}

// Sensor drivers that only say which one was asked for.
class NamedDrivers : public cam::iSensorDriverFactory {
public:
    // Mutable because the factory methods are const but must still note each request.
    mutable std::vector<std::string> made;
    std::shared_ptr<cam::ICMOS> make_imx174(std::shared_ptr<cam::iFpgaRegisters>,
                                            const IConfiguration&) const override {
        // The request is noted before the sensor is made, so made shows that this driver was
        // chosen whatever is returned.
        made.push_back("IMX174");
        return std::make_shared<RecordingSensor>("IMX174");
    }
    std::shared_ptr<cam::ICMOS> make_imx426(std::shared_ptr<cam::iFpgaRegisters>,
                                            const IConfiguration&) const override {
        // An IMX421 ends here as well, so its outcome below reads "IMX426".
        made.push_back("IMX426");
        return std::make_shared<RecordingSensor>("IMX426");
    }
};

// Fixes the register size and I2C kind, since Cmos is the last template parameter of capabilities
// and could not be given alone.
template <class Cmos>
TestCapabilities with_sensor() {
    return capabilities<Caps::RegSize16, Caps::IICTypeNothing, Cmos>();
}

// What make_sensor gives for one configured type on one FPGA sensor: the
// driver's name, "-" for none, or the refusal's message.
std::string sensor_outcome(int configured, const Caps& caps) {
    // A new factory for each call, so made holds only the requests of this one combination.
    NamedDrivers drivers;
    try {
        const auto sensor =
            device::make_sensor(configured, caps, std::make_shared<FakeFpga>(), IConfiguration{}, drivers);
        // A null sensor is correct only if no driver was asked. If one was, the text differs from
        // "-" and the comparison fails.
        if (!sensor) return drivers.made.empty() ? "-" : "null from driver";
        // The cast holds because NamedDrivers creates nothing but RecordingSensor objects.
        return static_cast<RecordingSensor&>(*sensor).name;
    } catch (const Exception& e) {
        // Code and message are joined by one space, so a refusal can stand in the same table
        // column as a driver name.
        return std::to_string(e.code()) + " " + e.what();
    }
}

TEST(DeviceKindObjects, ConfiguredSensorAgainstTheFpgaSensor) {
    const std::string refused = " Requested CMOS Type in inifile is not supported by hardware";
    // These need names of their own because the table below keeps references to them; they have to
    // live until the loop has finished.
    const TestCapabilities none = with_sensor<Caps::CMOSTypeNothing>();
    const TestCapabilities vita = with_sensor<Caps::CMOSTypeVITA1300>();
    const TestCapabilities imx174 = with_sensor<Caps::CMOSTypeSony_imx174>();
    const TestCapabilities imx426 = with_sensor<Caps::CMOSTypeSony_imx426>();
    // In a refusal, the number in brackets depends on the sensor the FPGA reports: 4474 for none,
    // 4478 for VITA1300, 4482 for imx174 and 4486 for imx426. A configured IMX421 is accepted on
    // an imx426 FPGA and gets the same driver.
    const struct {
        int configured;
        const Caps& fpga;
        std::string outcome;
    } cases[] = {
        {device::kCmosTypeIMX174, none, "-9001 DLD[4474]:" + refused},
        {device::kCmosTypeIMX174, vita, "-9001 DLD[4478]:" + refused},
        {device::kCmosTypeIMX174, imx174, "IMX174"},
        {device::kCmosTypeIMX174, imx426, "-9001 DLD[4486]:" + refused},
        {device::kCmosTypeIMX426, none, "-9001 DLD[4474]:" + refused},
        {device::kCmosTypeIMX426, vita, "-9001 DLD[4478]:" + refused},
        {device::kCmosTypeIMX426, imx174, "-9001 DLD[4482]:" + refused},
        {device::kCmosTypeIMX426, imx426, "IMX426"},
        {device::kCmosTypeIMX421, none, "-9001 DLD[4474]:" + refused},
        {device::kCmosTypeIMX421, vita, "-9001 DLD[4478]:" + refused},
        {device::kCmosTypeIMX421, imx174, "-9001 DLD[4482]:" + refused},
        {device::kCmosTypeIMX421, imx426, "IMX426"},
        // No driver and no check against the hardware.
        {device::kCmosTypeNone, none, "-"},
        {device::kCmosTypeNone, imx174, "-"},
        {device::kCmosTypeNone, imx426, "-"},
        {device::kCmosTypeVITA1300, vita, "-"},
        {device::kCmosTypeVITA1300, none, "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(sensor_outcome(c.configured, c.fpga), c.outcome) << c.configured;
}

TEST(DeviceKindObjects, LibraryDriversDriveTheirSensors) {
    // No factory is passed in this test, so the library's own drivers are built, on a fake camera
    // head. The feature word is compared as a whole and differs between the two drivers, which
    // shows that the right one was made.
    const struct {
        int configured;
        TestCapabilities fpga;
        int features;
    } cases[] = {
        {device::kCmosTypeIMX174, with_sensor<Caps::CMOSTypeSony_imx174>(), 0xBF59},
        {device::kCmosTypeIMX421, with_sensor<Caps::CMOSTypeSony_imx426>(), 0x1DF59},
    };
    for (const auto& c : cases) {
        const auto sensor =
            device::make_sensor(c.configured, c.fpga, std::make_shared<CameraHeadFpga>(), IConfiguration{});
        // ASSERT and not EXPECT, because the next line dereferences the sensor.
        ASSERT_NE(sensor, nullptr) << c.configured;
        EXPECT_EQ(sensor->GetSupportedFeatures(), c.features) << c.configured;
    }
}

TEST(DeviceKindObjects, the_library_drives_imx426_class_sensors) {
    auto fpga = std::make_shared<CameraHeadFpga>();
    IConfiguration config;
    // The type appears twice: here in the configuration and as the argument of make_sensor. The
    // driver shared by the IMX426 and IMX421 is handed this configuration.
    config.apply_overrides({{"CMOS:CmosType", "IMX421"}});
    const auto sensor =
        device::make_sensor(device::kCmosTypeIMX421, with_sensor<Caps::CMOSTypeSony_imx426>(), fpga, config);
    // Building the sensor is enough to write to the camera head; no further call is made before
    // the line period is read back.
    ASSERT_TRUE(sensor);
    EXPECT_EQ(sensor->GetSupportedFeatures(), 0x1DF59);
    // The IMX421's line period.
    EXPECT_EQ(fpga->head.head(14), 115u);
    // The configured type matches the FPGA sensor here, so the hardware check passes and the null
    // FPGA is what fails. The error is therefore the register access's own -95 and not the -9001
    // of a sensor mismatch.
    expect_failure(
        [] {
            device::make_sensor(device::kCmosTypeIMX426, with_sensor<Caps::CMOSTypeSony_imx426>(), nullptr,
                                IConfiguration{});
        },
        -95, "SensorRegisterAccess[1]: no FPGA to reach the camera head");
}

} // namespace
