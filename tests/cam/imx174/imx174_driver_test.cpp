// The IMX174 driver over the camera-head model: what initialisation and
// each setter write to the head and the sensor, in which order, what they
// refuse, and settings from several threads at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cam/CIMX174.h"
#include "config/IConfiguration.h"
#include "core/errors.h"
#include "support/CameraHeadFpga.h"

namespace {

using Event = CameraHeadModel::Event;
using Trace = std::vector<std::string>;

IConfiguration config_of(const ConfigMap& entries) {
    IConfiguration config;
    config.apply_overrides(entries);
    return config;
}

// The digits are a minimum width taken by the * in the format: hex(5, 2) is 05, while a larger
// value is printed whole. Eight digits and the terminator fit in the buffer.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// The transcript as the driver means it: "h<n>=<v>" a head register
// written, "s<addr>=<v>" a sensor register written (hex), "r<addr>" a sensor
// register read, "status" head register 0 read, "fan=<v>". The head writes
// that carry a sensor transfer (3, 4, and 1 <- 2) are folded into it.
Trace trace(const CameraHeadModel& head) {
    Trace out;
    for (const Event& e : head.transcript()) {
        switch (e.kind) {
        case Event::HeadWrite:
            // The break leaves the switch, not the loop. In head register 1 the value 2 only
            // starts a transfer; 1, 4 and 8 are commands of the driver's own and stay visible.
            if (e.address == 3 || e.address == 4 || (e.address == 1 && e.value == 2)) break;
            out.push_back("h" + std::to_string(e.address) + "=" + std::to_string(e.value));
            break;
        case Event::SensorWrite: out.push_back("s" + hex(e.address, 4) + "=" + hex(e.value, 2)); break;
        case Event::SensorRead: out.push_back("r" + hex(e.address, 4)); break;
        case Event::HeadRead:
            // Reads of other head registers are dropped, such as head 5, which carries the value
            // of a sensor read.
            if (e.address == 0) out.push_back("status");
            break;
        case Event::FpgaWrite:
            // The window traffic over FPGA registers 10 and 11 would double the head writes
            // already listed, so only the fan register counts here.
            if (e.address == CameraHeadModel::kFanRegister) out.push_back("fan=" + std::to_string(e.value));
            break;
        default: break;
        }
    }
    return out;
}

// True when `steps` occur in `all` in this order (not necessarily adjacent).
bool in_order(const Trace& all, const Trace& steps) {
    // The search goes on behind the last match, so a step listed twice needs two occurrences. An
    // empty list of steps is in order.
    auto at = all.begin();
    for (const std::string& step : steps) {
        at = std::find(at, all.end(), step);
        if (at == all.end()) return false;
        ++at;
    }
    return true;
}

// Standby is entered by the head first and the sensor second, and left the other way round. Tests
// compare against these two as parts of whole traces, so a change of order in the driver shows
// here.
const Trace kEnter{"h1=4", "s0200=01"};
const Trace kExit{"s0200=00", "h1=8"};

Trace bracketed(const Trace& inner) {
    Trace out = kEnter;
    out.insert(out.end(), inner.begin(), inner.end());
    out.insert(out.end(), kExit.begin(), kExit.end());
    return out;
}

// A driver on a model head, with the events of its construction already cleared. The FPGA and the
// configuration are declared before the sensor, so they exist when it is built and outlive its
// destructor, which still writes to the head.
struct Rig {
    explicit Rig(const ConfigMap& keys = {}) : config(config_of(keys)) {
        sensor = std::make_unique<cam::CIMX174>(fpga, config);
        head().clear_transcript();
    }
    CameraHeadModel& head() { return fpga->head; }
    Trace taken() {
        Trace t = trace(head());
        head().clear_transcript();
        return t;
    }

    std::shared_ptr<CameraHeadFpga> fpga = std::make_shared<CameraHeadFpga>();
    IConfiguration config;
    std::unique_ptr<cam::CIMX174> sensor;
};

// The sensor registers of one window: enable, x, y, width, height.
std::map<uint32_t, uint32_t> window(unsigned k, unsigned x, unsigned y, unsigned w, unsigned h) {
    // Each window fills nine registers, so windows 1 to 3 start at 0x0309, 0x0312 and 0x031B.
    // Positions and sizes go low byte first: 487 is 0x01E7, hence 0xE7 and then 0x01.
    const uint32_t base = 0x0300 + 9 * k;
    return {{base, 3},          {base + 1, x & 0xFF}, {base + 2, x >> 8}, {base + 3, y & 0xFF},
            {base + 4, y >> 8}, {base + 5, w & 0xFF}, {base + 6, w >> 8}, {base + 7, h & 0xFF},
            {base + 8, h >> 8}};
}

// Compares only the registers named in expected. A register that was not written ends this helper,
// since ASSERT returns from the function it stands in, but the calling test goes on.
void expect_sensor(const CameraHeadModel& head, const std::map<uint32_t, uint32_t>& expected) {
    const auto file = head.sensor_file();
    for (const auto& [address, value] : expected) {
        const auto it = file.find(address);
        ASSERT_NE(it, file.end()) << "sensor register " << hex(address, 4) << " never written";
        EXPECT_EQ(it->second, value) << "sensor register " << hex(address, 4);
    }
}

// ------------------------------------------------------------------ initialisation

TEST(Imx174Initialisation, without_keys_the_region_is_four_windows_of_487_by_312) {
    auto fpga = std::make_shared<CameraHeadFpga>();
    cam::CIMX174 sensor(fpga, IConfiguration{});
    const CameraHeadModel& head = fpga->head;
    // The whole area of 1950 by 1250 is split by integer division: 1950 / 4 = 487 and 1250 / 4 =
    // 312. The remainder is lost, so 4 * 312 = 1248 lines are read.
    for (unsigned k = 0; k < 4; ++k) expect_sensor(head, window(k, k * 487, k * 312, 487, 312));
    expect_sensor(head, {{0x0217, 1248 & 0xFF}, {0x0218, 1248 >> 8}});
    // Head 16 gets the lines plus 2. The frame time in head 34 uses the lines plus 13: 1261 * 360
    // / 75 = 6052, rounded down.
    EXPECT_EQ(head.head(16), 1250u);
    EXPECT_EQ(head.head(34), 1261u * 360 / 75);
    EXPECT_FALSE(head.in_standby());
    int roi[4] = {-1, -1, -1, -1};
    // GetROI answers with the region as asked for, not with the 1948 by 1248 pixels that the
    // windows cover.
    EXPECT_EQ(sensor.GetROI(&roi[0], &roi[1], &roi[2], &roi[3]), 0);
    EXPECT_EQ(std::vector<int>(roi, roi + 4), (std::vector<int>{0, 1950, 0, 1250}));
}

TEST(Imx174Initialisation, steps_run_in_order_with_the_default_values) {
    auto fpga = std::make_shared<CameraHeadFpga>();
    cam::CIMX174 sensor(fpga, IConfiguration{});
    // The order is what counts here; other steps may lie between. Head 34 is written twice, first
    // with a start value and then, once the region is known, with 6052.
    const Trace all = trace(fpga->head);
    // clang-format off
    const Trace steps{
        "h29=0",                                   // bit shift
        "h1=1",     "h14=359", "h34=6004", "h15=16", "h16=1256", "status",
        "s0205=00", "s02d7=00",                    // set-up list 1, first and last
        "s0404=00", "s0831=10",                    // set-up list 2
        "s0404=01", "s0405=00",                    // analog gain 1
        "s0458=00", "s0459=00",                    // black offset 0
        "h1=4",     "s0200=01",                    // region in standby
        "s0300=03", "s0217=e0", "s0218=04", "h16=1250", "h34=6052",
        "s0200=00", "h1=8",     "status",          // awake, status once more
        "status",                                  // init status #2
        "h6=0",     "h7=1000", "h10=1",            // shutter, exposure, frames
        "h1=4",     "s0200=01", "h20=0", "s0200=00", "h1=8",  // blob finder
        "fan=255",
    };
    // clang-format on
    EXPECT_TRUE(in_order(all, steps)) << ::testing::PrintToString(all);
    // The set-up lists are written whole: 28 + 23 registers before the gain.
    const auto first = std::find(all.begin(), all.end(), "s0205=00");
    // Set-up list 2 writes 0 to 0x0404 as well, but the value 01 singles out the gain. The
    // distance counts from the first list register up to, not including, the gain write.
    const auto gain = std::find(all.begin(), all.end(), "s0404=01");
    EXPECT_EQ(gain - first, 28 + 23);
}

TEST(Imx174Initialisation, the_bit_mode_picks_its_set_up_values_and_timing) {
    // Registers whose values differ between the modes: 12-bit, 10-bit.
    const struct {
        uint32_t address, twelve, ten;
    } rows[] = {
        {0x0214, 0x01, 0x00}, {0x021A, 0xCE, 0x68}, {0x021C, 0x11, 0x10}, {0x02BC, 0x10, 0x30}, {0x02BF, 0x20, 0x40},
        {0x02C0, 0x02, 0x01}, {0x02C6, 0x03, 0x01}, {0x02D2, 0x0F, 0x05}, {0x0412, 0x20, 0x40}, {0x0413, 0x20, 0x40},
        {0x041A, 0x08, 0x0F}, {0x0568, 0x11, 0x22}, {0x0575, 0x0F, 0x0B}, {0x0425, 0x34, 0x34}, {0x07C5, 0x85, 0x85},
    };
    for (const bool ten_bit : {true, false}) {
        SCOPED_TRACE(ten_bit ? "10-bit" : "12-bit");
        auto fpga = std::make_shared<CameraHeadFpga>();
        cam::CIMX174 sensor(fpga, config_of({{"CMOS:BitMode", ten_bit ? "10" : "12"}}));
        std::map<uint32_t, uint32_t> expected;
        for (const auto& row : rows) expected[row.address] = ten_bit ? row.ten : row.twelve;
        expect_sensor(fpga->head, expected);
        EXPECT_EQ(fpga->head.head_writes_to(14), std::vector<uint32_t>{ten_bit ? 359u : 461u});
        // Initialisation writes one value first and the region step the derived one: 1261 * 462 /
        // 75 = 7767 for 12-bit. The factor, 360 or 462, is one more than the value in head 14.
        EXPECT_EQ(fpga->head.head_writes_to(34),
                  (std::vector<uint32_t>{ten_bit ? 6004u : 7644u, 1261u * (ten_bit ? 360u : 462u) / 75u}));
    }
}

TEST(Imx174Initialisation, configuration_keys_reach_the_head) {
    auto fpga = std::make_shared<CameraHeadFpga>();
    cam::CIMX174 sensor(fpga, config_of({{"CMOS:BitShift", "6"},
                                         {"CMOS:ShutterMode", "3"},
                                         {"CMOS:SingleSlope_us", "250"},
                                         {"CMOS:FrameCount", "7"},
                                         {"CMOS:AnalogGain", "300"},
                                         {"CMOS:BlackOffset", "257"},
                                         {"CMOS:BlobDifMinTop", "5"},
                                         {"CMOS:BlobDifMinBottom", "6"},
                                         {"CMOS:BlobRelax", "2"},
                                         {"CMOS:BlobDataBetweenLines", "1"},
                                         {"CMOS:FanSpeed", "40"},
                                         {"CMOS:x_min", "100"},
                                         {"CMOS:x_max", "300"},
                                         {"CMOS:y_min", "10"},
                                         {"CMOS:y_max", "110"}}));
    CameraHeadModel& head = fpga->head;
    EXPECT_EQ(head.head(29), 2u); // 6 & 3
    EXPECT_EQ(head.head(6), 3u);
    EXPECT_EQ(head.head(7), 250u);
    EXPECT_EQ(head.head(10), 7u);
    // Head 20 packs the blob settings: top threshold from bit 0, bottom from bit 8, relax from bit
    // 16 and the between-lines flag in bit 25.
    EXPECT_EQ(head.head(20), 5u | 6u << 8 | 2u << 16 | 1u << 25);
    EXPECT_EQ(head.fan(), 40u);
    expect_sensor(head, {{0x0404, 300 & 0xFF}, {0x0405, 1}, {0x0458, 1}, {0x0459, 1}});
    // 100 lines: one window.
    expect_sensor(head, window(0, 100, 10, 200, 100));
    // A region with a single window has to switch windows 1 to 3 off by writing 0 to their enable
    // registers; the line count is 110 - 10 = 100.
    expect_sensor(head, {{0x0309, 0}, {0x0312, 0}, {0x031B, 0}, {0x0217, 100}, {0x0218, 0}});
    auto& driver = sensor;
    EXPECT_TRUE(driver.IsBlobFinderEnabled());
    EXPECT_TRUE(driver.GetBlobDataBetweenLines());
    int frames = 0;
    EXPECT_EQ(driver.GetFrameCount(&frames), 0);
    EXPECT_EQ(frames, 7);
}

TEST(Imx174Initialisation, debug_levels_read_back_or_write_the_test_pattern) {
    // clang-format off
    {
        auto fpga = std::make_shared<CameraHeadFpga>();
        cam::CIMX174 sensor(fpga, config_of({{"control:DebugLevel", "1"}}));
        // The set-up registers are read back one by one after their writes, while the two gain
        // bytes are both written before either is read.
        EXPECT_TRUE(in_order(trace(fpga->head), {"s0205=00", "r0205", "s0213=01", "r0213", "s0404=01", "s0405=00",
                                                 "r0404", "r0405"}));
    }
    // clang-format on
    // clang-format off
    {
        auto fpga = std::make_shared<CameraHeadFpga>();
        cam::CIMX174 sensor(fpga, config_of({{"control:DebugLevel", "257"}}));
        const Trace all = trace(fpga->head);
        // 257 is 256 + 1. At this level the test pattern registers come after the set-up lists and
        // before the region, and the count below shows that the gain step is left out.
        EXPECT_TRUE(in_order(all, {"s0831=10", "s043d=05", "s0449=01", "h1=4"}));
        EXPECT_EQ(std::count(all.begin(), all.end(), "s0404=01"), 0);  // no gain write
    }
    // clang-format on
}

TEST(Imx174Initialisation, a_step_the_head_does_not_take_fails_with_its_line) {
    struct Case {
        const char* fault;
        ConfigMap keys;
        std::function<void(CameraHeadModel&)> inject;
        int line;
    };
    const auto none = [](CameraHeadModel&) {};
    // The number in the expected text tells which step gave up; the initialise command and the
    // set-up lists share 237. The gain of 481 and the offset of 512 lie one above the largest
    // accepted value.
    const Case cases[] = {
        {"bit shift", {}, [](CameraHeadModel& h) { h.fail_head_write(29); }, 230},
        {"initialise command", {}, [](CameraHeadModel& h) { h.fail_head_write(1, 1); }, 237},
        {"set-up list", {}, [](CameraHeadModel& h) { h.fail_sensor_transfer(0x0228); }, 237},
        {"analog gain", {{"CMOS:AnalogGain", "481"}}, none, 326},
        {"black offset", {{"CMOS:BlackOffset", "512"}}, none, 329},
        {"shutter", {}, [](CameraHeadModel& h) { h.fail_head_write(6); }, 240},
        {"shutter code", {{"CMOS:ShutterMode", "9"}}, none, 240},
        {"exposure", {}, [](CameraHeadModel& h) { h.fail_head_write(7); }, 243},
        {"frame count", {}, [](CameraHeadModel& h) { h.fail_head_write(10); }, 246},
        {"blob finder", {}, [](CameraHeadModel& h) { h.fail_head_write(20); }, 253},
        {"blob threshold", {{"CMOS:BlobDifMinTop", "128"}}, none, 253},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        auto fpga = std::make_shared<CameraHeadFpga>();
        c.inject(fpga->head);
        try {
            cam::CIMX174 sensor(fpga, config_of(c.keys));
            // Reached only if the constructor returns; an exception of another type passes the
            // handler below and fails the test too.
            ADD_FAILURE() << "constructed";
        } catch (const error::CmosReg& e) {
            EXPECT_EQ(e.code(), -95);
            EXPECT_EQ(std::string(e.what()), "imx174[" + std::to_string(c.line) + "]: IMX174: Initialization failed");
        }
    }
}

TEST(Imx174Initialisation, a_missing_line_period_register_or_fan_is_no_failure) {
    auto fpga = std::make_shared<CameraHeadFpga>();
    // Unlike the faults in the test above, these two must not stop the construction: the line
    // period in head 14 and the fan are written without making a failure of it.
    fpga->head.fail_head_write(14);
    fpga->head.fail_fpga_write(CameraHeadModel::kFanRegister);
    EXPECT_NO_THROW(cam::CIMX174(fpga, IConfiguration{}));
}

TEST(Imx174Initialisation, a_factor_below_1_or_no_fpga_is_refused) {
    auto fpga = std::make_shared<CameraHeadFpga>();
    try {
        cam::CIMX174 sensor(fpga, config_of({{"CMOS:Unbinning", "0"}}));
        ADD_FAILURE() << "constructed";
    } catch (const error::Parameter& e) {
        EXPECT_EQ(e.code(), -7);
    }
    // A missing FPGA raises the register error, while a bad factor raises the parameter error with
    // its own code.
    EXPECT_THROW(cam::CIMX174(nullptr, IConfiguration{}), error::CmosReg);
}

TEST(Imx174Initialisation, the_sensor_is_left_in_standby) {
    Rig rig;
    // reset() runs the destructor. The rig still holds the FPGA, so the model can be read
    // afterwards; the trace has an enter and no exit.
    rig.sensor.reset();
    EXPECT_EQ(rig.taken(), (Trace{"h1=4", "s0200=01", "status"}));
    EXPECT_TRUE(rig.head().in_standby());
}

// ------------------------------------------------------------------ setters

TEST(Imx174Setters, each_setting_writes_its_registers) {
    struct Case {
        const char* name;
        std::function<int(cam::CIMX174&)> call;
        // The full trace, compared for equality, so an empty one means that the setter returns 0
        // without a visible step. Values are cut or limited on the way: 0x12345 & 0xFFFF = 9029, 7
        // & 3 = 3, and a fan speed of 300 becomes 255. The 64-bit smoother value goes out as its
        // high word, then its low word.
        Trace written;
    };
    // clang-format off
    const Case cases[] = {
        {"shutter", [](cam::CIMX174& s) { return s.SetShutterMode(2); }, {"h6=2"}},
        {"exposure", [](cam::CIMX174& s) { return s.SetExposureTime_us(500, 1, 2); }, {"h7=500"}},
        {"frames", [](cam::CIMX174& s) { return s.SetFrameCount(9); }, {"h10=9"}},
        {"gain", [](cam::CIMX174& s) { return s.SetAnalogGain(300); }, bracketed({"s0404=2c", "s0405=01"})},
        {"gain 480", [](cam::CIMX174& s) { return s.SetAnalogGain(480); }, bracketed({"s0404=e0", "s0405=01"})},
        {"black", [](cam::CIMX174& s) { return s.SetBlackOffset(511); }, bracketed({"s0458=ff", "s0459=01"})},
        {"digital gain", [](cam::CIMX174& s) { return s.SetDigitalGain(3.0); }, {}},
        {"black calibration", [](cam::CIMX174& s) { return s.SetBlackCalOffset(9); }, {}},
        {"smoother 0", [](cam::CIMX174& s) { return s.SetSmoother(0, 0x0123456789ABCDEFull, 3); },
         bracketed({"h11=" + std::to_string(0x01234567u), "h12=" + std::to_string(0x89ABCDEFu), "h13=3"})},
        {"smoother 1", [](cam::CIMX174& s) { return s.SetSmoother(1, 0xFFull << 32 | 1, 2); },
         bracketed({"h17=255", "h18=1", "h19=2"})},
        {"white pixels", [](cam::CIMX174& s) { return s.SetWhitePixelMin(10, 20); }, bracketed({"h21=10"})},
        {"white pixels, kept relax", [](cam::CIMX174& s) { return s.SetWhitePixelMin(255); }, bracketed({"h21=255"})},
        {"blob finder", [](cam::CIMX174& s) { return s.SetBlobFinder(5, 6, 7, true); },
         bracketed({"h20=" + std::to_string(5u | 6u << 8 | 7u << 16 | 1u << 25)})},
        {"image accumulation", [](cam::CIMX174& s) { return s.SetImgAccu(0x12345); }, bracketed({"h26=9029"})},
        {"bit shift", [](cam::CIMX174& s) { return s.SetBitShift(7); }, {"h29=3"}},
        {"bit mode", [](cam::CIMX174& s) { return s.SetBitMode(12); }, {}},
        {"bit transfer mode", [](cam::CIMX174& s) { return s.SetBitTransferMode(8); }, {}},
        {"conversion gain", [](cam::CIMX174& s) { return s.SetConvGain(1); }, {}},
        {"fan", [](cam::CIMX174& s) { return s.SetFanSpeed(300); }, {"fan=255"}},
        {"parameter", [](cam::CIMX174& s) { return s.SetParameter("FanSpeed", "3"); }, {}},
        {"registers", [](cam::CIMX174& s) { return s.WriteRegisters(config_of({{"CMOS:reg5", "1"}})); }, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EXPECT_EQ(c.call(*rig.sensor), 0);
        EXPECT_EQ(rig.taken(), c.written);
        EXPECT_FALSE(rig.head().in_standby());
    }
}

TEST(Imx174Setters, the_shorter_blob_finder_forms_keep_the_stored_relax_and_flag) {
    Rig rig{{{"CMOS:BlobRelax", "4"}, {"CMOS:BlobDataBetweenLines", "yes"}}};
    EXPECT_EQ(rig.sensor->SetBlobFinder(1, 2), 0);
    // The two-argument form takes the relax of 4 and the flag from the configuration, where yes
    // counts as true.
    EXPECT_EQ(rig.head().head(20), 1u | 2u << 8 | 4u << 16 | 1u << 25);
    EXPECT_EQ(rig.sensor->SetBlobFinder(0, 3, 9), 0);
    EXPECT_EQ(rig.head().head(20), 0u | 3u << 8 | 9u << 16 | 1u << 25);
    EXPECT_FALSE(rig.sensor->IsBlobFinderEnabled()); // only the top threshold enables it
    // The full form also replaces the stored relax and flag, so the short call after it gets relax
    // 1 and a clear bit 25.
    EXPECT_EQ(rig.sensor->SetBlobFinder(1, 0, 1, false), 0);
    EXPECT_EQ(rig.sensor->SetBlobFinder(1, 1), 0);
    EXPECT_EQ(rig.head().head(20), 1u | 1u << 8 | 1u << 16);
    EXPECT_TRUE(rig.sensor->IsBlobFinderEnabled());
    EXPECT_FALSE(rig.sensor->GetBlobDataBetweenLines());
}

TEST(Imx174Setters, refused_values) {
    struct Case {
        const char* name;
        std::function<int(cam::CIMX174&)> call;
        Trace written; // what happened before the refusal
    };
    // Setters with a bracket enter standby before they look at the value, so a refusal leaves the
    // enter steps in the trace. Shutter mode has no bracket, and the white-pixel values are
    // checked before theirs.
    const Case cases[] = {
        {"shutter 4", [](cam::CIMX174& s) { return s.SetShutterMode(4); }, {}},
        {"shutter -1", [](cam::CIMX174& s) { return s.SetShutterMode(-1); }, {}},
        {"gain 481", [](cam::CIMX174& s) { return s.SetAnalogGain(481); }, kEnter},
        {"gain -1", [](cam::CIMX174& s) { return s.SetAnalogGain(-1); }, kEnter},
        {"black 512", [](cam::CIMX174& s) { return s.SetBlackOffset(512); }, kEnter},
        {"smoother 2", [](cam::CIMX174& s) { return s.SetSmoother(2, 1, 1); }, kEnter},
        {"blob top 128", [](cam::CIMX174& s) { return s.SetBlobFinder(128, 0); }, kEnter},
        {"blob bottom 128", [](cam::CIMX174& s) { return s.SetBlobFinder(0, 128, 0, false); }, kEnter},
        {"white relax 300", [](cam::CIMX174& s) { return s.SetWhitePixelMin(10, 300); }, {}},
        {"white minimum 300", [](cam::CIMX174& s) { return s.SetWhitePixelMin(300, 10); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EXPECT_EQ(c.call(*rig.sensor), -95);
        EXPECT_EQ(rig.taken(), c.written);
        EXPECT_EQ(rig.head().in_standby(), !c.written.empty());
    }
}

TEST(Imx174Setters, the_next_bracketed_setting_wakes_a_sensor_left_in_standby) {
    Rig rig;
    EXPECT_EQ(rig.sensor->SetBlobFinder(200, 0), -95);
    EXPECT_TRUE(rig.head().in_standby());
    rig.taken();
    EXPECT_EQ(rig.sensor->SetImgAccu(2), 0);
    // The sensor is in standby already, so there are no enter steps, only the setting and the
    // exit.
    EXPECT_EQ(rig.taken(), (Trace{"h26=2", "s0200=00", "h1=8"}));
    EXPECT_FALSE(rig.head().in_standby());
}

TEST(Imx174Setters, a_failed_transfer_returns_its_code) {
    Rig rig;
    rig.head().fail_sensor_transfer(0x0404);
    EXPECT_EQ(rig.sensor->SetAnalogGain(10), -95);
    rig.head().fail_head_write(7);
    EXPECT_EQ(rig.sensor->SetExposureTime_us(10, 0, 0), -95);
    rig.head().fail_fpga_read(CameraHeadModel::kTemperatureRegister);
    EXPECT_EQ(rig.sensor->GetTemperatures(nullptr, nullptr), -95);
}

// ------------------------------------------------------------------ region

TEST(Imx174Region, windows_and_lines_by_height) {
    // The switch lies at a height of 200: 199 lines use one window and 200 use four.
    struct Case {
        int xmin, xmax, ymin, ymax;
        std::map<uint32_t, uint32_t> registers;
        unsigned lines;
    };
    // One window over the whole region with the other three switched off. The constructor has
    // enabled all four, so the driver must write these zeros.
    auto single = [](unsigned x, unsigned y, unsigned w, unsigned h) {
        auto r = window(0, x, y, w, h);
        r[0x0309] = 0;
        r[0x0312] = 0;
        r[0x031B] = 0;
        return r;
    };
    auto four = [](unsigned x, unsigned y, unsigned w, unsigned h) {
        std::map<uint32_t, uint32_t> r;
        for (unsigned k = 0; k < 4; ++k) {
            // Widths and heights are divided by integer division: 201 lines give 201 / 4 = 50 per
            // window, so 200 lines in all. The four windows lie diagonally, each starting where
            // the last one ended.
            const auto one = window(k, x + k * (w / 4), y + k * (h / 4), w / 4, h / 4);
            r.insert(one.begin(), one.end());
        }
        return r;
    };
    // clang-format off
    const Case cases[] = {
        {0, 100, 0, 199, single(0, 0, 100, 199), 199},
        {10, 110, 20, 220, four(10, 20, 100, 200), 200},
        {10, 110, 20, 221, four(10, 20, 100, 201), 200},
        {1942, 1950, 1242, 1250, single(1942, 1242, 8, 8), 8},
        {0, 1950, 0, 1250, four(0, 0, 1950, 1250), 1248},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.xmin) + " " + std::to_string(c.xmax) + " " + std::to_string(c.ymin) + " " +
                     std::to_string(c.ymax));
        Rig rig;
        rig.head().clear_transcript();
        EXPECT_EQ(rig.sensor->SetROI(c.xmin, c.xmax, c.ymin, c.ymax), 0);
        expect_sensor(rig.head(), c.registers);
        expect_sensor(rig.head(), {{0x0217, c.lines & 0xFF}, {0x0218, c.lines >> 8}});
        EXPECT_EQ(rig.head().head(16), c.lines + 2);
        EXPECT_EQ(rig.head().head(34), (c.lines + 13) * 360 / 75);
        const Trace all = rig.taken();
        EXPECT_TRUE(in_order(all, {"h1=4", "s0200=01", "s0300=03", "s0217=" + hex(c.lines & 0xFF, 2),
                                   "h16=" + std::to_string(c.lines + 2), "s0200=00", "h1=8", "status"}))
            << ::testing::PrintToString(all);
        int roi[4] = {};
        rig.sensor->GetROI(&roi[0], &roi[1], &roi[2], &roi[3]);
        EXPECT_EQ(std::vector<int>(roi, roi + 4), (std::vector<int>{c.xmin, c.xmax, c.ymin, c.ymax}));
        EXPECT_FALSE(rig.head().in_standby());
    }
}

TEST(Imx174Region, the_frame_time_follows_the_bit_mode_in_force) {
    Rig rig;
    EXPECT_EQ(rig.sensor->SetBitMode(12), 0);
    EXPECT_EQ(rig.sensor->SetROI(0, 100, 0, 100), 0);
    // SetBitMode writes nothing itself; the new mode shows at the next region: 113 * 462 / 75 =
    // 696, where the 10-bit factor would give 542.
    EXPECT_EQ(rig.head().head(34), 113u * 462 / 75);
}

TEST(Imx174Region, bad_regions_are_refused_before_the_sensor_is_touched) {
    // The least width and height is 8, and the limits are 1950 and 1250. The smallest int is
    // written as -2147483647 - 1 because 2147483648 does not fit in an int; 100 minus that value
    // overflows, so the bounds have to be checked before the size is computed.
    const struct {
        int xmin, xmax, ymin, ymax;
    } cases[] = {
        {0, 7, 0, 100},
        {0, 100, 0, 7},
        {1943, 1950, 0, 100},
        {0, 1951, 0, 100},
        {0, 100, 1243, 1250},
        {0, 100, 0, 1251},
        {-1, 100, 0, 100},
        {0, 100, -8, 100},
        {100, 0, 0, 100},
        {0, 100, 100, 0},
        {-2147483647 - 1, 100, 0, 100},
        {0, -2147483647 - 1, 0, 100},
    };
    Rig rig;
    // A valid region comes first, so that a refusal which stored its values would show in GetROI.
    EXPECT_EQ(rig.sensor->SetROI(10, 110, 10, 110), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.xmin) + " " + std::to_string(c.xmax) + " " + std::to_string(c.ymin) + " " +
                     std::to_string(c.ymax));
        rig.head().clear_transcript();
        EXPECT_EQ(rig.sensor->SetROI(c.xmin, c.xmax, c.ymin, c.ymax), -45);
        EXPECT_EQ(rig.taken(), Trace{});
        int roi[4] = {};
        rig.sensor->GetROI(&roi[0], &roi[1], &roi[2], &roi[3]);
        EXPECT_EQ(std::vector<int>(roi, roi + 4), (std::vector<int>{10, 110, 10, 110}));
    }
}

TEST(Imx174Region, a_region_that_fails_half_way_wakes_the_sensor) {
    // The faults sit at the width of window 0, the high byte of the line count, and heads 16 and
    // 34, so the region breaks off at different points.
    const std::function<void(CameraHeadModel&)> faults[] = {
        [](CameraHeadModel& h) { h.fail_sensor_transfer(0x0305); },
        [](CameraHeadModel& h) { h.fail_sensor_transfer(0x0218); },
        [](CameraHeadModel& h) { h.fail_head_write(16); },
        [](CameraHeadModel& h) { h.fail_head_write(34); },
    };
    for (const auto& fault : faults) {
        Rig rig;
        fault(rig.head());
        EXPECT_EQ(rig.sensor->SetROI(0, 100, 0, 100), -95);
        // The exit steps run on the failing path too, in contrast to a refused setter value.
        EXPECT_FALSE(rig.head().in_standby());
        int roi[4] = {};
        rig.sensor->GetROI(&roi[0], &roi[1], &roi[2], &roi[3]);
        EXPECT_EQ(roi[1], 100); // stored as asked
    }
}

// ------------------------------------------------------------------ answers

TEST(Imx174Answers, checks_sizes_and_constants) {
    Rig rig{{{"CMOS:CropLeftMargin", "10"}, {"CMOS:MaxImageHeight", "1000"}}};
    cam::CIMX174& s = *rig.sensor;
    struct Outcome : cam::iCmosRangesChecker::iResult {
        std::string text;
        void in_range() override { text += "in "; }
        void out_of_range() override { text += "out "; }
    } gain, black, other;
    // These checks are narrower than the setters: 480 is out of range here though SetAnalogGain
    // accepts it, and a black offset ends at 240 here but at 511 there.
    for (const int g : {0, 479, 480, -1}) s.CheckAnalogGain(g, gain);
    for (const int b : {0, 240, 241, -1}) s.CheckBlackOffset(b, black);
    s.CheckDigitalGain(-1e9, other);
    s.CheckBlackCalOffset(-5, other);
    EXPECT_EQ(gain.text, "in in out out ");
    EXPECT_EQ(black.text, "in in out out ");
    EXPECT_EQ(other.text, "in in ");

    int width = 0, height = 0;
    EXPECT_EQ(s.GetMaxSize(&width, &height), 0);
    // The margin and one more column are taken off: 1950 - 10 - 1 = 1939.
    EXPECT_EQ(width, 1950 - 11);
    EXPECT_EQ(height, 1000 - 1);
    EXPECT_EQ(s.GetMaxSize(nullptr, nullptr), 0);
    EXPECT_EQ(s.GetSupportedFeatures(), 0xBF59);
    EXPECT_EQ(s.correct(1000), 0u);
    std::string text = "old";
    EXPECT_EQ(s.GetParameter("FanSpeed", text), 0);
    EXPECT_EQ(text, "");

    Rig margins{{{"CMOS:CropLeftMargin", "5000"}, {"CMOS:CropTopMargin", "-3"}, {"CMOS:MaxImageWidth", "-4"}}};
    EXPECT_EQ(margins.sensor->GetMaxSize(&width, &height), 0);
    // A margin wider than the image gives 0 and not a negative width; a margin of -3 takes nothing
    // off the height beyond the usual one line.
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 1249);
}

TEST(Imx174Answers, temperatures_and_blob_lookups) {
    Rig rig{{{"CMOS:Unbinning", "8"}}};
    rig.head().set_temperature_word(1u << 2);
    double t1 = -1, t2 = -1;
    EXPECT_EQ(rig.sensor->GetTemperatures(&t1, &t2), 0);
    EXPECT_EQ(t1, 0.03125);
    EXPECT_EQ(t2, 0.0);
    EXPECT_EQ(rig.sensor->getUpscalingExponent(), 3);
    EXPECT_EQ(rig.sensor->getBlobShift(0xFFFFFF), 0);
    EXPECT_EQ(rig.sensor->getBlobR2(5), 0.5);
    EXPECT_EQ(rig.sensor->getZ(5, 6), 0);
    EXPECT_EQ(rig.sensor->getBlob(), "");
    rig.sensor->setUpscaling(2);
    EXPECT_EQ(rig.sensor->getUpscalingExponent(), 1);
    EXPECT_THROW(rig.sensor->setUpscaling(0), error::Parameter);
    EXPECT_THROW(rig.sensor->setBlob("no such plug-in"), error::NoLibrary);
    // Blob lookups and upscaling do not reach the head. The temperature read does use the FPGA,
    // but over registers that the trace leaves out.
    EXPECT_EQ(rig.taken(), Trace{});
}

// ------------------------------------------------------------------ several threads

TEST(Imx174Concurrency, settings_from_several_threads_keep_their_standby_brackets_whole) {
    Rig rig;
    auto& s = *rig.sensor;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        // Only this thread sets the region, so the last round, 100 + 19 = 119, must be what GetROI
        // returns at the end. A height of 300 makes each call write four windows.
        for (int i = 0; i < 20; ++i) s.SetROI(0, 100 + i, 0, 300);
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) s.SetAnalogGain(i);
    });
    threads.emplace_back([&] {
        // The values stay within the limits here and in the gain thread, since a refused one would
        // leave the sensor in standby and upset the count below.
        for (int i = 0; i < 20; ++i) s.SetBlobFinder(i % 2, 1);
    });
    threads.emplace_back([&] {
        int roi[4];
        for (int i = 0; i < 200; ++i) {
            s.GetROI(&roi[0], &roi[1], &roi[2], &roi[3]);
            s.IsBlobFinderEnabled();
            s.getBlobShift(static_cast<unsigned>(i));
        }
    });
    for (auto& t : threads) t.join();
    // Every enter is followed by its exit before the next enter.
    int depth = 0;
    // The transcript starts empty after the rig's construction, so depth starts at 0. A second
    // enter inside a bracket would make it 2 and a stray exit -1.
    for (const std::string& step : rig.taken()) {
        if (step == "h1=4") depth += 1;
        if (step == "h1=8") depth -= 1;
        EXPECT_TRUE(depth == 0 || depth == 1) << step;
    }
    EXPECT_EQ(depth, 0);
    EXPECT_FALSE(rig.head().in_standby());
    int roi[4] = {};
    s.GetROI(&roi[0], &roi[1], &roi[2], &roi[3]);
    EXPECT_EQ(roi[1], 119);
}

} // namespace
