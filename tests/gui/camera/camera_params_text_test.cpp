// Camera parameter texts: what a script or a factory file may say, and the
// exact messages for what it may not.
#include "tdc/CameraParams.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>
#include <vector>

namespace {

// A complete record as the camera panel would hand it to the parser.
CameraParams panel_record() {
    // The values are the baseline every case starts from. Texts in the tables name values that
    // differ from these, so an assignment that the parser missed shows up as a difference.
    CameraParams p;
    p.valid = true;
    p.shutter_mode = 3;
    p.single_slope_us = 1000;
    p.dual_slope_us = 10;
    p.triple_slope_us = 20;
    p.frame_count = 1;
    p.analog_gain = 1;
    p.digital_gain = 1.0;
    p.black_offset = 8;
    p.black_cal_offset = 600;
    p.white_pixel_min = 1;
    p.smoother_shift1 = 1;
    p.smoother_shift2 = 1;
    set_identity_smoother_mask(p.smoother_pixel_mask1);
    set_identity_smoother_mask(p.smoother_pixel_mask2);
    p.blob_algo_name = "NONE";
    p.unbinning = 1;
    p.dif_min_top = 100;
    p.dif_min_bottom = 200;
    p.z_scale_factor = 1.0;
    return p;
}

// Builds a mask from (row, column) pairs, with every cell not listed left at 0. Rows are eight
// cells apart, so {1, 2} sets index 1 * 8 + 2 = 10.
PixelMask mask_with(std::initializer_list<std::pair<int, int>> cells) {
    PixelMask m{};
    for (const auto& [row, column] : cells) m[static_cast<size_t>(row * 8 + column)] = 1;
    return m;
}

struct TextCase {
    const char* text;
    std::function<void(CameraParams&)> expect; // applied to the panel record to give the result
};

TEST(CameraParamsText, changes_only_the_named_fields) {
    // Names match in any letter case, and line breaks, spaces and semicolons all separate
    // assignments. unbinning wins over upscaling even when upscaling comes last, and
    // white_pixel_min keeps only the low eight bits, so 258 becomes 258 - 256 = 2. An unknown
    // name, an empty value at the end of the text and a trailing name without "=" are accepted and
    // change nothing.
    const std::vector<TextCase> cases = {
        {"Analog_Gain=5;FRAME_COUNT=3",
         [](CameraParams& p) {
             p.analog_gain = 5;
             p.frame_count = 3;
         }},
        {"single_slope_us=2000\ndual_slope_us=2 triple_slope_us=3 smoother_shift1=4 smoother_shift2=5\n"
         "dif_min_top=6 dif_min_bottom=7 black_offset=9",
         [](CameraParams& p) {
             p.single_slope_us = 2000;
             p.dual_slope_us = 2;
             p.triple_slope_us = 3;
             p.smoother_shift1 = 4;
             p.smoother_shift2 = 5;
             p.dif_min_top = 6;
             p.dif_min_bottom = 7;
             p.black_offset = 9;
         }},
        {"shutter_mode=fully_external", [](CameraParams& p) { p.shutter_mode = 0; }},
        {"SHUTTER_MODE=Immediate_Start_Internal_Timer_Multiple_Slopes", [](CameraParams& p) { p.shutter_mode = 2; }},
        {"shutter_mode=IMMEDIATE_START_EXTERNAL_FINISH", [](CameraParams& p) { p.shutter_mode = 5; }},
        {"upscaling=4", [](CameraParams& p) { p.unbinning = 4; }},
        {"unbinning=8 upscaling=4", [](CameraParams& p) { p.unbinning = 8; }},
        {"white_pixel_min=258", [](CameraParams& p) { p.white_pixel_min = 2; }},
        {"black_cal_offset=-5", [](CameraParams& p) { p.black_cal_offset = -5; }},
        {"digital_gain=1.5 z_scale_factor=0.25",
         [](CameraParams& p) {
             p.digital_gain = 1.5;
             p.z_scale_factor = 0.25;
         }},
        {"smoother_pixel_mask1=|001",
         [](CameraParams& p) {
             // The leading bar closes an empty row 0, so the third digit after it is row 1, column
             // 2. Cells that the text leaves out are 0, not the identity mask's values.
             p.smoother_pixel_mask1 = mask_with({{1, 2}});
         }},
        {"smoother_pixel_mask2=00000|00100",
         [](CameraParams& p) {
             // The same cell with both rows written out in full, which must give the same mask as
             // the short form.
             p.smoother_pixel_mask2 = mask_with({{1, 2}});
         }},
        {"blob_algo_name=\"my algo\"", [](CameraParams& p) { p.blob_algo_name = "my algo"; }},
        {"blob_algo_name=\"cut off", [](CameraParams& p) { p.blob_algo_name = "cut off"; }},
        {"blob_algo_name=Trel30", [](CameraParams& p) { p.blob_algo_name = "Trel30"; }},
        {"analog_gain= 7", [](CameraParams& p) { p.analog_gain = 7; }},
        {"analog_gain=", [](CameraParams&) {}},
        {"frame_count=3 analog_gain", [](CameraParams& p) { p.frame_count = 3; }},
        {"colour=blue", [](CameraParams&) {}},
        {"", [](CameraParams&) {}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        CameraParams expected = panel_record();
        c.expect(expected);
        // The parser works on its own copy of the baseline, so a field it changes without being
        // told to differs from expected just as a missed one does.
        CameraParams record = panel_record();
        QString error;
        EXPECT_EQ(parse_camera_params_text(QString::fromUtf8(c.text), record, error), 0);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(record.change_mask(expected), 0u);
        EXPECT_EQ(record.blob_algo_name, expected.blob_algo_name);
    }
}

TEST(CameraParamsText, broken_texts_give_the_exact_message) {
    // Positions count from 1 in their line and point at the character that could not be accepted.
    // In "analog_gain= frame_count=3" the word frame_count is taken as the value, so the second
    // "=" at position 25 is the error. 4294967296 is 2^32 and 2147483648 is 2^31, each one past
    // the largest value of its field. Shutter modes are accepted by name only, so the number 3 is
    // refused, and the message spells the field in lower case however the text wrote it.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"analog_gain 5", "general syntax error in line 1, pos 13"},
        {"=5", "general syntax error in line 1, pos 1"},
        {"analog_gain=5\n=", "general syntax error in line 2, pos 1"},
        {"analog_gain=;", "general syntax error in line 1, pos 13"},
        {"analog_gain= frame_count=3", "general syntax error in line 1, pos 25"},
        {"analog_gain=-1", "malformed value for analog_gain"},
        {"frame_count=abc", "malformed value for frame_count"},
        {"single_slope_us=4294967296", "malformed value for single_slope_us"},
        {"black_cal_offset=2147483648", "malformed value for black_cal_offset"},
        {"white_pixel_min=-1", "malformed value for white_pixel_min"},
        {"unbinning=two", "malformed value for unbinning"},
        {"digital_gain=fast", "malformed value for digital_gain"},
        {"shutter_mode=sometimes", "malformed value for shutter_mode"},
        {"shutter_mode=3", "malformed value for shutter_mode"},
        {"SmOoThEr_ShIfT2=\"\"", "malformed value for smoother_shift2"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        CameraParams record = panel_record();
        QString error;
        EXPECT_NE(parse_camera_params_text(QString::fromUtf8(text), record, error), 0);
        EXPECT_EQ(error, QString::fromUtf8(message));
    }
}

TEST(CameraParamsText, a_syntax_error_changes_no_field) {
    CameraParams record = panel_record();
    QString error;
    // The first two assignments are well formed and the error comes only at the end, so this fails
    // if values are stored while the text is still being read.
    ASSERT_NE(parse_camera_params_text("analog_gain=5 frame_count=3 black_offset 1", record, error), 0);
    EXPECT_TRUE(record.same_as(panel_record()));
}

TEST(CameraParamsText, numbers_use_a_point_whatever_the_locale) {
    const QLocale before;
    // German writes a decimal comma, so a parser that followed the default locale would not read
    // 2.5 as two and a half.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CameraParams record = panel_record();
    QString error;
    EXPECT_EQ(parse_camera_params_text("digital_gain=2.5", record, error), 0);
    EXPECT_EQ(record.digital_gain, 2.5);
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow. The checks above are EXPECT, not ASSERT, so a failure still reaches this line.
    QLocale::setDefault(before);
}

} // namespace
