// The camera parameter record: comparison, masks, the settings store and the
// library's two records.
#include "tdc/CameraParams.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Every field set, and set apart from its neighbours, so that a field
// stored under or copied into the wrong place shows.
CameraParams distinct_record() {
    CameraParams p;
    p.valid = true;
    p.shutter_mode = 4;
    // Above 2147483647, the largest signed 32-bit value, so a detour through a signed number would
    // show in the stored text.
    p.single_slope_us = 4000000000u;
    p.dual_slope_us = 11;
    p.triple_slope_us = 12;
    p.frame_count = 13;
    p.analog_gain = 14;
    // Neither 1.1 nor 0.1 below is exact in binary, so a store that writes too few digits changes
    // the value and the comparison reports it.
    p.digital_gain = 1.1;
    p.black_offset = 15;
    // Negative, so that a lost sign shows.
    p.black_cal_offset = -16;
    // Above 127, so that reading it as a signed byte shows.
    p.white_pixel_min = 217;
    p.smoother_shift1 = 2;
    p.smoother_shift2 = 3;
    // The two patterns differ, so swapped masks show: row 0 is 10010010 in the first mask and
    // 01000010 in the second.
    for (size_t i = 0; i < 64; ++i) {
        p.smoother_pixel_mask1[i] = (i % 3 == 0) ? 1 : 0;
        p.smoother_pixel_mask2[i] = (i % 5 == 1) ? 1 : 0;
    }
    p.blob_algo_name = "trel30 \xC3\xA4"; // UTF-8 kept as it is
    p.unbinning = 16;
    p.dif_min_top = 17;
    p.dif_min_bottom = 18;
    p.z_scale_factor = 0.1;
    return p;
}

// The folder is removed with this object, so declare it before the QSettings that uses the path;
// the store is then destroyed first and can still write.
struct SettingsFile {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("settings.ini"); }
};

// Each case changes a copy of the distinct record and expects exactly the named bits, asked from
// both sides. A new compared field needs a case of its own here, and its bit must not move the
// others, because the expected values are written out as numbers.
TEST(CameraParamsRecord, change_mask_has_one_bit_per_field) {
    // Pairs of a change and the mask it must give. The masks are changed at cell 63 in one and
    // cell 0 in the other, which covers both ends of the array. The name is changed once in length
    // and once only in its last character.
    const std::vector<std::pair<std::function<void(CameraParams&)>, std::uint32_t>> cases = {
        {[](CameraParams& p) { p.shutter_mode = 1; }, 1u << 0},
        {[](CameraParams& p) { p.single_slope_us += 1; }, 1u << 1},
        {[](CameraParams& p) { p.dual_slope_us += 1; }, 1u << 2},
        {[](CameraParams& p) { p.triple_slope_us += 1; }, 1u << 3},
        {[](CameraParams& p) { p.frame_count += 1; }, 1u << 4},
        {[](CameraParams& p) { p.analog_gain += 1; }, 1u << 5},
        {[](CameraParams& p) { p.digital_gain += 0.5; }, 1u << 6},
        {[](CameraParams& p) { p.black_offset += 1; }, 1u << 7},
        {[](CameraParams& p) { p.black_cal_offset += 1; }, 1u << 8},
        {[](CameraParams& p) { p.white_pixel_min += 1; }, 1u << 9},
        {[](CameraParams& p) { p.smoother_shift1 += 1; }, 1u << 10},
        {[](CameraParams& p) { p.smoother_pixel_mask1[63] ^= 1; }, 1u << 11},
        {[](CameraParams& p) { p.smoother_shift2 += 1; }, 1u << 12},
        {[](CameraParams& p) { p.smoother_pixel_mask2[0] ^= 1; }, 1u << 13},
        {[](CameraParams& p) { p.blob_algo_name += "x"; }, 1u << 14},
        {[](CameraParams& p) { p.blob_algo_name.back() = 'X'; }, 1u << 14},
        {[](CameraParams& p) { p.unbinning += 1; }, 1u << 15},
        {[](CameraParams& p) { p.dif_min_top += 1; }, 1u << 16},
        {[](CameraParams& p) { p.dif_min_bottom += 1; }, 1u << 17},
        {[](CameraParams& p) { p.z_scale_factor += 0.5; }, 1u << 18},
        {[](CameraParams& p) {
             // Validity and error text describe the last read, not the settings, so they must not
             // count as a change.
             p.valid = false;
             p.error_text = "read failed";
         },
         0},
        {[](CameraParams& p) {
             // Two fields at once must give both bits together, here the exposure time and the
             // frame count.
             p.single_slope_us = 7;
             p.frame_count = 9;
         },
         exposure_only_changes},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const CameraParams a = distinct_record();
        CameraParams b = a;
        cases[i].first(b);
        EXPECT_EQ(a.change_mask(b), cases[i].second);
        EXPECT_EQ(b.change_mask(a), cases[i].second);
        // Equality must agree with the mask: the same exactly when no bit is set.
        EXPECT_EQ(a.same_as(b), cases[i].second == 0);
    }
    // Bit 1 for the single slope and bit 4 for the frame count: 2 + 16 = 18, which is 0x12.
    EXPECT_EQ(exposure_only_changes, 0x12u);
}

// NaN is unequal to itself, so a record compared with itself still reports the field. The exact
// mask also shows that the other fields compare equal.
TEST(CameraParamsRecord, a_nan_gain_differs_even_from_itself) {
    CameraParams p = distinct_record();
    p.digital_gain = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(p.change_mask(p), change_digital_gain);
    p = distinct_record();
    p.z_scale_factor = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(p.change_mask(p), change_z_scale_factor);
}

// A cell's index is row * 8 + column, and a bar moves on to the next row. In "00000|00100" the 1
// stands in row 1, column 2, which is cell 10. Short rows and missing rows leave their remaining
// cells at 0.
TEST(CameraParamsRecord, mask_text_sets_cells_row_by_row) {
    // Builds the expected mask from the indices of its set cells.
    const auto cells = [](std::initializer_list<int> indices) {
        PixelMask m{};
        for (int i : indices) m[static_cast<size_t>(i)] = 1;
        return m;
    };
    // The cases with too many characters or rows matter most: the surplus must neither spill into
    // the next row nor write past the 64 cells. The last case reaches the final cell, row 7 and
    // column 7, 7 * 8 + 7 = 63.
    const std::vector<std::pair<const char*, PixelMask>> cases = {
        {"", PixelMask{}},
        {"00000|00100", cells({10})},
        {"|001", cells({10})},
        {"1x1", cells({0, 2})},                            // any character takes a column
        {"111111111111", cells({0, 1, 2, 3, 4, 5, 6, 7})}, // past column 7: ignored
        {"||||||||1", PixelMask{}},                        // row 8 does not exist
        {"0000000|0000000|0000000|0000000|0000000|0000000|0000000|00000001", cells({63})},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        PixelMask mask;
        mask.fill(1); // the parser clears what the text does not cover
        parse_pixel_mask_text(QString::fromUtf8(text), mask);
        EXPECT_EQ(mask, expected);
    }
}

TEST(CameraParamsRecord, mask_text_round_trips_in_72_characters) {
    // Each row is written as eight digits and a closing bar, the last row too, so the text has 8 *
    // 9 = 72 characters.
    EXPECT_EQ(pixel_mask_text(PixelMask{}), QString("00000000|").repeated(8));
    const CameraParams p = distinct_record();
    const QString text = pixel_mask_text(p.smoother_pixel_mask1);
    EXPECT_EQ(text.size(), 72);
    // Every third cell is set: 0, 3 and 6 in row 0, then 9, 12 and 15, which are columns 1, 4 and
    // 7 of row 1.
    EXPECT_TRUE(text.startsWith("10010010|01001001|"));
    PixelMask back;
    parse_pixel_mask_text(text, back);
    EXPECT_EQ(back, p.smoother_pixel_mask1);
}

TEST(CameraParamsRecord, identity_mask_is_the_centre_of_the_five_by_five_area) {
    PixelMask m;
    // Starts from a full mask, so that cells the function fails to clear show.
    m.fill(1);
    set_identity_smoother_mask(m);
    PixelMask expected{};
    // The area occupies rows and columns 0 to 4 of the 8 x 8 mask, so its centre is row 2, column
    // 2, which is cell 18.
    expected[2 * 8 + 2] = 1;
    EXPECT_EQ(m, expected);
}

TEST(CameraParamsRecord, settings_round_trip_under_the_stored_key_names) {
    SettingsFile file;
    const CameraParams saved = distinct_record();
    {
        // The inner scope destroys this store, which writes its pending changes, before a second
        // one opens the same path.
        QSettings store(file.path(), QSettings::IniFormat);
        saved.save(store, "camcfg_blob/");
    }
    QSettings store(file.path(), QSettings::IniFormat);
    // These names are the format of settings files: renaming one in the record's code would make
    // load miss values that were saved earlier. Validity and error text are not among them.
    const QStringList expected_keys = {
        "unbinning",       "analog_gain",      "dif_min_top",          "frame_count",         "black_offset",
        "digital_gain",    "shutter_mode",     "dual_slope",           "blob_algo_name",      "dif_min_bottom",
        "z_scale_factor",  "single_slope",     "smoother_shift1",      "smoother_shift2",     "triple_slope",
        "white_pixel_min", "black_cal_offset", "smoother_pixel_mask1", "smoother_pixel_mask2"};
    // Inside the group, allKeys returns the names without the "camcfg_blob/" prefix. Both lists
    // are sorted before the comparison because only the set of names matters.
    store.beginGroup("camcfg_blob");
    QStringList keys = store.allKeys();
    store.endGroup();
    QStringList sorted_expected = expected_keys;
    keys.sort();
    sorted_expected.sort();
    EXPECT_EQ(keys, sorted_expected);
    // Stored as an unsigned number; as a signed 32-bit one it would read -294967296.
    EXPECT_EQ(store.value("camcfg_blob/single_slope").toString(), "4000000000");
    EXPECT_EQ(store.value("camcfg_blob/black_cal_offset").toString(), "-16");
    EXPECT_EQ(store.value("camcfg_blob/smoother_pixel_mask2").toString().size(), 72);

    CameraParams loaded;
    // Reset leaves the record invalid, so the valid flag checked below must come from load.
    loaded.reset();
    loaded.load(store, "camcfg_blob/");
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.change_mask(saved), 0u);
    EXPECT_EQ(loaded.blob_algo_name, saved.blob_algo_name);
}

// The unbinning key decides whether a group counts as stored. Without it load must take nothing,
// not even the keys that are there, so the two nines must not appear in the record.
TEST(CameraParamsRecord, loading_without_unbinning_leaves_the_record_as_it_was) {
    SettingsFile file;
    QSettings store(file.path(), QSettings::IniFormat);
    store.setValue("camcfg_normal/analog_gain", 9);
    store.setValue("camcfg_normal/frame_count", 9);
    CameraParams p;
    p.reset();
    p.load(store, "camcfg_normal/");
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.analog_gain, 0u);
    EXPECT_EQ(p.frame_count, 0u);
}

TEST(CameraParamsRecord, loading_reads_missing_keys_as_zero) {
    SettingsFile file;
    QSettings store(file.path(), QSettings::IniFormat);
    store.setValue("camcfg_normal/unbinning", 2);
    store.setValue("camcfg_normal/white_pixel_min", 300);
    // Starts from a filled record, so that a value left over from before the load shows. Once
    // unbinning is present, load overwrites the other fields even when their keys are missing.
    CameraParams p = distinct_record();
    p.load(store, "camcfg_normal/");
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.unbinning, 2u);
    // Only the low byte is kept: 300 - 256 = 44.
    EXPECT_EQ(p.white_pixel_min, 300 & 0xFF);
    EXPECT_EQ(p.single_slope_us, 0u);
    EXPECT_EQ(p.digital_gain, 0.0);
    EXPECT_EQ(p.blob_algo_name, "");
    EXPECT_EQ(p.smoother_pixel_mask1, PixelMask{});
}

// Reset clears the numbers and masks but leaves the algorithm name and the error text alone.
// Unbinning is the exception among the numbers and goes to 1.
TEST(CameraParamsRecord, reset_keeps_the_strings) {
    CameraParams p = distinct_record();
    p.error_text = "old";
    p.reset();
    CameraParams zero;
    // A fresh record has its own name, so the kept one is copied over; otherwise the name bit
    // would hide whether the rest was reset.
    zero.blob_algo_name = p.blob_algo_name;
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(p.change_mask(zero), 0u);
    EXPECT_EQ(p.unbinning, 1u);
    EXPECT_EQ(p.error_text, "old");
    EXPECT_EQ(p.blob_algo_name, distinct_record().blob_algo_name);
}

// Each case spoils one field of a storable record, so a refusal can only come from that field.
// Shutter modes 0 and 5 are the ends of the accepted range, -1 and 6 the first values outside it.
TEST(CameraParamsRecord, storable_needs_mode_exposure_frames_name_and_unbinning) {
    const std::vector<std::pair<std::function<void(CameraParams&)>, bool>> cases = {
        {[](CameraParams&) {}, true},
        {[](CameraParams& p) { p.shutter_mode = 0; }, true},
        {[](CameraParams& p) { p.shutter_mode = 5; }, true},
        {[](CameraParams& p) { p.shutter_mode = 6; }, false},
        {[](CameraParams& p) { p.shutter_mode = -1; }, false},
        {[](CameraParams& p) { p.frame_count = 0; }, false},
        {[](CameraParams& p) { p.single_slope_us = 0; }, false},
        {[](CameraParams& p) { p.blob_algo_name.clear(); }, false},
        {[](CameraParams& p) { p.unbinning = 0; }, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        CameraParams p = distinct_record();
        cases[i].first(p);
        EXPECT_EQ(p.is_storable(), cases[i].second);
    }
}

// Checks the way to the library's two records field by field, then the way back as a whole.
// Field-by-field checks are needed because two fields swapped in both directions would cancel out
// in a round trip.
TEST(CameraParamsRecord, library_records_take_every_field_in_place) {
    const CameraParams p = distinct_record();
    const zk_CmosSmootherParameters c = to_cmos_smoother_parameters(p);
    EXPECT_EQ(c.shutter_mode, 4);
    // The cast compares the value as unsigned, since 4000000000 does not fit a signed 32-bit
    // field.
    EXPECT_EQ(static_cast<std::uint32_t>(c.single_slope_us), 4000000000u);
    EXPECT_EQ(c.dual_slope_us, 11);
    EXPECT_EQ(c.triple_slope_us, 12);
    EXPECT_EQ(c.frame_count, 13);
    EXPECT_EQ(c.analog_gain, 14);
    EXPECT_EQ(c.digital_gain, 1.1);
    EXPECT_EQ(c.black_offset, 15);
    EXPECT_EQ(c.black_cal_offset, -16);
    EXPECT_EQ(c.smoother_shift, 2);
    EXPECT_EQ(c.smoother_shift2, 3);
    EXPECT_EQ(c.white_pixel_min, 217);
    for (size_t i = 0; i < 64; ++i) {
        // The flat index splits into row and column: cell 10 goes to [1][2]. A transposed copy
        // would show because the patterns are not symmetric.
        EXPECT_EQ(c.smoother_pixel_mask[i / 8][i % 8], p.smoother_pixel_mask1[i]) << i;
        EXPECT_EQ(c.smoother_pixel_mask2[i / 8][i % 8], p.smoother_pixel_mask2[i]) << i;
    }
    const zk_BlobParameters b = to_blob_parameters(p);
    EXPECT_EQ(b.unbinning, 16);
    EXPECT_EQ(b.blob_dif_min_top, 17);
    EXPECT_EQ(b.blob_dif_min_bottom, 18);
    EXPECT_EQ(b.z_scale_factor, 0.1);

    CameraParams back;
    back.shutter_mode = p.shutter_mode; // the reader checks and takes it itself
    back.blob_algo_name = p.blob_algo_name;
    // Each call fills its own part of the record. Only after both, with the mode and name set
    // above, can the mask be 0.
    copy_from_cmos_smoother_parameters(c, back);
    copy_from_blob_parameters(b, back);
    EXPECT_EQ(back.change_mask(p), 0u);
}

// The conversion must throw the int -1 instead of handing the library a mode outside 0 to 5. A
// caller has to catch an int, as here, not a standard exception.
TEST(CameraParamsRecord, a_shutter_mode_out_of_range_refuses_the_conversion) {
    for (int mode : {-1, 6, 9}) {
        SCOPED_TRACE(mode);
        CameraParams p = distinct_record();
        p.shutter_mode = mode;
        try {
            (void)to_cmos_smoother_parameters(p);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "converted";
        } catch (int code) {
            EXPECT_EQ(code, -1);
        }
    }
}

TEST(CameraParamsRecord, shutter_mode_names_by_value) {
    // The position in this array is the mode's number, so the order matters.
    const char* names[] = {"FULLY_EXTERNAL",
                           "IMMEDIATE_START_INTERNAL_TIMER",
                           "IMMEDIATE_START_INTERNAL_TIMER_MULTIPLE_SLOPES",
                           "EXTERNAL_START_INTERNAL_TIMER",
                           "EXTERNAL_START_INTERNAL_TIMER_MULTIPLE_SLOPES",
                           "IMMEDIATE_START_EXTERNAL_FINISH"};
    for (int mode = 0; mode < 6; ++mode) EXPECT_EQ(shutter_mode_name(mode), names[mode]);
    // Outside 0 to 5 the name is empty, so callers can ask for any number without checking it
    // first.
    EXPECT_TRUE(shutter_mode_name(6).isEmpty());
    EXPECT_TRUE(shutter_mode_name(-1).isEmpty());
}

} // namespace
