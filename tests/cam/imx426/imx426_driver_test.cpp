// The IMX426/IMX421 driver over the camera-head model: what initialisation
// writes, the region and its refusals, setters that wait for the next
// measurement, modes, conversion gain, repeated settings and several
// callers at once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cam/CIMX426.h"
#include "cam/IMX426_Regdata.h"
#include "config/IConfiguration.h"
#include "core/errors.h"
#include "support/CameraHeadFpga.h"

namespace {

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// Goes through apply_overrides, so keys a test doesn't name keep the values a fresh IConfiguration
// gives them.
IConfiguration config_of(const ConfigMap& entries) {
    IConfiguration config;
    config.apply_overrides(entries);
    return config;
}

// The bounds start at -1 so that a getter which reports success without filling them can't be
// mistaken for a region starting at 0. Bounds are inclusive: 0 to 799 is 800 columns.
struct Region {
    int xmin = -1, xmax = -1, ymin = -1, ymax = -1;
    bool operator==(const Region& o) const {
        return xmin == o.xmin && xmax == o.xmax && ymin == o.ymin && ymax == o.ymax;
    }
};

// GoogleTest uses this to print a Region in failure messages, and the tests stream the requested
// region through it to identify the failing case.
std::ostream& operator<<(std::ostream& out, const Region& r) {
    return out << "{" << r.xmin << ", " << r.xmax << ", " << r.ymin << ", " << r.ymax << "}";
}

// A driver over a head model; standby waits return at once.
struct Rig {
    // Construction only builds the head model and the configuration. The driver comes later, in
    // open(), so a test can arm a fault in the head first and can catch what the driver's
    // constructor throws.
    explicit Rig(const ConfigMap& keys = {}) : config(config_of(keys)) {}
    cam::CIMX426& open() {
        sensor = std::make_unique<cam::CIMX426>(fpga, config, [](unsigned) {});
        return *sensor;
    }
    CameraHeadModel& head() { return fpga->head; }
    // A failing GetROI is recorded as a test failure but does not stop the test. The region
    // returned then shows whichever bounds were left at -1.
    Region roi() {
        Region r;
        EXPECT_EQ(sensor->GetROI(&r.xmin, &r.xmax, &r.ymin, &r.ymax), 0);
        return r;
    }

    // Members are destroyed in reverse order, so the driver goes before the configuration and
    // before this reference to the head. Keep the sensor last: closing it still writes to the
    // head.
    std::shared_ptr<CameraHeadFpga> fpga = std::make_shared<CameraHeadFpga>();
    IConfiguration config;
    std::unique_ptr<cam::CIMX426> sensor;
};

// Clamps the count, so a transcript that is too short yields a shorter list and a readable
// mismatch instead of iterators past the end.
Pairs prefix(const Pairs& all, size_t count) { return Pairs(all.begin(), all.begin() + std::min(count, all.size())); }

// Builds the expected transcript from a register table made separately with the same sensor type
// and bit mode, then compares it with what the head model recorded. Order matters as much as
// content, so whole sequences are compared rather than final register values.
TEST(Imx426Driver, initialisation_writes_timing_tables_and_set_up_in_order) {
    struct Case {
        const char* type;
        cam::Imx426Sensor sensor;
        int bits;
    };
    for (const Case c :
         {Case{"IMX426", cam::Imx426Sensor::IMX426, 8}, Case{"IMX426", cam::Imx426Sensor::IMX426, 12},
          Case{"IMX421", cam::Imx426Sensor::IMX421, 8}, Case{"IMX421", cam::Imx426Sensor::IMX421, 12}}) {
        const std::string what = std::string(c.type) + " " + std::to_string(c.bits) + " bits";
        Rig rig(ConfigMap{{"CMOS:CmosType", c.type}, {"CMOS:BitMode", std::to_string(c.bits)}});
        rig.open();
        const auto table = cam::make_imx426_regdata(c.sensor, c.bits, 8, -1);
        const auto lp = static_cast<uint32_t>(table->line_period());
        const auto fl = static_cast<uint32_t>(table->frame_length());
        const auto vm = static_cast<uint32_t>(table->vertical_margin());

        // Head: standby, initialise command, then the table's timing.
        const Pairs heads = rig.head().head_writes();
        // Pairs are head register and value. Registers 3 and 4 carry a sensor address and its
        // data: 0x8200 with 1 matches the sensor write {0x0200, 1} expected below, while the
        // access to 0x0200 without the top bit has no counterpart in that list.
        const Pairs standby_enter{{1, 4}, {3, 0x8200}, {4, 1}, {1, 2}, {3, 0x0200}, {4, 0}, {1, 2}, {1, 16}};
        EXPECT_EQ(prefix(heads, 8), standby_enter) << what;
        // Register 27 is computed in unsigned integers, and the division truncates before 1 is
        // added. A line period of 60, a frame length of 768 and a margin of 40 would give 60 * 719
        // = 43140, then 43140 / 75 = 575, so 576 is written.
        const Pairs timing{{1, 1}, {14, lp - 1}, {15, vm + 10}, {16, fl + 2}, {27, lp * (fl - vm - 9) / 75 + 1},
                           {28, 0}};
        // Must be an ASSERT: the range built next reaches element 14, and forming it from a
        // shorter list would be undefined behaviour.
        ASSERT_GE(heads.size(), 14u) << what;
        EXPECT_EQ(Pairs(heads.begin() + 8, heads.begin() + 14), timing) << what;

        // Sensor: standby, bit-mode list, computed list, set-up list,
        // 0x0304, leaving standby.
        Pairs expected{{0x0200, 1}};
        // The three lists are appended in the order in which the driver has to send them, so
        // swapping two of them in the driver fails here even if the final register contents agree.
        for (const auto* list : {&table->bit_mode_list(), &table->computed_list(), &table->setup_list()})
            expected.insert(expected.end(), list->begin(), list->end());
        expected.push_back({0x0304, 0});
        expected.push_back({0x0200, 0});
        // Compares a prefix because initialisation goes on writing after this point; the first
        // analog gain, for example, follows the table's own value for the same register.
        EXPECT_EQ(prefix(rig.head().sensor_writes(), expected.size()), expected) << what;
        EXPECT_FALSE(rig.head().in_standby()) << what;
        // Bit 0 of register 31 marks 12-bit mode. The rest of that word is masked out here and
        // covered by the mode-word test.
        EXPECT_EQ(rig.head().head(31) & 1u, c.bits == 12 ? 1u : 0u) << what;
    }
}

// Checks the state after construction with no region requested. Register 14 is the line period
// minus 1, so 59 stands for 60 and 115 for 116. The upper half of register 30 is 0x288 = 648 for
// the IMX426, which is the window's 616 rows plus 32; for the IMX421 it is 0x274 = 628.
TEST(Imx426Driver, the_default_region_and_crop_window) {
    struct Case {
        const char* type;
        uint32_t head14, head29, head30;
    };
    // A type name is matched exactly: "imx421" drives the IMX426 tables.
    for (const Case c : {Case{"IMX426", 59, 0x00370002, 0x0288000F}, Case{"IMX421", 115, 0x00370002, 0x0274000B},
                         Case{"imx421", 59, 0x00370002, 0x0288000F}, Case{"", 59, 0x00370002, 0x0288000F}}) {
        Rig rig(ConfigMap{{"CMOS:CmosType", c.type}});
        cam::CIMX426& sensor = rig.open();
        EXPECT_EQ(rig.roi(), (Region{0, 799, 0, 599})) << c.type;
        int w = 0, h = 0;
        // The size reported here is the highest coordinate, not a count: 799 and 599 for a region
        // of 800 x 600.
        EXPECT_EQ(sensor.GetMaxSize(&w, &h), 0);
        EXPECT_EQ(w, 799);
        EXPECT_EQ(h, 599);
        EXPECT_EQ(rig.head().head(14), c.head14) << c.type;
        EXPECT_EQ(rig.head().head(29), c.head29) << c.type;
        EXPECT_EQ(rig.head().head(30), c.head30) << c.type;
        EXPECT_EQ(rig.head().head(22), 127u) << c.type;
        EXPECT_EQ(rig.head().head(31), 0u) << c.type;
    }
    // The sensor's own window: offset 0, 832 x 616 with the IMX426 margins.
    Rig rig;
    rig.open();
    // Each value is split over two registers, low byte first: 0x40 and 3 make 0x0340 = 832, and
    // 0x68 and 2 make 0x0268 = 616.
    const std::map<uint32_t, uint32_t> window{{0x0320, 0},    {0x0321, 0}, {0x0322, 0},    {0x0323, 0},
                                              {0x0324, 0x40}, {0x0325, 3}, {0x0326, 0x68}, {0x0327, 2}};
    for (const auto& reg : window) EXPECT_EQ(rig.head().sensor(reg.first), reg.second) << std::hex << reg.first;
    // The sum is 770: a frame length of 768 plus the 2 that the driver adds whenever it fills
    // register 16.
    EXPECT_EQ(rig.head().head(16), 616u + 40 + 48 + 64 + 2);
}

// Register 31 packs three settings: bit 0 for 12-bit mode, bit 4 for 12-bit transfer, and the
// shift from bit 8 up. A shift of 7 is limited to 5, giving 0x500, and a transfer mode of 10
// leaves bit 4 clear. The last case combines them: 0x200 + 0x10 + 1 = 0x211.
TEST(Imx426Driver, configured_modes_set_the_mode_word) {
    struct Case {
        ConfigMap keys;
        uint32_t mode_word;
    };
    const Case cases[] = {
        {{{"CMOS:BitMode", "12"}}, 0x001},
        {{{"CMOS:BitTransferMode", "12"}}, 0x010},
        {{{"CMOS:BitTransferMode", "10"}}, 0x000},
        {{{"CMOS:BitShift", "3"}}, 0x300},
        {{{"CMOS:BitShift", "7"}}, 0x500},
        {{{"CMOS:BitMode", "12"}, {"CMOS:BitTransferMode", "12"}, {"CMOS:BitShift", "2"}}, 0x211},
    };
    for (const Case& c : cases) {
        Rig rig(c.keys);
        rig.open();
        EXPECT_EQ(rig.head().head(31), c.mode_word) << c.keys.begin()->first;
    }
}

// The bit mode has to be checked before any head access, so that a bad configuration cannot leave
// the camera half set up. The empty transcript at the end proves that order.
TEST(Imx426Driver, a_bit_mode_without_tables_is_refused_before_the_head_is_touched) {
    Rig rig(ConfigMap{{"CMOS:BitMode", "10"}});
    try {
        rig.open();
        FAIL() << "bit mode 10 accepted";
    } catch (const error::Parameter& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("bit mode 10 is not supported"));
    }
    EXPECT_TRUE(rig.head().transcript().empty());
}

TEST(Imx426Driver, a_head_that_does_not_take_the_set_up_fails_construction_with_minus_95) {
    Rig rig;
    // Register 14 belongs to the timing block written during construction, so the fault has to be
    // armed before open().
    rig.head().fail_head_write(14);
    try {
        rig.open();
        FAIL() << "constructed";
    } catch (const error::CmosReg& e) {
        EXPECT_EQ(e.code(), -95);
        EXPECT_THAT(e.what(), ::testing::HasSubstr("IMX426: Initialization failed"));
    }
}

// Setters check and store a value, and ApplyParameters writes it. Getters answer from the stored
// value, which is why the frame count already reads 3 while the head has seen nothing.
TEST(Imx426Driver, settings_reach_the_head_at_the_next_measurement_start) {
    Rig rig;
    cam::CIMX426& sensor = rig.open();
    // Drops the writes made by initialisation, so that an empty transcript below means the setters
    // themselves wrote nothing.
    rig.head().clear_transcript();
    const int standby_entries = rig.head().standby_entries();
    EXPECT_EQ(sensor.SetShutterMode(2), 0);
    EXPECT_EQ(sensor.SetExposureTime_us(500, 7, 8), 0);
    EXPECT_EQ(sensor.SetFrameCount(3), 0);
    EXPECT_EQ(sensor.SetAnalogGain(300), 0);
    EXPECT_EQ(sensor.SetWhitePixelMin(30, 2), 0);
    // The 64-bit mask is split over two registers: the upper half, 5, goes to register 11 and the
    // lower half, 6, to register 12. The shift of 2 goes to register 13.
    EXPECT_EQ(sensor.SetSmoother(0, 0x0000000500000006ull, 2), 0);
    EXPECT_TRUE(rig.head().transcript().empty());
    int frames = 0;
    EXPECT_EQ(sensor.GetFrameCount(&frames), 0);
    EXPECT_EQ(frames, 3);

    sensor.ApplyParameters();
    EXPECT_EQ(rig.head().head(6), 2u);
    EXPECT_EQ(rig.head().head(7), 500u);
    EXPECT_EQ(rig.head().head(10), 3u);
    EXPECT_EQ(rig.head().head(21), 2u << 16 | 30);
    EXPECT_EQ(rig.head().head(11), 5u);
    EXPECT_EQ(rig.head().head(12), 6u);
    EXPECT_EQ(rig.head().head(13), 2u);
    // The gain spans two sensor registers, low byte first: 300 = 1 * 256 + 44.
    EXPECT_EQ(rig.head().sensor(0x0714), 300u & 0xFF);
    EXPECT_EQ(rig.head().sensor(0x0715), 1u);
    // The gain needs the sensor in standby while it changes.
    EXPECT_EQ(rig.head().standby_entries(), standby_entries + 1);
    EXPECT_FALSE(rig.head().in_standby());

    // A second apply with no setter call in between must write nothing, since the first one
    // emptied the list of pending settings.
    rig.head().clear_transcript();
    sensor.ApplyParameters();
    EXPECT_TRUE(rig.head().transcript().empty());
}

// A refused value must leave neither a stored change nor a pending write, so the apply afterwards
// has nothing to send.
TEST(Imx426Driver, refused_values_return_minus_95_and_change_nothing) {
    Rig rig;
    cam::CIMX426& sensor = rig.open();
    rig.head().clear_transcript();
    EXPECT_EQ(sensor.SetShutterMode(4), -95);
    EXPECT_EQ(sensor.SetFrameCount(0), -95);
    EXPECT_EQ(sensor.SetAnalogGain(-1), -95);
    EXPECT_EQ(sensor.SetBlackOffset(5000), -95);
    EXPECT_EQ(sensor.SetFanSpeed(300), -95);
    EXPECT_EQ(sensor.SetBitMode(10), -95);
    EXPECT_EQ(sensor.SetBitTransferMode(16), -95);
    // Unlike the refusals above, smoother index 4 returns 0, yet it leaves nothing to apply
    // either.
    EXPECT_EQ(sensor.SetSmoother(4, 1, 1), 0);
    sensor.ApplyParameters();
    EXPECT_TRUE(rig.head().transcript().empty());
    std::string text;
    EXPECT_EQ(sensor.GetParameter("ShutterMode", text), 0);
    EXPECT_EQ(text, "0");
    // An unknown name has its own code, -9000, which keeps it apart from a known parameter with a
    // refused value.
    EXPECT_EQ(sensor.SetParameter("Bogus", "1"), -9000);
}

// The bounds are checked before the sensor enters standby, so a refused region costs no
// interruption: no head access takes place and the previous region stays in force. The code is
// -45, not the -95 used for refused settings.
TEST(Imx426Driver, regions_with_a_negative_bound_or_reversed_are_refused_before_standby) {
    for (const Region bad : {Region{10, 5, 0, 10}, Region{0, 10, 10, 5}, Region{-1, 10, 0, 10}, Region{0, 10, -4, 10},
                             Region{0, -1, 0, 10}, Region{-100, -10, -100, -10}}) {
        Rig rig;
        cam::CIMX426& sensor = rig.open();
        rig.head().clear_transcript();
        EXPECT_EQ(sensor.SetROI(bad.xmin, bad.xmax, bad.ymin, bad.ymax), -45) << bad;
        EXPECT_TRUE(rig.head().transcript().empty()) << bad;
        EXPECT_EQ(rig.roi(), (Region{0, 799, 0, 599})) << bad;
    }
}

// Registers 14, 22, 29 and 30 are all written during a region change. Whichever one fails, the
// error is returned only after standby has been left; otherwise one failed call would leave the
// sensor stopped.
TEST(Imx426Driver, a_failing_region_change_leaves_standby_again) {
    for (uint32_t failing_head : {14u, 22u, 29u, 30u}) {
        Rig rig;
        cam::CIMX426& sensor = rig.open();
        rig.head().fail_head_write(failing_head);
        EXPECT_EQ(sensor.SetROI(0, 399, 0, 299), -95) << failing_head;
        EXPECT_FALSE(rig.head().in_standby()) << failing_head;
    }
}

TEST(Imx426Driver, regions_are_pulled_inside_the_sensor_and_aligned) {
    struct Case {
        Region requested, in_force;
        uint32_t head29, head30;
    };
    // Offsets round down to a multiple of 4 and the size is kept: columns 6 to 105 become 4 to
    // 103, still 100 wide. The window height is the row count plus 16, rounded down to a multiple
    // of 8: 300 gives 316, then 312, and 41 gives 57, then 56. The upper half of register 30 is
    // that height plus the row offset plus 32.
    const Case cases[] = {
        {{0, 399, 0, 299}, {0, 399, 0, 299}, 29u << 16 | 2, (312u + 32) << 16 | 15},
        {{6, 105, 10, 50}, {4, 103, 8, 48}, 11u << 16 | 2, (56u + 8 + 32) << 16 | 15},
        // Beyond the usable area: the offset stops 4 short of it and the
        // size shrinks to fit.
        {{900, 950, 700, 720}, {792, 796, 592, 596}, 53u << 16 | 2, (16u + 592 + 32) << 16 | 15},
        {{0, 5000, 0, 5000}, {0, 799, 0, 599}, 0x00370002, 0x0288000F},
    };
    for (const Case& c : cases) {
        Rig rig;
        cam::CIMX426& sensor = rig.open();
        EXPECT_EQ(sensor.SetROI(c.requested.xmin, c.requested.xmax, c.requested.ymin, c.requested.ymax), 0);
        EXPECT_EQ(rig.roi(), c.in_force) << c.requested;
        EXPECT_EQ(rig.head().head(29), c.head29) << c.requested;
        EXPECT_EQ(rig.head().head(30), c.head30) << c.requested;
        EXPECT_FALSE(rig.head().in_standby());
    }
}

// Mode setters act at once, without ApplyParameters. Choosing the transfer mode already in force
// writes nothing, while a real change also programs the region again, seen as one write to
// register 29 with the value for columns 0 to 399.
TEST(Imx426Driver, the_transfer_mode_reprograms_the_region_only_when_it_changes) {
    Rig rig;
    cam::CIMX426& sensor = rig.open();
    ASSERT_EQ(sensor.SetROI(0, 399, 0, 299), 0);
    rig.head().clear_transcript();
    EXPECT_EQ(sensor.SetBitTransferMode(8), 0);
    EXPECT_TRUE(rig.head().transcript().empty());
    EXPECT_EQ(sensor.SetBitTransferMode(12), 0);
    EXPECT_EQ(rig.head().head(31), 0x10u);
    EXPECT_EQ(rig.head().head_writes_to(29), std::vector<uint32_t>{29u << 16 | 2});
    EXPECT_EQ(sensor.SetBitMode(12), 0);
    EXPECT_EQ(sensor.SetBitShift(9), 0);
    // The shift of 9 is limited to 5, so the word is 0x500 + 0x10 + 1.
    EXPECT_EQ(rig.head().head(31), 0x511u);
}

// The conversion gain is written immediately inside its own standby cycle, unlike the analog gain,
// which waits for ApplyParameters. Refused values must not cause such a cycle, hence the empty
// transcript before the accepted call.
TEST(Imx426Driver, the_conversion_gain_is_checked_before_standby) {
    Rig rig;
    cam::CIMX426& sensor = rig.open();
    rig.head().clear_transcript();
    const int standby_entries = rig.head().standby_entries();
    EXPECT_EQ(sensor.SetConvGain(2), -95);
    EXPECT_EQ(sensor.SetConvGain(-1), -95);
    EXPECT_TRUE(rig.head().transcript().empty());
    EXPECT_EQ(sensor.SetConvGain(1), 0);
    EXPECT_EQ(rig.head().sensor(0x0710), 1u);
    EXPECT_EQ(rig.head().standby_entries(), standby_entries + 1);
    EXPECT_FALSE(rig.head().in_standby());
}

TEST(Imx426Driver, a_sensor_register_that_did_not_take_is_written_again_at_the_next_start) {
    Rig rig;
    cam::CIMX426& sensor = rig.open();
    ASSERT_EQ(sensor.SetAnalogGain(77), 0);
    // Makes the model ignore one write to the low gain byte. The single ApplyParameters that
    // follows must both notice this and repeat the write, because no further call is made before
    // the register is checked.
    rig.head().stick_sensor_register(0x0714, 1);
    sensor.ApplyParameters();
    EXPECT_EQ(rig.head().sensor(0x0714), 77u);
    // The transcript was not cleared after opening, so the list also holds the writes made by
    // initialisation.
    std::vector<uint32_t> writes;
    for (const auto& w : rig.head().sensor_writes())
        if (w.first == 0x0714) writes.push_back(w.second);
    // Initialisation's table value and first gain, then the stuck write and
    // its repetition.
    EXPECT_THAT(writes, ::testing::ElementsAre(128, 1, 77, 77));
}

TEST(Imx426Driver, temperatures_fan_and_blob_settings) {
    Rig rig;
    cam::CIMX426& sensor = rig.open();
    // Both 16-bit halves are 0x0C80 = 3200, and 3200 / 128 = 25.0.
    rig.head().set_temperature_word(0x0C800C80);
    double t1 = 0, t2 = 0;
    EXPECT_EQ(sensor.GetTemperatures(&t1, &t2), 0);
    EXPECT_DOUBLE_EQ(t1, 25.0);
    EXPECT_DOUBLE_EQ(t2, 25.0);
    // The fan is set directly; no apply is needed before the head shows the new speed.
    EXPECT_EQ(sensor.SetFanSpeed(100), 0);
    EXPECT_EQ(rig.head().fan(), 100u);
    EXPECT_EQ(sensor.GetSupportedFeatures(), 0x1DF59);
    EXPECT_EQ(sensor.correct(1000), 0u);

    EXPECT_FALSE(sensor.IsBlobFinderEnabled());
    EXPECT_EQ(sensor.SetBlobFinder(3, 4, 1, true), 0);
    // The enabled state follows the setter at once, before the thresholds reach register 20 with
    // the next apply.
    EXPECT_TRUE(sensor.IsBlobFinderEnabled());
    EXPECT_TRUE(sensor.GetBlobDataBetweenLines());
    sensor.ApplyParameters();
    // One word holds all blob settings: 3 in the lowest byte, 4 from bit 8, 1 from bit 16, and the
    // between-lines flag in bit 25.
    EXPECT_EQ(rig.head().head(20), 3u | 4u << 8 | 1u << 16 | 1u << 25);

    sensor.setUpscaling(4);
    sensor.ApplyParameters();
    // The exponent is the base-2 logarithm of the factor: 4 gives 2.
    EXPECT_EQ(sensor.getUpscalingExponent(), 2);
    // Factors outside 1 to 128 throw here instead of returning a code, and the stored factor stays
    // 4, as the text read afterwards shows.
    for (int bad : {0, -3, 129}) EXPECT_THROW(sensor.setUpscaling(bad), error::Parameter) << bad;
    std::string text;
    sensor.GetParameter("Upscaling", text);
    EXPECT_EQ(text, "4");
}

TEST(Imx426Driver, closing_puts_the_sensor_into_standby) {
    Rig rig;
    rig.open();
    EXPECT_FALSE(rig.head().in_standby());
    // Destroys the driver. The rig shares ownership of the head model, so the model outlives it
    // and can still be queried.
    rig.sensor.reset();
    EXPECT_TRUE(rig.head().in_standby());
}

// Mixes region changes, stored settings and applies so that their multi-step register sequences
// compete for the same head. Return codes are ignored inside the threads; what counts is the state
// once all of them have finished.
TEST(Imx426Driver, callers_on_several_threads_at_once) {
    Rig rig;
    cam::CIMX426& sensor = rig.open();
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) sensor.SetROI(0, 100 + i, 0, 100 + i);
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            sensor.SetFrameCount(1 + i);
            sensor.SetParameter("AnalogGain", std::to_string(i));
            int a, b, c, d;
            sensor.GetROI(&a, &b, &c, &d);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) {
            sensor.ApplyParameters();
            sensor.SetBitShift(i % 6);
            double t1, t2;
            sensor.GetTemperatures(&t1, &t2);
        }
    });
    for (auto& t : threads) t.join();
    // Picks up whatever was set after the third thread's last apply. The frame count is set by one
    // thread alone, so its final value is certain: 1 + 199 = 200.
    sensor.ApplyParameters();
    EXPECT_EQ(rig.head().head(10), 200u);
    // A nonzero count would mean that head accesses from different callers had got mixed up.
    EXPECT_EQ(rig.head().stray_head_writes(), 0);
    EXPECT_FALSE(rig.head().in_standby());
}

} // namespace
