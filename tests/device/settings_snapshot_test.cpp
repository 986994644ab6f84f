// The settings snapshot: how it reads each key it holds (default, conversion,
// field), and which settings a measurement start writes again, from the
// snapshots of the previous start and the new one.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigKeys.h"
#include "config/IConfiguration.h"
#include "config/IniFileConfiguration.h"
#include "config/ReadNow.h"
#include "device/CdldTestSupport.h"
#include "device/SettingsSnapshot.h"

namespace {

using Entries = std::vector<std::pair<const char*, const char*>>;

// With a key given twice, the first value stays, because later ones are inserted only if absent.
IConfiguration store_with(const Entries& entries) {
    IConfiguration store;
    for (const auto& [key, value] : entries) store.insert_if_absent(key, value);
    return store;
}

// Goes through a real store, so a case covers lookup, conversion and default together.
device::SettingsSnapshot snapshot_of(const Entries& entries) {
    return device::read_settings_snapshot(store_with(entries));
}

// Uniform text form of the values, for tables of cases.
std::string show(bool v) { return v ? "true" : "false"; }
std::string show(int v) { return std::to_string(v); }
// Seventeen significant digits tell any two different doubles apart. The trailing d marks the
// type: a double field shows 1d and an int field 1, so a field that changes its type fails the
// comparison.
std::string show(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text) + "d";
}

// One key with its default, a sample text and the value this text must give. Expected values are
// written in the form that show() produces.
struct KeyCase {
    const char* key;
    // Picks the key's own field out of a snapshot and returns it as text.
    std::function<std::string(const device::SettingsSnapshot&)> get;
    std::string when_absent;
    const char* text;
    std::string value; // of `text`
    // Of `text` when every key of the table is set, where another key of the
    // table changes its meaning; null when it is `value`.
    const char* together;
};

// Wraps a field in a lambda; the field's type chooses the show() overload. An unsigned int would
// match all three overloads equally well and not compile, so a case for such a field has to cast
// to int itself.
#define GET(expr) [](const device::SettingsSnapshot& s) { return show(s.expr); }

// Built once, on the first call, and shared by several tests. Each sample text must give something
// other than the default, or a key that is never read would go unnoticed. StretchX shows the last
// column: 150 alone stays 150, but becomes 1.5 once StretchOld is set as well.
const std::vector<KeyCase>& key_cases() {
    static const std::vector<KeyCase> cases = {
        // TDC
        {"TDC:ChronoStack", GET(chrono_stack), "false", "YES", "true", nullptr},
        {"TDC:ChronoDepth", GET(chrono_depth), "0", "8", "8", nullptr},
        {"TDC:SeparationNumber_I", GET(separation_number_i), "7000", "7001", "7001", nullptr},
        {"TDC:SeparationNumber_G", GET(separation_number_g), "10000", "10001", "10001", nullptr},
        {"TDC:SeparationNumber_R", GET(separation_number_r), "20000", "20001", "20001", nullptr},
        {"TDC:SeparationTimer",
         [](const device::SettingsSnapshot& s) { return show(static_cast<int>(s.separation_timer)); }, "100", "50",
         "50", nullptr},
        {"TDC:StartStopRule", GET(start_stop_rule), "0", "2", "2", nullptr},
        {"TDC:SoftTimeBinning",
         [](const device::SettingsSnapshot& s) { return show(static_cast<int>(s.soft_time_binning)); }, "1", "4", "4",
         nullptr},
        {"TDC:Start_Divider", GET(start_divider), "0", "3", "3", nullptr},
        // DLD: the window limits and shifts are numbers truncated toward zero.
        {"DLD:TimeDif1Min", GET(window.time_dif1_min), "-4096", "-1000.7", "-1000", nullptr},
        {"DLD:TimeDif1Max", GET(window.time_dif1_max), "4095", "1000.7", "1000", nullptr},
        {"DLD:TimeDif2Min", GET(window.time_dif2_min), "-4096", "-2000", "-2000", nullptr},
        {"DLD:TimeDif2Max", GET(window.time_dif2_max), "4095", "2000", "2000", nullptr},
        {"DLD:SumDifMin", GET(window.sum_dif_min), "-256", "-100", "-100", nullptr},
        {"DLD:SumDifMax", GET(window.sum_dif_max), "255", "100", "100", nullptr},
        {"DLD:ShiftX", GET(shift_x), "0", "5", "5", nullptr},
        {"DLD:ShiftY", GET(shift_y), "0", "-5", "-5", nullptr},
        {"DLD:pix_size_x", GET(geometry.pix_size_x), "1d", "0.5", "0.5d", nullptr},
        {"DLD:pix_size_y", GET(geometry.pix_size_y), "1d", "0.25", "0.25d", nullptr},
        // Whole numbers.
        {"DLD:det_size_x", GET(geometry.det_size_x), "1", "512", "512", nullptr},
        {"DLD:det_size_y", GET(geometry.det_size_y), "1", "256", "256", nullptr},
        {"DLD:det_size_t", GET(geometry.det_size_t), "1", "0x10", "16", nullptr},
        // In percent under DLD:StretchOld.
        {"DLD:StretchX", GET(transform.stretch_x), "1d", "150", "150d", "1.5d"},
        {"DLD:StretchY", GET(transform.stretch_y), "1d", "50", "50d", "0.5d"},
        {"DLD:RStrength", GET(transform.r_strength), "0", "3", "3", nullptr},
        {"DLD:MultiHitDepth", GET(multi_hit_depth), "2", "4", "4", nullptr},
        {"DLD:StretchOld", GET(stretch_old), "false", "yes", "true", nullptr},
        {"DLD:Timeout", GET(window.timeout), "0", "100", "100", nullptr},
    };
    return cases;
}

#undef GET

TEST(SettingsSnapshotKeys, empty_configuration_gives_every_default) {
    const device::SettingsSnapshot s = snapshot_of({});
    // A new row in the table is covered here, and in the two tests below, without further code.
    for (const auto& c : key_cases()) EXPECT_EQ(c.get(s), c.when_absent) << c.key;
}

// Every key name of the table is read into its own field (a misspelt key
// would show up here as a default in place of the value).
TEST(SettingsSnapshotKeys, each_key_alone_gives_its_value) {
    // A fresh store for each key, so no other setting can influence the result.
    for (const auto& c : key_cases()) EXPECT_EQ(c.get(snapshot_of({{c.key, c.text}})), c.value) << c.key;
}

TEST(SettingsSnapshotKeys, all_keys_together_give_every_value) {
    Entries all;
    // Only pointers are copied; they stay valid because they point to string literals.
    for (const auto& c : key_cases()) all.emplace_back(c.key, c.text);
    const device::SettingsSnapshot s = snapshot_of(all);
    // StretchOld comes after StretchX and StretchY in the list and still scales them, so the order
    // of insertion does not matter.
    for (const auto& c : key_cases()) EXPECT_EQ(c.get(s), c.together ? c.together : c.value) << c.key;
}

// Texts that do not convert to the key's type give the default, whatever
// the type.
TEST(SettingsSnapshotKeys, unconvertible_texts_give_the_default) {
    // The bad texts cover whole numbers, fractions and the bool words. "Yes" belongs here because
    // the words are matched with their case.
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"TDC:ChronoDepth", "deep"}, {"DLD:TimeDif1Min", "abc"}, {"DLD:pix_size_x", "."},
        {"DLD:det_size_x", "big"},   {"DLD:StretchX", "wide"},   {"DLD:StretchOld", "Yes"},
    };
    for (const auto& bad : cases) {
        const device::SettingsSnapshot s = snapshot_of({{bad.key, bad.text}});
        // Guards the test itself: a key missing from the table would otherwise be compared with
        // nothing and pass.
        bool found = false;
        for (const auto& c : key_cases()) {
            // Without the std::string this would compare two addresses instead of the texts.
            if (std::string(c.key) != bad.key) continue;
            found = true;
            EXPECT_EQ(c.get(s), c.when_absent) << bad.key << " = '" << bad.text << "'";
        }
        EXPECT_TRUE(found) << bad.key;
    }
}

TEST(SettingsSnapshotKeys, overrides_come_first) {
    IConfiguration store;
    store.insert_if_absent("DLD:StretchX", "3");
    store.apply_overrides({{"DLD:StretchX", "200"}});
    // The override of 200 hides the stored 3. Once StretchOld is set the override is the value
    // that gets scaled: 200 percent give 2, where the stored 3 would have given 0.03.
    EXPECT_DOUBLE_EQ(device::read_settings_snapshot(store).transform.stretch_x, 200.0);
    store.insert_if_absent("DLD:StretchOld", "yes");
    EXPECT_DOUBLE_EQ(device::read_settings_snapshot(store).transform.stretch_x, 2.0);
}

// The snapshot reads a key as config::read_now does, for every text: a key
// the device also reads fresh elsewhere gives the same value there.
TEST(SettingsSnapshotKeys, reads_as_read_now_for_every_text) {
    namespace keys = config::keys;
    // Each pair reads one key in two ways, through the snapshot and directly from the store.
    const struct {
        const char* key;
        std::function<double(const device::SettingsSnapshot&)> from_snapshot;
        std::function<double(const IConfiguration&)> read_now;
    } pairs[] = {
        {keys::dld::kPixSizeX.name, [](const device::SettingsSnapshot& s) { return s.geometry.pix_size_x; },
         [](const IConfiguration& c) { return config::read_now(c, keys::dld::kPixSizeX); }},
        {keys::dld::kStretchBoost.name, [](const device::SettingsSnapshot& s) { return s.transform.stretch_boost; },
         [](const IConfiguration& c) { return config::read_now(c, keys::dld::kStretchBoost); }},
    };
    // The null pointer stands for an absent key, which is a different case from a key with an
    // empty text. The others include hexadecimal, a leading space, trailing letters and a number
    // beyond 32 bits.
    const std::vector<const char*> texts = {nullptr, "0",   "3", "-1",  "0x1F", " 7",         "2.5",
                                            "12abc", "yes", "N", "abc", "",     "99999999999"};
    for (const auto& pair : pairs) {
        for (const char* text : texts) {
            const IConfiguration store = store_with(text ? Entries{{pair.key, text}} : Entries{});
            // No expected value is written down; the test only demands that both ways agree,
            // whatever the text converts to.
            EXPECT_EQ(show(pair.from_snapshot(device::read_settings_snapshot(store))), show(pair.read_now(store)))
                << pair.key << " = " << (text ? std::string("\"") + text + "\"" : std::string("(absent)"));
        }
    }
}

// A limit is read as a decimal number and then cut, so -0.5 gives 0, and 0x10 gives 0 because
// reading ends at the x. Text without a leading number gives the default -4096. 2147483648 is one
// more than INT_MAX and is held at INT_MAX.
TEST(SettingsSnapshotWindow, limits_are_truncated_toward_zero) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"-100.9", -100},
        {"100.9", 100},
        {"-0.5", 0},
        {"1e3", 1000},
        {"0x10", 0},
        {"12abc", 12},
        {"abc", -4096},
        {"", -4096},
        // Beyond the int range: clamped rather than converted out of range.
        {"1e300", INT_MAX},
        {"-1e300", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483648.7", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snapshot_of({{"DLD:TimeDif1Min", c.text}}).window.time_dif1_min, c.expected) << c.text;
}

// These keys are read as integers: 2.5 ends at the point and gives 2, and 0x10 is taken as
// hexadecimal 16, unlike in the window limits, where it gives 0.
TEST(SettingsSnapshotGeometry, detector_sizes_are_whole_numbers) {
    const device::SettingsSnapshot s = snapshot_of({{"DLD:pix_size_x", "0.5"},
                                                    {"DLD:det_size_x", "512"},
                                                    {"DLD:det_size_y", "2.5"},
                                                    {"DLD:det_size_t", "0x10"}});
    EXPECT_DOUBLE_EQ(s.geometry.pix_size_x, 0.5);
    EXPECT_DOUBLE_EQ(s.geometry.pix_size_y, 1.0);
    EXPECT_EQ(s.geometry.det_size_x, 512);
    EXPECT_EQ(s.geometry.det_size_y, 2);
    EXPECT_EQ(s.geometry.det_size_t, 16);
}

using TransformField = double (*)(const vocabulary::DldTransformParams&);

TEST(SettingsSnapshotTransform, defaults) {
    // Under DLD:StretchOld the default stretch of 100 percent is 1 as well.
    for (const bool stretch_old : {false, true}) {
        SCOPED_TRACE(stretch_old);
        const device::SettingsSnapshot snapshot =
            snapshot_of(stretch_old ? Entries{{"DLD:StretchOld", "yes"}} : Entries{});
        const vocabulary::DldTransformParams& t = snapshot.transform;
        // The default of r_factor is 2, so it is halved to fit into the list of ones.
        const double ones[] = {t.stretch_x,         t.stretch_y,     t.r_factor / 2,  t.stretch_boost,
                               t.stretch_boost_asy, t.xo_0.stretch,  t.xu_0.stretch,  t.yl_0.stretch,
                               t.yr_0.stretch,      t.xo_45.stretch, t.xu_45.stretch, t.yl_45.stretch,
                               t.yr_45.stretch,     t.smear};
        for (double v : ones) EXPECT_DOUBLE_EQ(v, 1.0);
        const double zeros[] = {t.r_offset_x,   t.r_offset_y,   t.rotation_phi, t.xo_0.offset,
                                t.xu_0.offset,  t.yl_0.offset,  t.yr_0.offset,  t.xo_45.offset,
                                t.xu_45.offset, t.yl_45.offset, t.yr_45.offset};
        for (double v : zeros) EXPECT_DOUBLE_EQ(v, 0.0);
        EXPECT_EQ(t.r_strength, 0);
        EXPECT_DOUBLE_EQ(t.r_min, 200000.0);
        EXPECT_DOUBLE_EQ(t.r_cut, 200000.0);
    }
}

// Each key lands in its own field; StretchX and StretchY are given in
// percent under DLD:StretchOld.
TEST(SettingsSnapshotTransform, each_key_has_its_field) {
    // StretchX, StretchY and RStrength are missing from this list: the first two depend on a
    // second key and the third is an integer. They are checked at the end of the test.
    const struct {
        const char* key;
        TransformField field;
    } fields[] = {
        {"DLD:RFactor", [](const vocabulary::DldTransformParams& t) { return t.r_factor; }},
        {"DLD:RMin", [](const vocabulary::DldTransformParams& t) { return t.r_min; }},
        {"DLD:ROffsetX", [](const vocabulary::DldTransformParams& t) { return t.r_offset_x; }},
        {"DLD:ROffsetY", [](const vocabulary::DldTransformParams& t) { return t.r_offset_y; }},
        {"DLD:RotationPhi", [](const vocabulary::DldTransformParams& t) { return t.rotation_phi; }},
        {"DLD:RCut", [](const vocabulary::DldTransformParams& t) { return t.r_cut; }},
        {"DLD:StretchBoost", [](const vocabulary::DldTransformParams& t) { return t.stretch_boost; }},
        {"DLD:StretchBoostAsy", [](const vocabulary::DldTransformParams& t) { return t.stretch_boost_asy; }},
        {"DLD:Stretch_Xo_0", [](const vocabulary::DldTransformParams& t) { return t.xo_0.stretch; }},
        {"DLD:Stretch_Xu_0", [](const vocabulary::DldTransformParams& t) { return t.xu_0.stretch; }},
        {"DLD:Stretch_Yl_0", [](const vocabulary::DldTransformParams& t) { return t.yl_0.stretch; }},
        {"DLD:Stretch_Yr_0", [](const vocabulary::DldTransformParams& t) { return t.yr_0.stretch; }},
        {"DLD:Stretch_Xo_45", [](const vocabulary::DldTransformParams& t) { return t.xo_45.stretch; }},
        {"DLD:Stretch_Xu_45", [](const vocabulary::DldTransformParams& t) { return t.xu_45.stretch; }},
        {"DLD:Stretch_Yl_45", [](const vocabulary::DldTransformParams& t) { return t.yl_45.stretch; }},
        {"DLD:Stretch_Yr_45", [](const vocabulary::DldTransformParams& t) { return t.yr_45.stretch; }},
        {"DLD:Offset_Xo_0", [](const vocabulary::DldTransformParams& t) { return t.xo_0.offset; }},
        {"DLD:Offset_Xu_0", [](const vocabulary::DldTransformParams& t) { return t.xu_0.offset; }},
        {"DLD:Offset_Yl_0", [](const vocabulary::DldTransformParams& t) { return t.yl_0.offset; }},
        {"DLD:Offset_Yr_0", [](const vocabulary::DldTransformParams& t) { return t.yr_0.offset; }},
        {"DLD:Offset_Xo_45", [](const vocabulary::DldTransformParams& t) { return t.xo_45.offset; }},
        {"DLD:Offset_Xu_45", [](const vocabulary::DldTransformParams& t) { return t.xu_45.offset; }},
        {"DLD:Offset_Yl_45", [](const vocabulary::DldTransformParams& t) { return t.yl_45.offset; }},
        {"DLD:Offset_Yr_45", [](const vocabulary::DldTransformParams& t) { return t.yr_45.offset; }},
        {"DLD:Smear", [](const vocabulary::DldTransformParams& t) { return t.smear; }},
    };
    const vocabulary::DldTransformParams defaults = snapshot_of({}).transform;
    for (const auto& f : fields) {
        // -3.25 is exact in binary and differs from each default, so a moved field cannot be
        // missed. It also shows that negative values pass unchanged.
        const vocabulary::DldTransformParams t = snapshot_of({{f.key, "-3.25"}}).transform;
        EXPECT_DOUBLE_EQ(f.field(t), -3.25) << f.key;
        // Nothing else moved.
        for (const auto& other : fields) {
            // Each row has its own function, so comparing the pointers is enough to skip the row
            // under test.
            if (other.field != f.field) {
                EXPECT_DOUBLE_EQ(other.field(t), other.field(defaults)) << f.key;
            }
        }
    }

    const Entries stretched = {{"DLD:StretchX", "150"}, {"DLD:StretchY", "50"}, {"DLD:RStrength", "2.5"}};
    const vocabulary::DldTransformParams t = snapshot_of(stretched).transform;
    EXPECT_DOUBLE_EQ(t.stretch_x, 150.0);
    EXPECT_DOUBLE_EQ(t.stretch_y, 50.0);
    // The fraction of 2.5 is dropped because the field is an integer.
    EXPECT_EQ(t.r_strength, 2);
    Entries in_percent = stretched;
    // The same entries with one key added; 150 and 50 percent become the factors 1.5 and 0.5.
    in_percent.emplace_back("DLD:StretchOld", "yes");
    const vocabulary::DldTransformParams p = snapshot_of(in_percent).transform;
    EXPECT_DOUBLE_EQ(p.stretch_x, 1.5);
    EXPECT_DOUBLE_EQ(p.stretch_y, 0.5);
}

// Only the listed spellings count: Yes and true do not switch the option on, although yes and Y
// do.
TEST(SettingsSnapshotTransform, stretch_old_takes_only_exact_bool_words) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"yes", true}, {"Y", true}, {"1", true}, {"Yes", false}, {"true", false}, {"NO", false}};
    for (const auto& c : cases)
        EXPECT_EQ(snapshot_of({{"DLD:StretchOld", c.text}}).stretch_old, c.expected) << c.text;
    EXPECT_FALSE(snapshot_of({}).stretch_old);
}

TEST(SettingsSnapshotTiming, read_and_write_windows) {
    const device::GpxTimingWords defaults = snapshot_of({}).rw_timing;
    // In the same order as the words table below, since both are read with one index.
    const int default_words[] = {2, 4, 2, 4, 2, 3, 2, 3};
    // The values rise by one from 5, so two swapped words would show, and none of them equals a
    // default.
    const device::GpxTimingWords set = snapshot_of({{"TDC:RDN1Start", "5"},
                                                    {"TDC:RDN1Stop", "6"},
                                                    {"TDC:RDN2Start", "7"},
                                                    {"TDC:RDN2Stop", "8"},
                                                    {"TDC:WRN1Start", "9"},
                                                    {"TDC:WRN1Stop", "10"},
                                                    {"TDC:WRN2Start", "11"},
                                                    {"TDC:WRN2Stop", "12"}})
                                           .rw_timing;
    // Pointers to members let a single loop check both snapshots.
    const struct {
        const char* name;
        uint16_t device::GpxTimingWords::*word;
    } words[] = {
        {"RDN1Start", &device::GpxTimingWords::rdn1_start}, {"RDN1Stop", &device::GpxTimingWords::rdn1_stop},
        {"RDN2Start", &device::GpxTimingWords::rdn2_start}, {"RDN2Stop", &device::GpxTimingWords::rdn2_stop},
        {"WRN1Start", &device::GpxTimingWords::wrn1_start}, {"WRN1Stop", &device::GpxTimingWords::wrn1_stop},
        {"WRN2Start", &device::GpxTimingWords::wrn2_start}, {"WRN2Stop", &device::GpxTimingWords::wrn2_stop}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(defaults.*words[i].word, default_words[i]) << words[i].name;
        // For index 3, RDN2Stop, the default is 4 and the set value 5 + 3 = 8.
        EXPECT_EQ(set.*words[i].word, 5 + i) << words[i].name;
    }
}

// A change to one setting and the three groups that must then be written again.
struct Case {
    const char* name;
    std::function<void(device::SettingsSnapshot&)> change;
    bool rw_timing;
    bool start_divider;
    bool windows;
};

TEST(SettingsSnapshotChanges, only_what_differs_is_written_again) {
    // Each change touches one setting, so a flag that reacts to a foreign setting shows up. Window
    // 0 and the quadrant windows share a single flag.
    const Case cases[] = {
        {"nothing", [](device::SettingsSnapshot&) {}, false, false, false},
        {"a read word", [](device::SettingsSnapshot& s) { s.rw_timing.rdn2_stop = 9; }, true, false, false},
        {"a write word", [](device::SettingsSnapshot& s) { s.rw_timing.wrn1_start = 7; }, true, false, false},
        {"the start divider", [](device::SettingsSnapshot& s) { s.start_divider = 4; }, false, true, false},
        {"window 0", [](device::SettingsSnapshot& s) { s.window.sum_dif_max = 100; }, false, false, true},
        {"a quadrant window", [](device::SettingsSnapshot& s) { s.quadrant_windows[3].timeout = 5; }, false, false,
         true},
        // Written at every start whatever changed, or not written at all.
        {"the simulated starts", [](device::SettingsSnapshot& s) { s.sim_start.start_count = 3; }, false, false,
         false},
        {"the shifts", [](device::SettingsSnapshot& s) { s.shift_x = 20; }, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both snapshots start out equal, so the only difference is the one the case makes.
        const device::SettingsSnapshot before;
        device::SettingsSnapshot after;
        c.change(after);
        const device::SnapshotChanges changed = changes(before, after);
        EXPECT_EQ(changed.rw_timing, c.rw_timing);
        EXPECT_EQ(changed.start_divider, c.start_divider);
        EXPECT_EQ(changed.windows, c.windows);
    }
}

TEST(SettingsSnapshotChanges, with_no_previous_start_everything_is_written) {
    // A default-made object stands for the first start, when there is no earlier snapshot to
    // compare with, so its flags have to begin as true.
    const device::SnapshotChanges first;
    EXPECT_TRUE(first.rw_timing);
    EXPECT_TRUE(first.start_divider);
    EXPECT_TRUE(first.windows);
}

// A simulated TDC at debug level 2 in an ini file, with `settings` (whole
// lines, sections included) after its own.
class SimIni {
public:
    // The name keeps the files of different tests apart, which matters when they run at the same
    // time.
    explicit SimIni(const char* name) : path_(::testing::TempDir() + "settings_snapshot_" + name + ".ini") {}
    ~SimIni() { std::remove(path_.c_str()); }
    // A copy would share the path, and the first of the two destroyed would remove the file under
    // the other.
    SimIni(const SimIni&) = delete;
    SimIni& operator=(const SimIni&) = delete;

    // Replaces the whole file. The fixed part ends inside the [TDC] section, so settings without a
    // header of their own are TDC keys. The stream closes on return, which puts the text on disk
    // before anyone reads it.
    void write(const std::string& settings) const {
        std::ofstream out(path_, std::ios::trunc);
        out << "[control]\nSimulation=1\nDebugLevel=2\n[device]\ndev_count=1\ndet_type=TDC\n"
            << "[TDC]\nGpxCount=2\nGPX_Mode=I\nSimulationDataFile=" << cdld_test::fixture("cdld_measure.txt") << "\n"
            << settings;
    }
    // Each call makes a new configuration on the same path, so two devices can be opened from one
    // file without sharing a store.
    std::unique_ptr<IConfiguration> config() const { return std::make_unique<IniFileConfiguration>(path_); }

private:
    std::string path_;
};

// The keys before [DLD] rely on the [TDC] header that SimIni::write has already put out, so this
// text must follow that section directly. The values differ from the defaults, so a setting that
// was not taken over is noticed.
const char kChangedSettings[] =
    "Start_Divider=2\nSoftTimeBinning=4\nRDN1Start=5\nSeparationNumber_I=7001\n"
    "SeparationTimer=50\nChronoStack=1\n"
    "[DLD]\nMultiHitDepth=4\nShiftX=5\nTimeDif1Min=-100\npix_size_x=2.5\nStretchX=1.5\n";

// A start stores the settings of the reloaded file as an open of that file
// stores them.
TEST(SettingsSnapshotStore, a_start_stores_what_an_open_of_the_same_file_stores) {
    SimIni ini("start");
    // The device opens with the defaults; the file changes only afterwards, so the new values can
    // reach it only through the start.
    ini.write("");
    cdld_test::DeviceParts started_parts(ini.config());
    auto started = started_parts.open();
    cdld_test::CompletionRecorder recorder;
    started->set_complete_callback(&recorder, &cdld_test::CompletionRecorder::callback);

    ini.write(kChangedSettings);
    ASSERT_EQ(started->start_measure(10), 0);
    // Waits until the measurement has completed and the device is idle before a second device is
    // opened and the records are read.
    ASSERT_TRUE(recorder.wait_for(1));
    ASSERT_TRUE(cdld_test::wait_until_idle(*started));
    cdld_test::DeviceParts opened_parts(ini.config());
    const auto opened = opened_parts.open();

    // Most settings are checked twice: against a fixed number, which proves that the change
    // arrived, and against the freshly opened device, which proves that both paths store the same.
    const device::TdcParams& a = started->tdc_params();
    const device::TdcParams& b = opened->tdc_params();
    EXPECT_EQ(a.start_divider, 2);
    EXPECT_EQ(a.start_divider, b.start_divider);
    // Stored as an exponent: a binning of 4 is 2^2.
    EXPECT_EQ(a.soft_time_binning_exp, 2);
    EXPECT_EQ(a.soft_time_binning_exp, b.soft_time_binning_exp);
    EXPECT_EQ(a.rw_timing.rdn1_start, 5);
    EXPECT_EQ(a.rw_timing.rdn1_start, b.rw_timing.rdn1_start);
    // The file selects GPX mode I, so the number comes from SeparationNumber_I.
    EXPECT_EQ(a.separation_number, 7001);
    EXPECT_EQ(a.separation_number, b.separation_number);
    EXPECT_EQ(a.separation_timer, 50);
    EXPECT_EQ(a.separation_timer, b.separation_timer);
    EXPECT_TRUE(a.chrono_stack);
    EXPECT_EQ(a.chrono_stack, b.chrono_stack);

    const device::DldParams& c = started->dld_params();
    const device::DldParams& d = opened->dld_params();
    EXPECT_EQ(c.multi_hit_depth, 4);
    EXPECT_EQ(c.multi_hit_depth, d.multi_hit_depth);
    EXPECT_EQ(c.shift_x, 5);
    EXPECT_EQ(c.shift_x, d.shift_x);
    EXPECT_EQ(c.windows[0].time_dif1_min, -100);
    // Compares all windows at once, not only the first.
    EXPECT_EQ(c.windows, d.windows);
    EXPECT_DOUBLE_EQ(c.geometry.pix_size_x, 2.5);
    EXPECT_DOUBLE_EQ(c.geometry.pix_size_x, d.geometry.pix_size_x);
    EXPECT_DOUBLE_EQ(c.transform.stretch_x, 1.5);
    EXPECT_DOUBLE_EQ(c.transform.stretch_x, d.transform.stretch_x);
    // -(-100 x 1.5)
    EXPECT_EQ(c.offset_x, 150);
    EXPECT_EQ(c.offset_x, d.offset_x);
}

// A soft time binning that is not a power of two refuses the start before
// any of the new settings is stored, so the records keep the previous
// start's (here the open's) settings rather than a mix of the two.
TEST(SettingsSnapshotStore, a_refused_start_stores_none_of_the_new_settings) {
    SimIni ini("refused");
    ini.write("");
    cdld_test::DeviceParts parts(ini.config());
    auto device = parts.open();

    // The section now holds SoftTimeBinning twice, 3 here and 4 in the shared text. The refusal
    // below depends on the first one counting, so the 3 has to stay in front.
    ini.write(std::string("SoftTimeBinning=3\n") + kChangedSettings);
    // The same code, -41, that a bad binning raises when the parameters are read at an open.
    EXPECT_EQ(cdld_test::error_of([&] { device->start_measure(10); }).first, -41);
    // These are the values of the first, unchanged file. Each of these keys has a new value in the
    // refused one, so a partly stored start would show in either record.
    EXPECT_EQ(device->tdc_params().start_divider, 0);
    EXPECT_EQ(device->tdc_params().rw_timing.rdn1_start, 2);
    EXPECT_EQ(device->tdc_params().separation_number, 7000);
    EXPECT_EQ(device->dld_params().multi_hit_depth, 2);
    EXPECT_EQ(device->dld_params().windows[0].time_dif1_min, -4096);
    EXPECT_EQ(device->dld_params().shift_x, 0);
}

} // namespace
