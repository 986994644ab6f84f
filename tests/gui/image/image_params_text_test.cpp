// The image parameter text: defaults, keys in any case, and failures with
// their exact texts, leaving the record as it was.

#include "image/PipeImage2d.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Base for the expected records below, so that each row spells out only the fields its text
// changes.
PipeImage2dParamsPOD defaults() { return PipeImage2dParamsPOD(); }

TEST(ImageParamsText, EmptyTextGivesTheDefaults) {
    PipeImage2dParamsPOD params;
    // Values other than the defaults, so the checks below prove that parsing resets the record
    // instead of leaving it alone.
    params.xsize = 7;
    params.bitsize = 5;
    QString error;
    ASSERT_EQ(parse_image_params("", params, error), 0);
    EXPECT_EQ(params.xsize, 1024);
    EXPECT_EQ(params.ysize, 1024);
    EXPECT_EQ(params.xoffset, 0);
    EXPECT_EQ(params.yoffset, 0);
    // All 64 bits set, the same value that the text "tsize=-1" gives in the next test.
    EXPECT_EQ(params.tsize, ~uint64_t(0));
    EXPECT_EQ(params.toffset, 0);
    EXPECT_EQ(params.xbinning, 1u);
    EXPECT_EQ(params.ybinning, 1u);
    EXPECT_EQ(params.tbinning, 1u);
    EXPECT_EQ(params.datasource, 0);
    EXPECT_EQ(params.colorspace, 0);
    EXPECT_EQ(params.bitsize, 2);
    EXPECT_TRUE(error.isEmpty());
}

// Each expected record starts from the defaults, so a row also checks that the keys it doesn't
// mention keep theirs. Spaces, semicolons and newlines all separate entries.
TEST(ImageParamsText, ValuesAreTaken) {
    const struct {
        const char* text;
        PipeImage2dParamsPOD expected;
    } table[] = {
        {"XSIZE=512 BitSize=f32",
         [] {
             auto p = defaults();
             p.xsize = 512;
             p.bitsize = 4;
             return p;
         }()},
        {"xoffset=-32768;yoffset=32767 ysize=65535",
         [] {
             auto p = defaults();
             // The ends of the 16-bit ranges: offsets are signed, sizes unsigned. The failure
             // table tries values beyond them.
             p.xoffset = -32768;
             p.yoffset = 32767;
             p.ysize = 65535;
             return p;
         }()},
        {"tsize=-1 toffset=-5",
         [] {
             auto p = defaults();
             // tsize isn't set here because -1 stands for its default, all bits set.
             p.toffset = -5;
             return p;
         }()},
        {"tsize=18446744073709551614",
         [] {
             auto p = defaults();
             // 2^64 - 2, which would not fit a signed 64-bit number, so the text must be read as
             // unsigned.
             p.tsize = ~uint64_t(1);
             return p;
         }()},
        {"xbinning=2\nybinning=4\ntbinning=4294967295",
         [] {
             auto p = defaults();
             p.xbinning = 2;
             p.ybinning = 4;
             // 2^32 - 1 is the largest binning taken; one more is refused in the failure table.
             p.tbinning = 4294967295u;
             return p;
         }()},
        {"datasource=2 colorspace=-3",
         [] {
             auto p = defaults();
             p.datasource = 2;
             p.colorspace = -3;
             return p;
         }()},
        {"bitsize=bs8",
         [] {
             auto p = defaults();
             // The names map to pixel format codes, with case ignored: bs8 is 0, bs16 is 1, bs64
             // is 3, f32 is 4 and f64 is 5.
             p.bitsize = 0;
             return p;
         }()},
        {"bitsize=BS16",
         [] {
             auto p = defaults();
             p.bitsize = 1;
             return p;
         }()},
        {"bitsize=bs64",
         [] {
             auto p = defaults();
             p.bitsize = 3;
             return p;
         }()},
        {"bitsize=F64",
         [] {
             auto p = defaults();
             p.bitsize = 5;
             return p;
         }()},
        {"bitsize=float", defaults()}, // unknown names give 32 bits
        {"bitsize=\"bs8\"",
         [] {
             auto p = defaults();
             // Quotes around a value are removed before the name is looked up.
             p.bitsize = 0;
             return p;
         }()},
        {"xsize=", defaults()}, // a key without a value changes nothing
    };
    for (const auto& row : table) {
        PipeImage2dParamsPOD params;
        QString error;
        ASSERT_EQ(parse_image_params(row.text, params, error), 0) << row.text << ": " << error.toStdString();
        // Compares the whole record at once, so a key that also altered another field is noticed.
        EXPECT_EQ(std::memcmp(&params, &row.expected, sizeof params), 0) << row.text;
    }
}

// A value that can't be read or is out of range gives -1 and names its key; text that breaks the
// grammar gives 1 and a place. For tsize, -1 is accepted as a special value, but -2 is malformed.
TEST(ImageParamsText, FailuresNameTheirCauseAndChangeNothing) {
    const struct {
        const char* text;
        int result;
        // Line and position count from 1 and point at the unexpected character: in "xsize 512"
        // that is the 5, at position 7, after the blank.
        const char* error;
    } table[] = {
        {"xsize=70000", -1, "malformed value for xsize"},
        {"xoffset=40000", -1, "malformed value for xoffset"},
        {"ysize=-1", -1, "malformed value for ysize"},
        {"tsize=-2", -1, "malformed value for tsize"},
        {"toffset=1x", -1, "malformed value for toffset"},
        {"xbinning=0x10", -1, "malformed value for xbinning"}, // decimal only
        {"tbinning=4294967296", -1, "malformed value for tbinning"},
        {"datasource=one", -1, "malformed value for datasource"},
        {"xsize=512 colorspace=2.5", -1, "malformed value for colorspace"},
        {"xsize 512", 1, "general syntax error in line 1, pos 7"},
        {"=5", 1, "general syntax error in line 1, pos 1"},
        {"xsize=512\nysize=;", 1, "general syntax error in line 2, pos 7"},
        {"xsize=512\n=", 1, "general syntax error in line 2, pos 1"},
        {"analog_gain 5", 1, "general syntax error in line 1, pos 13"},
    };
    for (const auto& row : table) {
        PipeImage2dParamsPOD params;
        // 9 is neither the default nor a value in the table, so both a reset and a half-applied
        // text would show. "xsize=512 colorspace=2.5" has a good first key, yet 512 must not be
        // kept.
        params.xsize = 9;
        QString error;
        EXPECT_EQ(parse_image_params(row.text, params, error), row.result) << row.text;
        EXPECT_EQ(error.toStdString(), row.error) << row.text;
        EXPECT_EQ(params.xsize, 9) << row.text;
    }
}

} // namespace
