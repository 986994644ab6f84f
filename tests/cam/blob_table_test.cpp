// The blob-position table over the built-in function and real plug-ins
// loaded by path: its values, its refusals and the sharing of its tables
// between holders.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

#include "core/errors.h"
#include "cam/BlobTable.h"
#include "cam/SharedBlobTables.h"
#include "config/IConfiguration.h"

namespace {

// Gives the tests a configuration holding only the listed section:key entries.
IConfiguration config_of(const ConfigMap& entries) {
    IConfiguration config;
    config.apply_overrides(entries);
    return config;
}

// Packs four 6-bit values into one 24-bit code, top in the highest bits. The arguments are not
// masked, so each must be 0 to 63; code_of(0, 63, 0, 0) is 0x3F000.
unsigned code_of(unsigned top, unsigned a, unsigned b, unsigned bottom) {
    return top << 18 | a << 12 | b << 6 | bottom;
}

// One code with the values expected for it: shift is the tabulated position in upscaled pixels,
// position and amplitude are what the function itself computes.
struct CodeCase {
    unsigned top, a, b, bottom;
    int shift;
    double position, amplitude;
};

TEST(BlobTableValues, trel30_tabulated_with_factor_4_and_3) {
    // The expected position is (a - b) / (a + b) / 2 and the amplitude (a + b) / 2, so a 30 and b
    // 10 give 0.25 and 20; top and bottom have no influence. With a and b both 0 the result is 0
    // and 1. The shift is position times factor, rounded: -0.484375 x 4 = -1.94 gives -2, and x 3
    // = -1.45 gives -1.
    const struct {
        // The exponent is the base-2 logarithm of the factor rounded down: 2 for 4 and 1 for 3.
        int factor, exponent;
        CodeCase codes[7];
    } tables[] = {
        {4,
         2,
         {{0, 63, 0, 0, 2, 0.5, 31.5},
          {0, 0, 63, 0, -2, -0.5, 31.5},
          {0, 0, 0, 0, 0, 0.0, 1.0},
          {63, 0, 0, 63, 0, 0.0, 1.0},
          {0, 30, 10, 0, 1, 0.25, 20.0},
          {63, 30, 10, 63, 1, 0.25, 20.0},
          {0, 1, 63, 0, -2, -0.484375, 32.0}}},
        {3,
         1,
         {{0, 63, 0, 0, 2, 0.5, 31.5}, // 1.5 rounds away from zero
          {0, 0, 63, 0, -2, -0.5, 31.5},
          {0, 0, 0, 0, 0, 0.0, 1.0},
          {63, 0, 0, 63, 0, 0.0, 1.0},
          {0, 30, 10, 0, 1, 0.25, 20.0},
          {63, 30, 10, 63, 1, 0.25, 20.0},
          {0, 1, 63, 0, -1, -0.484375, 32.0}}},
    };
    for (const auto& table : tables) {
        const cam::BlobTable blobs{
            config_of({{"CMOS:BlobAlgo", ZK_TREL30_PATH}, {"CMOS:Unbinning", std::to_string(table.factor)}})};
        EXPECT_EQ(blobs.name(), ZK_TREL30_PATH);
        EXPECT_EQ(blobs.exponent(), table.exponent);
        for (const CodeCase& c : table.codes) {
            SCOPED_TRACE("factor " + std::to_string(table.factor) + " a " + std::to_string(c.a) + " b " +
                         std::to_string(c.b));
            const unsigned code = code_of(c.top, c.a, c.b, c.bottom);
            EXPECT_EQ(blobs.shift(code), c.shift);
            EXPECT_EQ(blobs.shift(code | 0xFF000000u), c.shift); // only the low 24 bits count
            EXPECT_EQ(blobs.third_value(code), 0.5);
            EXPECT_EQ(blobs.calc_blob(code), (std::pair<double, double>(c.position, c.amplitude)));
            // Equal amplitudes have ratio 1, and (1 - 1) times any scale plus 0.5 is cut to 0.
            EXPECT_EQ(blobs.z(code, code), 0);
        }
    }
}

TEST(BlobTableValues, z_compares_tabulated_amplitudes_with_the_z_scale) {
    cam::BlobTable blobs{config_of({{"CMOS:BlobAlgo", ZK_TREL30_PATH}, {"CMOS:ZScaleFactor", "10"}})};
    // The amplitude is (a + b) / 2, so 30 and 10 give 20, 20 and 0 give 10, 0 and 10 give 5.
    const unsigned amplitude_20 = code_of(0, 30, 10, 0);
    const unsigned amplitude_10 = code_of(0, 20, 0, 0);
    const unsigned amplitude_5 = code_of(0, 0, 10, 0);
    EXPECT_EQ(blobs.z(amplitude_20, amplitude_10), 10); // (2 - 1) x 10 + 0.5
    EXPECT_EQ(blobs.z(amplitude_5, amplitude_20), -7);  // (0.25 - 1) x 10 + 0.5
    // The new scale works without rebuilding the table: (2 - 1) x 1000 + 0.5 is cut to 1000.
    blobs.set_z_scale_factor(1000.0);
    EXPECT_EQ(blobs.z(amplitude_20, amplitude_10), 1000);
}

TEST(BlobTableValues, built_in_function_without_plugin) {
    // Without a plug-in, position is 0 and amplitude 1 for each code tried, so shift and z stay 0
    // even with a large z scale; the exponent still follows the upscaling factor.
    const cam::BlobTable blobs{config_of({{"CMOS:Unbinning", "4"}, {"CMOS:ZScaleFactor", "1000"}})};
    EXPECT_EQ(blobs.name(), "");
    EXPECT_EQ(blobs.exponent(), 2);
    for (const unsigned code : {0u, code_of(0, 63, 0, 0), code_of(0, 0, 63, 0), 0xFFFFFFu}) {
        EXPECT_EQ(blobs.shift(code), 0);
        EXPECT_EQ(blobs.third_value(code), 0.5);
        EXPECT_EQ(blobs.z(code, 0), 0);
        EXPECT_EQ(blobs.calc_blob(code), (std::pair<double, double>(0.0, 1.0)));
    }
}

TEST(BlobTableValues, a_new_plugin_computes_at_once_and_is_tabulated_at_the_next_build) {
    cam::BlobTable blobs{IConfiguration{}};
    const unsigned code = code_of(0, 63, 0, 0);
    // From here on the two kinds of read differ: calc_blob calls the bound function directly,
    // while shift and third_value read the table of the last build.
    blobs.set_blob_plugin(ZK_TREL30_PATH);
    EXPECT_EQ(blobs.name(), ZK_TREL30_PATH);
    EXPECT_EQ(blobs.calc_blob(code), (std::pair<double, double>(0.5, 31.5)));
    EXPECT_EQ(blobs.shift(code), 0); // still the built-in function's table
    // The build runs the bound function over the codes and stores the rounded shift, here 0.5 x 4
    // = 2.
    blobs.build_blob_table(4);
    EXPECT_EQ(blobs.shift(code), 2);
    EXPECT_EQ(blobs.exponent(), 2);

    blobs.set_blob_plugin(ZK_FLAT_BLOB_PATH);
    EXPECT_EQ(blobs.calc_blob(code), (std::pair<double, double>(-0.5, 2.0)));
    EXPECT_EQ(blobs.shift(code), 2); // trel30's until the next build
    EXPECT_EQ(blobs.third_value(code), 0.5);
    blobs.build_blob_table(4);
    // The second plug-in's position -0.5 times 4.
    EXPECT_EQ(blobs.shift(code), -2);
    EXPECT_EQ(blobs.third_value(code), 0.25);
}

TEST(BlobTableRefusals, upscaling_factor_below_1_is_refused_and_changes_nothing) {
    cam::BlobTable blobs{config_of({{"CMOS:BlobAlgo", ZK_TREL30_PATH}, {"CMOS:Unbinning", "4"}})};
    // 0 and INT_MIN are the edges of the refused range; INT_MIN has no positive counterpart in an
    // int.
    for (const int factor : {0, -1, -4, INT_MIN}) {
        SCOPED_TRACE(factor);
        try {
            blobs.build_blob_table(factor);
            ADD_FAILURE() << "accepted";
        } catch (const error::Parameter& e) {
            EXPECT_EQ(e.code(), -7);
        }
        // The factor is checked before anything is replaced, so exponent and table are still those
        // for factor 4.
        EXPECT_EQ(blobs.exponent(), 2);
        EXPECT_EQ(blobs.shift(code_of(0, 63, 0, 0)), 2);
    }
    for (const char* factor : {"0", "-2"}) {
        SCOPED_TRACE(factor);
        try {
            // The same refusal through the configuration leaves the constructor by exception, so
            // no half-built table exists.
            cam::BlobTable refused{config_of({{"CMOS:Unbinning", factor}})};
            ADD_FAILURE() << "accepted";
        } catch (const error::Parameter& e) {
            EXPECT_EQ(e.code(), -7);
        }
    }
}

TEST(BlobTableRefusals, a_library_that_cannot_be_bound_leaves_the_bound_one) {
    cam::BlobTable blobs{config_of({{"CMOS:BlobAlgo", ZK_TREL30_PATH}})};
    // A file that does not load gives -96, one that loads but lacks the symbol blob gives -97.
    // NONE is taken as a library name like any other and does not unbind the plug-in.
    const struct {
        const char* name;
        int code;
        std::string message;
    } cases[] = {
        {"/nonexistent/libnothing.so", -96, "Library[45]: Could not load library /nonexistent/libnothing.so"},
        {ZK_BLOBLESS_PLUGIN_PATH, -97, "Library[51]: Could not find library symbol [blob]"},
        {"NONE", -96, "Library[45]: Could not load library NONE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            blobs.set_blob_plugin(c.name);
            ADD_FAILURE() << "bound";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The new library must be loaded and its symbol found before the old one is let go.
        // Calling calc_blob also proves that the old library is still mapped.
        EXPECT_EQ(blobs.name(), ZK_TREL30_PATH);
        EXPECT_EQ(blobs.calc_blob(code_of(0, 63, 0, 0)), (std::pair<double, double>(0.5, 31.5)));
    }
    try {
        // At construction there is no earlier library to fall back on, so the failure reaches the
        // caller.
        cam::BlobTable refused{config_of({{"CMOS:BlobAlgo", ZK_BLOBLESS_PLUGIN_PATH}})};
        ADD_FAILURE() << "bound";
    } catch (const error::NoLibrarySym& e) {
        EXPECT_EQ(e.code(), -97);
    }
}

// ------------------------------------------------------------ sharing

long counted_calls = 0;

// Counts its calls in a global, as a plain function pointer carries no state. The three outputs
// follow a and b by different rules, so mixed-up tables would show.
double* counted_blob(double out[3], int, int a, int b, int) {
    ++counted_calls;
    out[0] = a > b ? 0.5 : 0.0;
    out[1] = a + 1.0;
    out[2] = b;
    return out;
}

TEST(SharedBlobTables, holders_of_the_same_function_share_tables_built_once) {
    // One pass over the codes calls the function once per code, so the call counter tells how many
    // times tables were built.
    constexpr long kPass = long{cam::kBlobCodeCount};
    counted_calls = 0;
    auto first = cam::shared_blob_tables(counted_blob, nullptr, 2);
    // Values and shifts together cost a single pass.
    EXPECT_EQ(counted_calls, kPass);
    // a 1 is greater than b 0, so the position is 0.5 and 0.5 x 2 = 1.
    EXPECT_EQ(first.shifts->shift[code_of(0, 1, 0, 0)], 1);
    EXPECT_EQ(first.values->amplitude[code_of(0, 5, 0, 0)], 6.0);
    EXPECT_EQ(first.values->third[code_of(0, 0, 7, 0)], 7.0);

    auto same = cam::shared_blob_tables(counted_blob, nullptr, 2);
    EXPECT_EQ(counted_calls, kPass); // not built again
    // Pointers are compared, not contents: both holders must own the very same tables.
    EXPECT_EQ(same.values, first.values);
    EXPECT_EQ(same.shifts, first.shifts);

    // Another factor needs its own shifts only.
    auto other = cam::shared_blob_tables(counted_blob, nullptr, 8);
    // Shifts depend on the factor and take a second pass; positions, amplitudes and third values
    // do not, so they stay shared.
    EXPECT_EQ(counted_calls, 2 * kPass);
    EXPECT_EQ(other.values, first.values);
    EXPECT_NE(other.shifts, first.shifts);
    // The same position with factor 8: 0.5 x 8 = 4.
    EXPECT_EQ(other.shifts->shift[code_of(0, 1, 0, 0)], 4);

    // The cache holds no table by itself: once every holder lets go it is
    // built anew on demand.
    first = {};
    same = {};
    other = {};
    const auto again = cam::shared_blob_tables(counted_blob, nullptr, 2);
    // A third pass shows that the tables were really freed and not kept by the cache.
    EXPECT_EQ(counted_calls, 3 * kPass);
    EXPECT_EQ(again.shifts->shift[code_of(0, 1, 0, 0)], 1);
}

TEST(SharedBlobTables, two_tables_with_one_plugin_and_factor_give_the_same_values) {
    const ConfigMap keys{{"CMOS:BlobAlgo", ZK_TREL30_PATH}, {"CMOS:Unbinning", "4"}};
    const cam::BlobTable one{config_of(keys)};
    cam::BlobTable two{config_of(keys)};
    for (const unsigned code : {code_of(0, 63, 0, 0), code_of(0, 0, 63, 0), code_of(0, 30, 10, 0)}) {
        EXPECT_EQ(one.shift(code), two.shift(code));
        EXPECT_EQ(one.third_value(code), two.third_value(code));
        EXPECT_EQ(one.z(code, 0), two.z(code, 0));
    }
    // A change of one holder leaves the other as it was.
    two.build_blob_table(2);
    // Both started from one shared table. The rebuild has to give its holder a different table, as
    // writing into the old one would change this 2 to 1 as well.
    EXPECT_EQ(one.shift(code_of(0, 63, 0, 0)), 2);
    // 0.5 x 2 = 1 with the new factor.
    EXPECT_EQ(two.shift(code_of(0, 63, 0, 0)), 1);
}

// ------------------------------------------------------------ text_to_bool

TEST(TextToBool, only_the_listed_words_are_true) {
    // Besides the digit, each word counts in three spellings: lower case, upper case and
    // capitalised.
    for (const char* text : {"1", "YES", "yes", "Yes", "true", "TRUE", "True"})
        EXPECT_TRUE(cam::text_to_bool(text)) << text;
    // Anything else is false without an error. Blanks are not trimmed, mixed case such as yES is
    // not folded, and numbers other than 1 do not count.
    for (const char* text : {"Y", "y", "0", "no", "", " 1", "1 ", "yES", "tRUE", "2", "on"})
        EXPECT_FALSE(cam::text_to_bool(text)) << text;
}

} // namespace
