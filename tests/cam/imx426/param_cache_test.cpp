// The IMX426 parameter cache over the camera-head model: texts each
// parameter takes or refuses, what the appliers write, the standby cycle,
// loading from the configuration, and settings made while an apply runs.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cam/BlobTable.h"
#include "cam/IMX426ParamCache.h"
#include "cam/SensorRegisterAccess.h"
#include "config/IConfiguration.h"
#include "support/CameraHeadFpga.h"

namespace {

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

IConfiguration config_of(const ConfigMap& entries) {
    IConfiguration config;
    config.apply_overrides(entries);
    return config;
}

// A cache with its hooks recording what they are asked to do.
struct CacheRig {
    // The hooks capture this, so a rig must stay where it was constructed; copying or moving it
    // would leave them pointing at the old object.
    explicit CacheRig(const IConfiguration& config = IConfiguration{}) : blobs(config) {
        // Records the request and reports success without touching the model, so the order of
        // events can be checked on its own.
        cache.set_standby_hook([this](bool enter) {
            events.push_back(enter ? "enter" : "leave");
            return 0;
        });
        // Addresses are logged in decimal, so 0x0714 appears as "sensor 1812". The write is then
        // forwarded, so the head model still receives it.
        cache.set_register_writer([this](uint32_t address, uint32_t value) {
            events.push_back("sensor " + std::to_string(address) + "=" + std::to_string(value));
            return access.sensor_write(address, value);
        });
        cache.set_blob_finder_notifier([this](bool enabled) { blob_finder = enabled; });
    }
    // Starts from nothing pending and an empty transcript.
    void settle() {
        // Everything is written once, which empties the pending set. Without this, the first apply
        // in a test could carry default values along with the setting under test.
        cache.apply_all();
        fpga->head.clear_transcript();
        events.clear();
    }
    std::string get(const std::string& name) {
        std::string text;
        EXPECT_EQ(cache.get(name, text), 0) << name;
        return text;
    }

    // The declaration order matters: access is built from fpga, and the cache from blobs and
    // access, so each must exist before the next.
    std::shared_ptr<CameraHeadFpga> fpga = std::make_shared<CameraHeadFpga>();
    cam::SensorRegisterAccess access{fpga};
    cam::BlobTable blobs;
    cam::CIMX426::ParamCache cache{blobs, access};
    std::vector<std::string> events;
    bool blob_finder = false;
};

// Reads a cache that was never loaded or applied. Pixel masks read back in hexadecimal with a 0x
// prefix, the other values in decimal.
TEST(Imx426ParamCache, defaults_read_back_as_text) {
    CacheRig rig;
    const std::pair<const char*, const char*> defaults[] = {
        {"ShutterMode", "0"},
        {"SingleSlope_us", "1000"},
        {"FrameCount", "1"},
        {"AnalogGain", "1"},
        {"BlackOffset", "0"},
        {"SmootherPixelMask", "0x1"},
        {"SmootherPixelMask2", "0x1"},
        {"SmootherShift", "0"},
        {"_ConvolutionSignBit", "0"},
        {"WhitePixelMin", "20"},
        {"BlobDataBetweenLines", "0"},
        {"Unbinning", "1"},
        {"Upscaling", "1"},
        {"ZScaleFactor", "1"},
        {"FanSpeed", "255"},
        {"SkipFrameEnable", "0"},
        {"SkipFrameBrightnessThreshold", "32768"},
        {"SkipFrameCounterThreshold", "1024"},
        {"SkipFrameOutputSelect", "0"},
    };
    for (const auto& d : defaults) EXPECT_EQ(rig.get(d.first), d.second) << d.first;
}

// Sets one text per case on a fresh, settled cache and reads back a parameter, usually the same
// one. Unbinning and Upscaling are two names for one stored factor, so those cases set one and
// read the other.
TEST(Imx426ParamCache, texts_are_stored_or_refused_by_parameter) {
    struct Case {
        const char* name;
        const char* text;
        int result;
        const char* read_name; // parameter whose text is checked
        const char* read_text;
    };
    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // "2x" is 2, but a text without a number is refused even where 0 would be allowed. Limits are
    // inclusive: a gain of 480 passes and 481 does not. 4294967296 is refused rather than wrapped
    // to 0.
    const Case cases[] = {
        {"ShutterMode", "4", -95, "ShutterMode", "0"},
        {"ShutterMode", "2x", 0, "ShutterMode", "2"},
        {"ShutterMode", "  3", 0, "ShutterMode", "3"},
        {"ShutterMode", "-1", -95, "ShutterMode", "0"},
        {"ShutterMode", "", -95, "ShutterMode", "0"},
        {"FrameCount", "0", -95, "FrameCount", "1"},
        {"FrameCount", "abc", -95, "FrameCount", "1"},
        {"SingleSlope_us", "0", -95, "SingleSlope_us", "1000"},
        {"SingleSlope_us", "4294967295", 0, "SingleSlope_us", "4294967295"},
        {"SingleSlope_us", "4294967296", -95, "SingleSlope_us", "1000"},
        {"AnalogGain", "480", 0, "AnalogGain", "480"},
        {"AnalogGain", "481", -95, "AnalogGain", "1"},
        {"BlackOffset", "4096", -95, "BlackOffset", "0"},
        {"ZScaleFactor", "0.5", -95, "ZScaleFactor", "1"},
        {"ZScaleFactor", "2.5", 0, "ZScaleFactor", "2.5"},
        {"ZScaleFactor", "nan", -95, "ZScaleFactor", "1"},
        {"SkipFrameOutputSelect", "2", -95, "SkipFrameOutputSelect", "0"},
        {"BlobDataBetweenLines", "no", 0, "BlobDataBetweenLines", "0"},
        {"BlobDataBetweenLines", "Yes", 0, "BlobDataBetweenLines", "1"},
        {"SkipFrameEnable", "True", 0, "SkipFrameEnable", "1"},
        {"SmootherPixelMask", "255", 0, "SmootherPixelMask", "0xff"},
        // Only decimal digits are read: "0x..." is 0.
        {"SmootherPixelMask", "0xff", 0, "SmootherPixelMask", "0x0"},
        {"SmootherPixelMask2", "18446744073709551615", 0, "SmootherPixelMask2", "0xffffffffffffffff"},
        {"Upscaling", "4", 0, "Unbinning", "4"},
        {"Unbinning", "128", 0, "Upscaling", "128"},
        {"Unbinning", "129", -95, "Upscaling", "1"},
        // No blob table exists for an upscaling factor below 1.
        {"Upscaling", "0", -95, "Upscaling", "1"},
        {"Upscaling", "-2", -95, "Upscaling", "1"},
        {"BlobDifMinTop", "64", -95, "BlobDifMinTop", "0"},
        {"BlobRelax", "3", 0, "BlobRelax", "3"},
        {"WhitePixelRelax", "256", -95, "WhitePixelRelax", "0"},
    };
    for (const Case& c : cases) {
        CacheRig rig;
        rig.settle();
        // A refusal returns -95 and must keep the old value, so the text read next is the default
        // in those cases.
        EXPECT_EQ(rig.cache.set(c.name, c.text), c.result) << c.name << " = '" << c.text << "'";
        EXPECT_EQ(rig.get(c.read_name), c.read_text) << c.name << " = '" << c.text << "'";
        // A refused text leaves nothing pending.
        if (c.result != 0) {
            EXPECT_TRUE(rig.cache.pending().empty()) << c.name << " = '" << c.text << "'";
        }
    }
}

// The caller's text stays untouched when the name is unknown. Names carry no "CMOS:" prefix here;
// it belongs to the configuration keys that load() reads.
TEST(Imx426ParamCache, unknown_names_give_minus_9000) {
    CacheRig rig;
    std::string text = "kept";
    EXPECT_EQ(rig.cache.set("NoSuchParameter", "1"), -9000);
    EXPECT_EQ(rig.cache.get("NoSuchParameter", text), -9000);
    EXPECT_EQ(rig.cache.get("CMOS:FrameCount", text), -9000);
    EXPECT_EQ(text, "kept");
}

// A setting marks the number of the applier responsible for it, and apply_pending runs the marked
// ones. Settings that share a register share an applier.
TEST(Imx426ParamCache, each_setting_marks_its_applier_and_the_apply_writes_its_registers) {
    struct Case {
        const char* name;
        const char* text;
        int applier;
        Pairs head_writes;
    };
    // An applier writes its whole register group, including fields the test never set:
    // WhitePixelRelax 7 gives 7 << 16 | 20, with the default minimum of 20. Wide values go upper
    // half first: 4294967297 is 2^32 + 1, so registers 11 and 12 both get 1. ZScaleFactor has an
    // applier but no head register.
    const Case cases[] = {
        {"ShutterMode", "2", 0, {{6, 2}}},
        {"SingleSlope_us", "250", 1, {{7, 250}}},
        {"FrameCount", "5", 2, {{10, 5}}},
        {"BlobDifMinTop", "3", 3, {{20, 3}}},
        {"BlobDataBetweenLines", "1", 3, {{20, 1u << 25}}},
        {"WhitePixelRelax", "7", 4, {{21, 7u << 16 | 20}}},
        {"SkipFrameOutputSelect", "1", 5, {{36, 1u << 29 | 32768}}},
        {"SkipFrameEnable", "yes", 5, {{36, 1u << 31 | 32768}}},
        {"SkipFrameCounterThreshold", "99", 6, {{37, 99}}},
        {"SmootherPixelMask", "4294967297", 9, {{11, 1}, {12, 1}, {13, 0}}},
        {"SmootherShift2", "4", 10, {{17, 0}, {18, 1}, {19, 4}}},
        {"_ConvolutionSignBit", "8589934594", 11, {{32, 2}, {33, 2}}},
        {"_Convolution2Bit", "3", 12, {{34, 0}, {35, 3}}},
        {"ZScaleFactor", "2.5", 14, {}},
    };
    for (const Case& c : cases) {
        CacheRig rig;
        rig.settle();
        ASSERT_EQ(rig.cache.set(c.name, c.text), 0) << c.name;
        // Compares the whole set, so a setting that also marked an unrelated applier would fail
        // here.
        EXPECT_EQ(rig.cache.pending(), std::set<int>{c.applier}) << c.name;
        EXPECT_EQ(rig.cache.apply_pending(), 0) << c.name;
        EXPECT_EQ(rig.fpga->head.head_writes(), c.head_writes) << c.name;
        EXPECT_TRUE(rig.cache.pending().empty()) << c.name;
        EXPECT_TRUE(rig.events.empty()) << c.name << ": no standby cycle, no sensor write";
    }
}

// Both settings share one standby cycle, and each value is split low byte first: 300 = 1 * 256 +
// 44 and 4095 = 15 * 256 + 255. Every sensor write must lie between "enter" and "leave".
TEST(Imx426ParamCache, gain_and_black_offset_are_written_inside_a_standby_cycle) {
    CacheRig rig;
    rig.settle();
    ASSERT_EQ(rig.cache.set("AnalogGain", "300"), 0);
    ASSERT_EQ(rig.cache.set("BlackOffset", "4095"), 0);
    EXPECT_EQ(rig.cache.apply_pending(), 0);
    const std::vector<std::string> expected{"enter",           "sensor 1812=44", "sensor 1813=1",
                                            "sensor 1984=255", "sensor 1985=15", "leave"};
    EXPECT_EQ(rig.events, expected);

    // The next apply of something else needs no standby.
    rig.events.clear();
    ASSERT_EQ(rig.cache.set("FrameCount", "3"), 0);
    EXPECT_EQ(rig.cache.apply_pending(), 0);
    EXPECT_TRUE(rig.events.empty());
}

// The apply reports the failure with -95 but still writes the frame count. The pending set is
// emptied even for the failed applier, so that setting is not tried again until something marks
// it.
TEST(Imx426ParamCache, a_failing_applier_does_not_stop_the_others_and_nothing_stays_pending) {
    CacheRig rig;
    rig.settle();
    rig.fpga->head.fail_head_write(6);
    ASSERT_EQ(rig.cache.set("ShutterMode", "1"), 0);
    ASSERT_EQ(rig.cache.set("FrameCount", "9"), 0);
    EXPECT_EQ(rig.cache.apply_pending(), -95);
    EXPECT_EQ(rig.fpga->head.head(10), 9u);
    EXPECT_TRUE(rig.cache.pending().empty());
}

TEST(Imx426ParamCache, a_read_back_that_differs_is_only_logged) {
    CacheRig rig;
    rig.settle();
    // Register 10 now reads back differently from what was written. The apply must still return 0
    // and must not repeat the write, so exactly one write is expected.
    rig.fpga->head.garble_head_read(10, 0x100);
    ASSERT_EQ(rig.cache.set("FrameCount", "9"), 0);
    EXPECT_EQ(rig.cache.apply_pending(), 0);
    const Pairs expected{{10, 9}};
    EXPECT_EQ(rig.fpga->head.head_writes(), expected);
}

// A setting made while an apply runs (here from inside the applier's own
// sensor write, the way a client thread could) belongs to the next apply.
TEST(Imx426ParamCache, a_setting_made_during_an_apply_is_applied_next_time) {
    CacheRig rig;
    rig.settle();
    // Setting the gain calls the writer twice, once per byte, so the flag limits the nested
    // setting to the first call.
    bool set_once = false;
    // Replaces the recording writer of the rig. Calling set() from inside it also requires that
    // the apply does not hold a non-recursive lock that set() needs; otherwise the test would hang
    // here.
    rig.cache.set_register_writer([&](uint32_t address, uint32_t value) {
        if (!set_once) {
            set_once = true;
            EXPECT_EQ(rig.cache.set("FrameCount", "7"), 0);
        }
        return rig.access.sensor_write(address, value);
    });
    ASSERT_EQ(rig.cache.set("AnalogGain", "10"), 0);
    EXPECT_EQ(rig.cache.apply_pending(), 0);
    // Applier 2, the frame count's, was marked while the apply was running and must survive it.
    // Emptying the pending set after the appliers had run would lose this mark.
    EXPECT_EQ(rig.cache.pending(), std::set<int>{2});
    EXPECT_TRUE(rig.fpga->head.head_writes_to(10).empty());
    EXPECT_EQ(rig.cache.apply_pending(), 0);
    EXPECT_EQ(rig.fpga->head.head_writes_to(10), std::vector<uint32_t>{7});
}

// One thread keeps changing the frame count while the main thread applies in a loop. Several
// settings may collapse into one write, so the number of writes is open, but the last value must
// get through.
TEST(Imx426ParamCache, settings_from_another_thread_are_never_lost_between_applies) {
    CacheRig rig;
    rig.settle();
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 1; i <= 2000; ++i) rig.cache.set_int("FrameCount", i);
        done = true;
    });
    while (!done) rig.cache.apply_pending();
    setter.join();
    // Needed because the last setting can arrive after the loop's final apply has already taken
    // its pending set.
    rig.cache.apply_pending();
    const auto written = rig.fpga->head.head_writes_to(10);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), 2000u);
}

// Unbinning and Upscaling share one stored factor, but in the configuration Upscaling decides,
// even when its key is absent: Unbinning 4 alone leaves the factor at 1. A refused Upscaling of 0
// leaves it at 1 too.
TEST(Imx426ParamCache, loading_takes_every_key_and_upscaling_wins_over_unbinning) {
    struct Case {
        ConfigMap keys;
        const char* upscaling;
        int exponent;
    };
    const Case cases[] = {
        {{{"CMOS:Unbinning", "4"}}, "1", 0},
        {{{"CMOS:Upscaling", "4"}}, "4", 2},
        {{{"CMOS:Unbinning", "8"}, {"CMOS:Upscaling", "2"}}, "2", 1},
        {{{"CMOS:Upscaling", "0"}}, "1", 0},
    };
    for (const Case& c : cases) {
        CacheRig rig;
        rig.cache.load(config_of(c.keys));
        EXPECT_EQ(rig.get("Upscaling"), c.upscaling);
        // The blob table is checked after applying; its exponent is the base-2 logarithm of the
        // factor, so 4 gives 2 and 2 gives 1.
        rig.cache.apply_all();
        EXPECT_EQ(rig.blobs.exponent(), c.exponent) << c.upscaling;
    }
}

// Loading writes the fan directly but only stores the other values. An unacceptable value, such as
// shutter mode 9, keeps its default and does not stop the remaining keys from being read.
TEST(Imx426ParamCache, loading_writes_the_fan_at_once_and_leaves_every_applier_pending) {
    CacheRig rig;
    rig.cache.load(config_of({{"CMOS:FanSpeed", "100"}, {"CMOS:FrameCount", "12"}, {"CMOS:ShutterMode", "9"}}));
    EXPECT_EQ(rig.fpga->head.fan(), 100u);
    EXPECT_EQ(rig.get("FrameCount"), "12");
    EXPECT_EQ(rig.get("ShutterMode"), "0");
    // All 15 appliers, numbered 0 to 14, are marked whether or not their keys were present, so the
    // first apply brings the head fully in line with the cache.
    EXPECT_EQ(rig.cache.pending().size(), 15u);
    EXPECT_EQ(rig.cache.apply_all(), 0);
    EXPECT_EQ(rig.events.front(), "enter");
    EXPECT_EQ(rig.events.back(), "leave");
    EXPECT_EQ(rig.fpga->head.head(10), 12u);
    // No white-pixel key was given, so the word holds the default minimum of 20 with a relax value
    // of 0.
    EXPECT_EQ(rig.fpga->head.head(21), 20u);
    EXPECT_TRUE(rig.cache.pending().empty());
}

// The notifier runs during the apply, not in set(). Only the top threshold decides: with the top
// at 0, a bottom threshold of 5 still reports the blob finder as off.
TEST(Imx426ParamCache, the_blob_finder_notifier_follows_the_top_threshold) {
    CacheRig rig;
    rig.settle();
    ASSERT_EQ(rig.cache.set("BlobDifMinTop", "5"), 0);
    rig.cache.apply_pending();
    EXPECT_TRUE(rig.blob_finder);
    ASSERT_EQ(rig.cache.set("BlobDifMinTop", "0"), 0);
    ASSERT_EQ(rig.cache.set("BlobDifMinBottom", "5"), 0);
    rig.cache.apply_pending();
    EXPECT_FALSE(rig.blob_finder);
}

} // namespace
