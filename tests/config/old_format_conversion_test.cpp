// The old-to-new key conversion: every row of the table against hand-written
// expectations, the branches of the computed rows and their refusals.

#include <algorithm>
#include <cstring>
#include <ostream>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/OldIniFileConfiguration.h"
#include "config/OldKeyConversionTable.h"
#include "old_format_test_support.h"

using old_format_test::fixture;
using old_format_test::make_config;

namespace {

// key=value lines in table order; the value is everything after the first '='.
std::vector<std::pair<std::string, std::string>> read_expected(const std::string& path) {
    // The first '=' splits the line, so a value may contain more of them. Each line must have one:
    // without it eq + 1 wraps to 0 and the whole line would become both key and value.
    std::vector<std::pair<std::string, std::string>> rows;
    std::ifstream in(path);
    // Does not stop the function; a missing file gives an empty list, which the callers' ASSERT on
    // the size then catches.
    EXPECT_TRUE(in.good()) << path;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        rows.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return rows;
}

const KeyConversion& row_of(const char* new_key) {
    // The table ends with a row whose new_key is null, so the walk needs no count.
    for (const KeyConversion* row = key_conversion_table; row->new_key != nullptr; ++row)
        if (std::strcmp(row->new_key, new_key) == 0) return *row;
    // FAIL cannot be used here, since it returns without a value; the failure is recorded and the
    // terminator row is returned so that the reference is valid.
    ADD_FAILURE() << "no row for " << new_key;
    return key_conversion_table[kKeyConversionRows - 1];
}

// Runs the converter of one row alone, so a refusal by an earlier row of the table cannot get in
// the way.
std::string convert_row(const IConfiguration& old, const char* new_key) { return row_of(new_key).converter(old); }

struct GoldenCase {
    const char* ini;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name in place of the
// struct's raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.ini; }

class OldFormatGolden : public ::testing::TestWithParam<GoldenCase> {};

// Each fixture drives the computed rows down different branches; together
// they hold every old key a row reads, with a text that names that key.
TEST_P(OldFormatGolden, converted_file_holds_exactly_the_expected_keys_and_texts) {
    const auto expected = read_expected(fixture(GetParam().expected));
    // A short or unreadable list would make the loop below check too little, so the test stops
    // here. There is one line per new key, 257 in all.
    ASSERT_EQ(expected.size(), 257u);

    OldIniFileConfiguration config(fixture(GetParam().ini).c_str());
    const ConfigMap& values = config.value_map();

    // Goes through two ways of reading: the map itself, and get_string, where the default
    // "<absent>" would show a key that the lookup misses.
    for (const auto& [key, text] : expected) {
        const auto found = values.find(key);
        if (found == values.end()) {
            ADD_FAILURE() << "missing " << key;
            continue;
        }
        EXPECT_EQ(found->second, text) << key;
        EXPECT_EQ(config.get_string(key, "<absent>"), text) << key;
    }
    // The loop above finds missing keys; the size and the loop below find extra ones, and that
    // loop puts a name to them.
    EXPECT_EQ(values.size(), expected.size());
    for (const auto& entry : values) {
        const bool listed =
            std::any_of(expected.begin(), expected.end(), [&](const auto& row) { return row.first == entry.first; });
        EXPECT_TRUE(listed) << "unexpected key " << entry.first << "=" << entry.second;
    }
}

INSTANTIATE_TEST_SUITE_P(old_format_fixtures, OldFormatGolden,
                         ::testing::Values(GoldenCase{"old_single.ini", "old_single.expected"},
                                           GoldenCase{"old_quad.ini", "old_quad.expected"},
                                           GoldenCase{"old_class_only.ini", "old_class_only.expected"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // suffix is cut: old_single.ini becomes old_single.
                             std::string name = info.param.ini;
                             return name.substr(0, name.find('.'));
                         });

// The order decides which refusal is reported; the expected list is in it.
TEST(old_key_conversion_table, rows_come_in_the_fixed_order_and_end_with_the_terminator) {
    const auto expected = read_expected(fixture("old_single.expected"));
    // The table has one row more than the list, the terminator: 257 + 1 = 258.
    ASSERT_EQ(expected.size() + 1, kKeyConversionRows);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Must be an ASSERT: comparing a null new_key with a std::string in the next line would be
        // undefined.
        ASSERT_NE(key_conversion_table[i].new_key, nullptr) << "row " << i + 1;
        EXPECT_EQ(key_conversion_table[i].new_key, expected[i].first) << "row " << i + 1;
    }
    EXPECT_EQ(key_conversion_table[kKeyConversionRows - 1].new_key, nullptr);
}

// One old configuration, held by value, and the text one row makes from it. The name becomes part
// of the test name, so it must be unique and free of blanks.
struct RowCase {
    const char* name;
    IConfiguration old;
    const char* new_key;
    const char* expected;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class OldKeyConversionRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(OldKeyConversionRow, gives_the_text_of_its_branch) {
    EXPECT_EQ(convert_row(GetParam().old, GetParam().new_key), GetParam().expected);
}

// The cases look at exact text: "0.0" is not "0", so R_power still counts, an empty ChronoStack
// gives YES, and an enable text of "2" passes for the X and Y binning rows. Other rows ignore
// settings that look relevant: with Histo_1Dx8 set, an HWBinningY of 8 still gives "2", and a
// DebugLevel of 5 still gives "0". The I2C clock_divider that is present with an empty text is
// copied as empty and not replaced by a default.
INSTANTIATE_TEST_SUITE_P(
    old_format_branches, OldKeyConversionRow,
    ::testing::Values(
        RowCase{"i_mode_without_g_mode", make_config({{"TDC:I_Mode", "1"}}), "TDC:GPX_Mode", "I"},
        RowCase{"neither_mode", make_config({}), "TDC:GPX_Mode", "R"},
        RowCase{"g_mode", make_config({{"TDC:I_Mode", "0"}, {"TDC:G_Mode", "1"}}), "TDC:GPX_Mode", "G"},
        RowCase{"chrono_stack_empty_is_not_zero", make_config({{"TDC:ChronoStack", ""}}), "TDC:ChronoStack", "YES"},
        RowCase{"rd_format_class_1", make_config({{"device:class", "1"}}), "TDC:RD_Format", "-1"},
        RowCase{"rd_format_class_3_with_blank", make_config({{"device:class", " 3"}}), "TDC:RD_Format", "2"},
        RowCase{"rd_format_without_class", make_config({}), "TDC:RD_Format", "2"},
        RowCase{"burst_without_number", make_config({{"control:MultiPulseMode", "1"}}), "TDC:BurstValue", "0"},
        RowCase{"burst_number", make_config({{"control:MultiPulseMode", "2"}, {"control:MultiPulseNumber", "5"}}),
                "TDC:BurstValue", "5"},
        RowCase{"det_type_flim_ignores_histo", make_config({{"control:flim_mode", "1"}, {"control:Histo_1Dx8", "0"}}),
                "device:det_type", "FLIM"},
        RowCase{"det_type_1d", make_config({{"control:Histo_1Dx8", "1"}}), "device:det_type", "1DDLD"},
        RowCase{"det_size_x_1d_default", make_config({{"control:Histo_1Dx8", "1"}}), "DLD:det_size_x", "1"},
        RowCase{"det_size_y_1d", make_config({{"control:Histo_1Dx8", "yes"}}), "DLD:det_size_y", "1"},
        RowCase{"binning_y_1d_is_constant", make_config({{"control:Histo_1Dx8", "1"}, {"control:HWBinningY", "8"}}),
                "DLD:HardwareBinningY", "2"},
        RowCase{"binning_x_any_enable_text",
                make_config({{"control:Enable_HWBinning", "2"}, {"control:HWBinningX", "4"}}), "DLD:HardwareBinningX",
                "4"},
        RowCase{"binning_y_any_enable_text",
                make_config({{"control:Enable_HWBinning", "2"}, {"control:HWBinningY", "3"}}), "DLD:HardwareBinningY",
                "3"},
        RowCase{"binning_t_enabled_default", make_config({{"control:Enable_HWBinning", "1"}}), "DLD:HardwareBinningT",
                "1"},
        RowCase{"sd_format_pairs_0", make_config({{"control:iPairNumber", "0"}}), "DLD:SD_Format", "-1"},
        RowCase{"sd_format_pairs_6", make_config({{"control:iPairNumber", "6"}}), "DLD:SD_Format", "-1"},
        RowCase{"sd_format_pairs_2_default", make_config({{"control:iPairNumber", "2"}}), "DLD:SD_Format", "0"},
        RowCase{"r_strength_zero_text_only",
                make_config({{"histograms:R_correct", "0.0"}, {"histograms:R_power", "2"}}), "DLD:RStrength", "2"},
        RowCase{"strict_switch_four_devices_default", make_config({{"QDLD:4Q_Dld", "1"}, {"device:sn", "A1"}}),
                "device:sn", ""},
        RowCase{"dev_count_single", make_config({{"QDLD:4Q_Dld", "0"}}), "device:dev_count", "1"},
        RowCase{"shift_x_ignores_switch", make_config({{"QDLD:4Q_Dld", "1"}, {"QDLD:shift_x1", "-3"}}), "DLD:ShiftX",
                "-3"},
        RowCase{"start_counter_upper_case_is_not_read", make_config({{"TDC:StartCounter", "YES"}}),
                "TDC:StartCounter", "NO"},
        RowCase{"slave_ignores_switch", make_config({{"QDLD:4Q_Dld", "0"}, {"QDLD:RDN1Start10", "77"}}),
                "slave2:RDN1Start", "77"},
        RowCase{"slave3_shift_y", make_config({{"QDLD:shift_y4", "9"}}), "slave3:ShiftY", "9"},
        RowCase{"present_empty_text_is_copied", make_config({{"I2C:clock_divider", ""}}), "I2C:clock_divider", ""},
        RowCase{"constant_ignores_file", make_config({{"control:DebugLevel", "5"}}), "control:DebugLevel", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the strict rows, these six take the four-device key for any switch
// text but "0" and never refuse.
TEST(old_key_conversion_table, loose_switch_rows_take_the_four_device_key_for_any_text_but_0) {
    // Columns: the new key, its single-device old key and its four-device old key.
    const char* const rows[][3] = {
        {"DLD:TimeDif1Min", "TDC:TimeDif1Min", "QDLD:TimeDif1Min8"},
        {"DLD:TimeDif1Max", "TDC:TimeDif1Max", "QDLD:TimeDif1Max8"},
        {"DLD:TimeDif2Min", "TDC:TimeDif2Min", "QDLD:TimeDif2Min8"},
        {"DLD:TimeDif2Max", "TDC:TimeDif2Max", "QDLD:TimeDif2Max8"},
        {"DLD:SumDifMin", "TDC:SumDifMin", "QDLD:SumDifMin8"},
        {"DLD:SumDifMax", "TDC:SumDifMax", "QDLD:SumDifMax8"},
    };
    for (const auto& row : rows) {
        // The empty text is a present switch too, so it also selects the four-device key.
        for (const char* q : {"yes", "2", ""}) {
            const IConfiguration old = make_config({{"QDLD:4Q_Dld", q}, {row[1], "single"}, {row[2], "four"}});
            EXPECT_EQ(convert_row(old, row[0]), "four") << row[0] << " with switch '" << q << "'";
        }
        // Without the four-device key the result is "0": the row does not fall back to the
        // single-device key, though that one is there.
        const IConfiguration without_four = make_config({{"QDLD:4Q_Dld", "yes"}, {row[1], "single"}});
        EXPECT_EQ(convert_row(without_four, row[0]), "0") << row[0];
    }
}

struct RefusalCase {
    const char* name;
    IConfiguration old;
    const char* new_key;
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class OldKeyConversionRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(OldKeyConversionRefusal, raises_its_message) {
    try {
        // Its result is dropped, as the call is expected to throw; if it returns, the next line
        // ends the test with a failure.
        convert_row(GetParam().old, GetParam().new_key);
        FAIL() << "no refusal";
    } catch (const OldConfigRejected& rejected) {
        // Compares characters, whereas EXPECT_EQ on two C strings would compare pointers.
        EXPECT_STREQ(rejected.what(), GetParam().message);
    }
}

// Strict rows match the switch text exactly, so "2", "01" and "1 " are all refused, although the
// last two look like a 1. G_Mode "2" is refused under 35, both modes set under 41, and I_Mode "2"
// under 44. HardwareBinningT refuses the enable text "2" that the X and Y rows accept, and
// SD_Format refuses 4 pairs while 0, 2 and 6 give a value. The number in brackets tells branches
// with the same wording apart.
INSTANTIATE_TEST_SUITE_P(
    old_format_messages, OldKeyConversionRefusal,
    ::testing::Values(
        RefusalCase{"g_mode_2", make_config({{"TDC:G_Mode", "2"}}), "TDC:GPX_Mode",
                    "oldnew_inifile_converter[35]: Mode configuration is not supported"},
        RefusalCase{"i_and_g_mode", make_config({{"TDC:I_Mode", "1"}, {"TDC:G_Mode", "1"}}), "TDC:GPX_Mode",
                    "oldnew_inifile_converter[41]: Mode configuration is not supported"},
        RefusalCase{"i_mode_2", make_config({{"TDC:I_Mode", "2"}}), "TDC:GPX_Mode",
                    "oldnew_inifile_converter[44]: Mode configuration is not supported"},
        RefusalCase{"one_gpx", make_config({{"QDLD:4Q_Dld", "2"}}), "TDC:One_Gpx",
                    "oldnew_inifile_converter[55]: Unsupported configuration for TDC:One_Gpx"},
        RefusalCase{"ttl_inputs", make_config({{"QDLD:4Q_Dld", "2"}}), "TDC:TTL_Inputs",
                    "oldnew_inifile_converter[66]: Unsupported configuration for TDC:TTL_Inputs"},
        RefusalCase{"rdn1_start", make_config({{"QDLD:4Q_Dld", "2"}}), "TDC:RDN1Start",
                    "oldnew_inifile_converter[122]: Unsupported configuration for TDC:RDN1Start"},
        RefusalCase{"rdn1_stop", make_config({{"QDLD:4Q_Dld", "2"}}), "TDC:RDN1Stop",
                    "oldnew_inifile_converter[133]: Unsupported configuration for TDC:RDN1Stop"},
        RefusalCase{"rdn2_start", make_config({{"QDLD:4Q_Dld", "2"}}), "TDC:RDN2Start",
                    "oldnew_inifile_converter[144]: Unsupported configuration for TDC:RDN2Start"},
        RefusalCase{"rdn2_stop", make_config({{"QDLD:4Q_Dld", "2"}}), "TDC:RDN2Stop",
                    "oldnew_inifile_converter[155]: Unsupported configuration for TDC:RDN2Stop"},
        RefusalCase{"wrn_start", make_config({{"QDLD:4Q_Dld", "2"}}), "TDC:WRNStart",
                    "oldnew_inifile_converter[166]: Unsupported configuration for TDC:WRNStart"},
        RefusalCase{"wrn_stop", make_config({{"QDLD:4Q_Dld", "2"}}), "TDC:WRNStop",
                    "oldnew_inifile_converter[177]: Unsupported configuration for TDC:WRNStop"},
        RefusalCase{"dev_count", make_config({{"QDLD:4Q_Dld", "01"}}), "device:dev_count",
                    "oldnew_inifile_converter[412]: Unsupported configuration for device:dev_count"},
        RefusalCase{"det_type", make_config({{"control:flim_mode", "yes"}}), "device:det_type",
                    "oldnew_inifile_converter[432]: Unsupported configuration for device:det_type"},
        RefusalCase{"sn", make_config({{"QDLD:4Q_Dld", "1 "}}), "device:sn",
                    "oldnew_inifile_converter[443]: Unsupported configuration for device:sn"},
        RefusalCase{"sd_format", make_config({{"control:iPairNumber", "4"}}), "DLD:SD_Format",
                    "oldnew_inifile_converter[565]: Unsupported format configuration"},
        RefusalCase{"binning_t", make_config({{"control:Enable_HWBinning", "2"}}), "DLD:HardwareBinningT",
                    "oldnew_inifile_converter[660]: Unsupported Enable_HWBinning in old inifile"}),
    [](const auto& info) { return std::string(info.param.name); });

// A conversion stops at the first row that throws, so with several faults in one file the table
// order decides the message.
TEST(convert_old_config, reports_the_first_refusing_row_in_table_order) {
    struct Case {
        IConfiguration old;
        const char* message;
    };
    // The first case has two faults: row 4 refuses I_Mode "2" (44) before row 5 sees the switch.
    // The third has two as well, and the SD_Format row (565) comes before the HardwareBinningT row
    // (660). The fourth leaves out the pair number, which brings the later refusal to light.
    const Case cases[] = {
        // Row 4 comes before row 5, and row 5 before the loose rows that
        // would accept the switch text.
        {make_config({{"TDC:I_Mode", "2"}, {"QDLD:4Q_Dld", "yes"}}),
         "oldnew_inifile_converter[44]: Mode configuration is not supported"},
        {make_config({{"QDLD:4Q_Dld", "yes"}}),
         "oldnew_inifile_converter[55]: Unsupported configuration for TDC:One_Gpx"},
        {make_config({{"control:Enable_HWBinning", "2"}, {"control:iPairNumber", "4"}}),
         "oldnew_inifile_converter[565]: Unsupported format configuration"},
        {make_config({{"control:Enable_HWBinning", "2"}}),
         "oldnew_inifile_converter[660]: Unsupported Enable_HWBinning in old inifile"},
    };
    for (const Case& c : cases) {
        // A fresh target for each case, because entries already present are kept and could carry
        // over from the case before.
        ConfigMap target;
        try {
            convert_old_config(c.old, target);
            ADD_FAILURE() << "no refusal, expected " << c.message;
        } catch (const OldConfigRejected& rejected) {
            EXPECT_STREQ(rejected.what(), c.message);
        }
    }
}

TEST(convert_old_config, keeps_an_existing_entry_and_cuts_texts_at_a_nul) {
    // The length 7 keeps the NUL and the text behind it ("fw", NUL, "tail"); from the bare literal
    // the string would be just "fw" and the cut would go untested.
    const IConfiguration old = make_config({{"TDC:firmware", std::string("fw\0tail", 7)}, {"TDC:ch3", "3"}});
    ConfigMap target{{"TDC:ch3", "kept"}};
    convert_old_config(old, target);
    // TDC:ch3 was there beforehand and is itself one of the 257 keys, so 256 were added.
    EXPECT_EQ(target.size(), 257u);
    EXPECT_EQ(target.at("TDC:firmware"), "fw");
    // The old configuration says 3, but an entry already in the target wins.
    EXPECT_EQ(target.at("TDC:ch3"), "kept");
}

} // namespace
