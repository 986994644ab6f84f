// Register tables of the IMX426 and IMX421: timing numbers per sensor, bit
// mode and lane count, the computed frame-timing list, the bit-mode rows
// and the refusal of bit modes that have no tables.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "cam/IMX426_Regdata.h"
#include "core/errors.h"

namespace {

using cam::Imx426Sensor;
using cam::RegisterList;

// Returns the value of the first entry with this address. An absent address gives nullopt, which
// compares unequal to every number, so a missing register fails an EXPECT_EQ just as a wrong value
// does, and a stored 0 is not mistaken for a missing row.
std::optional<uint32_t> value_of(const RegisterList& list, uint32_t address) {
    for (const auto& pair : list)
        if (pair.first == address) return pair.second;
    return std::nullopt;
}

// Each row pins the accessors of one table and then checks that two of the numbers, gsdly and x,
// also reach the register list that is computed from them. The rows show that the lane count
// changes the line period in each mode, while on the IMX421 it also changes the frame length and
// x.
TEST(Imx426Tables, timing_numbers_follow_sensor_bit_mode_and_lanes) {
    struct Case {
        Imx426Sensor sensor;
        int bits, lanes;
        int line_period, frame_length, margin, gsdly, x;
    };
    // clang-format off
    const Case cases[] = {
        {Imx426Sensor::IMX426, 8, 8, 60, 776, 48, 40, 0},   {Imx426Sensor::IMX426, 8, 4, 88, 776, 48, 40, 0},
        {Imx426Sensor::IMX426, 12, 8, 106, 744, 32, 24, 0}, {Imx426Sensor::IMX426, 12, 4, 122, 744, 32, 24, 0},
        {Imx426Sensor::IMX421, 8, 8, 116, 1564, 28, 20, 0}, {Imx426Sensor::IMX421, 8, 4, 182, 1548, 16, 16, 2},
        {Imx426Sensor::IMX421, 12, 8, 208, 1544, 16, 12, 0}, {Imx426Sensor::IMX421, 12, 4, 264, 1540, 12, 12, 2},
        // Any lane count but 4 is taken as 8.
        {Imx426Sensor::IMX426, 8, 2, 60, 776, 48, 40, 0},   {Imx426Sensor::IMX421, 12, 0, 208, 1544, 16, 12, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // An override of -1 leaves gsdly at its default, so the expected column holds the default
        // for the mode.
        const auto table = cam::make_imx426_regdata(c.sensor, c.bits, c.lanes, -1);
        // Names the failing row, because all rows share the same expectations and line numbers.
        const std::string what = std::string(c.sensor == Imx426Sensor::IMX421 ? "IMX421 " : "IMX426 ") +
                                 std::to_string(c.bits) + " bits, " + std::to_string(c.lanes) + " lanes";
        EXPECT_EQ(table->line_period(), c.line_period) << what;
        EXPECT_EQ(table->frame_length(), c.frame_length) << what;
        EXPECT_EQ(table->vertical_margin(), c.margin) << what;
        EXPECT_EQ(table->gsdly(), c.gsdly) << what;
        EXPECT_EQ(table->x_value(), c.x) << what;
        // Accessor and register must agree: 40 from gsdly() has to appear as 40 at 0x02E3. The
        // cast matches the unsigned value type of the list.
        EXPECT_EQ(value_of(table->computed_list(), 0x02E3), static_cast<uint32_t>(c.gsdly)) << what;
        EXPECT_EQ(value_of(table->computed_list(), 0x0B04), static_cast<uint32_t>(c.x)) << what;
    }
}

// The boundary lies between -1 and 0: 0 is a real override and gives 0, while -1 gives the default
// of 40 for the IMX426 at 8 bits and 8 lanes.
TEST(Imx426Tables, a_gsdly_override_of_0_or_more_replaces_the_default) {
    EXPECT_EQ(cam::make_imx426_regdata(Imx426Sensor::IMX426, 8, 8, 0)->gsdly(), 0);
    EXPECT_EQ(cam::make_imx426_regdata(Imx426Sensor::IMX426, 8, 8, 33)->gsdly(), 33);
    EXPECT_EQ(cam::make_imx426_regdata(Imx426Sensor::IMX426, 8, 8, -1)->gsdly(), 40);
    // The override also enters the frame length: 600 + 33 + 48 + 64 = 745, where the default 40
    // would give 752. The margin of 48 does not move with it.
    EXPECT_EQ(cam::make_imx426_regdata(Imx426Sensor::IMX426, 8, 8, 33)->frame_length_for(600), 600 + 33 + 48 + 64);
}

// Compares the whole list, so a row added, dropped or moved fails the test. The rows are not in
// address order (0x0404 comes after 0x0B04), and that order is part of what is checked. The frame
// length 1564 is 0x061C, which splits into 0x1C at 0x02D4 and 0x06 at 0x02D5; the line period 116
// fits in one byte, leaving 0 at 0x02D9.
TEST(Imx426Tables, the_computed_list_carries_frame_length_and_line_period_low_byte_first) {
    const auto table = cam::make_imx426_regdata(Imx426Sensor::IMX421, 8, 8, -1);
    // clang-format off
    const RegisterList expected{
        {0x02D4, 1564 & 0xFF}, {0x02D5, 1564 >> 8}, {0x02D6, 0}, {0x02D8, 116}, {0x02D9, 0}, {0x02DC, 0},
        {0x02E2, 28},          {0x02E3, 20},        {0x0420, 82}, {0x0421, 32}, {0x0424, 82}, {0x0425, 32},
        {0x0426, 131},         {0x0440, 24},        {0x0441, 0},  {0x0442, 0},  {0x0702, 9},  {0x0714, 128},
        {0x0715, 0},           {0x07C0, 15},        {0x07C1, 0},  {0x0B04, 0},  {0x0404, 0},  {0x0431, 0},
        {0x0432, 3},           {0x0B20, 0},         {0x0B21, 0},  {0x0B28, 255}, {0x0B2A, 128},
    };
    // clang-format on
    EXPECT_EQ(table->computed_list(), expected);
}

// The result is height + gsdly + vertical margin + a constant that depends on the sensor, 64 for
// the IMX426 and 44 for the IMX421. A height of 616 at 8 bits gives 768 on the first and 708 on
// the second. The 12-bit line shows that gsdly and margin come from the mode while the 64 stays.
TEST(Imx426Tables, frame_length_for_a_height_differs_by_sensor) {
    EXPECT_EQ(cam::make_imx426_regdata(Imx426Sensor::IMX426, 8, 8, -1)->frame_length_for(616), 616 + 40 + 48 + 64);
    EXPECT_EQ(cam::make_imx426_regdata(Imx426Sensor::IMX421, 8, 8, -1)->frame_length_for(616), 616 + 20 + 28 + 44);
    EXPECT_EQ(cam::make_imx426_regdata(Imx426Sensor::IMX426, 12, 8, -1)->frame_length_for(100), 100 + 24 + 32 + 64);
}

TEST(Imx426Tables, fixed_lists_are_the_same_for_every_mode) {
    for (auto sensor : {Imx426Sensor::IMX426, Imx426Sensor::IMX421}) {
        for (int bits : {8, 12}) {
            // Sensor and bit mode vary here; the lane count stays at 8.
            const auto t = cam::make_imx426_regdata(sensor, bits, 8, -1);
            EXPECT_EQ(t->setup_list(), (RegisterList{{0x0600, 0x01}, {0x063C, 0xF0}}));
            // Differs from the setup list only in the value for 0x0600, which goes from 0x01 to
            // 0x00.
            EXPECT_EQ(t->further_list_1(), (RegisterList{{0x0600, 0x00}, {0x063C, 0xF0}}));
            EXPECT_EQ(t->further_list_2(), (RegisterList{{0x020C, 0x01}, {0x0600, 0x00}, {0x063C, 0xC0}}));
            // Leaving and entering standby write the same register, 0x0200, with 0 and 1.
            EXPECT_EQ(t->exit_standby_list(), (RegisterList{{0x0200, 0x00}}));
            EXPECT_EQ(t->enter_standby_list(), (RegisterList{{0x0200, 0x01}}));
            EXPECT_TRUE(t->read_list().empty());
            EXPECT_TRUE(t->write_list().empty());
        }
    }
}

// Rows that tell the four bit-mode lists apart; kNone marks a row the
// list lacks.
TEST(Imx426Tables, bit_mode_lists_hold_the_rows_of_their_mode) {
    // One address with the value expected in each of the four lists, so a row reads across as a
    // comparison of the modes.
    struct Row {
        uint32_t address;
        uint32_t imx426_8, imx426_12, imx421_8, imx421_12;
    };
    // One above the largest byte. It cannot collide with a real value, because the loop at the end
    // of this test holds every value in the lists to 0xFF or less.
    constexpr uint32_t kNone = 0x100;
    // clang-format off
    const Row rows[] = {
        {0x0210, 0x81, 0x81, 0x81, 0x81},     {0x0215, 0x3B, 0x3B, 0x3B, 0x3B},
        {0x02E5, 0x30, 0x20, 0x1C, 0x10},     {0x0400, 0x44, 0x24, 0x44, 0x24},
        {0x0430, 0x61, 0x61, 0x41, 0x41},     {0x0444, 0x30, 0x20, 0x1C, kNone},
        {0x044C, 0x30, 0x20, 0x1C, kNone},    {0x060C, 0x08, 0xE8, 0x1C, 0x08},
        {0x060D, 0x03, 0x02, kNone, kNone},   {0x0614, 0x08, 0xE8, 0x1C, 0x08},
        {0x0630, 0x02, 0x01, 0x02, 0x01},     {0x0744, 0x36, 0x33, 0x34, 0x32},
        {0x07E6, 0x60, 0x60, 0x98, 0x98},     {0x082A, kNone, 0x0C, kNone, kNone},
        {0x0852, 0x0C, kNone, kNone, kNone},  {0x1834, 0x34, kNone, 0x34, kNone},
        {0x18DA, 0xEE, 0xF0, kNone, kNone},   {0x1928, 0x00, 0x00, 0x01, 0x01},
    };
    // clang-format on
    const auto imx426_8 = cam::make_imx426_regdata(Imx426Sensor::IMX426, 8, 8, -1);
    const auto imx426_12 = cam::make_imx426_regdata(Imx426Sensor::IMX426, 12, 8, -1);
    const auto imx421_8 = cam::make_imx426_regdata(Imx426Sensor::IMX421, 8, 8, -1);
    const auto imx421_12 = cam::make_imx426_regdata(Imx426Sensor::IMX421, 12, 8, -1);
    // Checks one cell of the table: kNone demands that the address is absent, any other number
    // demands exactly that value.
    auto expect = [](const RegisterList& list, uint32_t address, uint32_t value, const char* which) {
        const auto found = value_of(list, address);
        // The test is for presence, not for a nonzero value: 0x1928 holds 0x00 in the IMX426 lists
        // and still counts as found.
        if (value == kNone) {
            EXPECT_FALSE(found) << which << " " << std::hex << address;
        } else {
            EXPECT_EQ(found, value) << which << " " << std::hex << address;
        }
    };
    for (const Row& r : rows) {
        expect(imx426_8->bit_mode_list(), r.address, r.imx426_8, "IMX426 8-bit");
        expect(imx426_12->bit_mode_list(), r.address, r.imx426_12, "IMX426 12-bit");
        expect(imx421_8->bit_mode_list(), r.address, r.imx421_8, "IMX421 8-bit");
        expect(imx421_12->bit_mode_list(), r.address, r.imx421_12, "IMX421 12-bit");
    }
    // The raw pointers only borrow; the four locals above own the tables and outlive the loop.
    for (const auto* table : {imx426_8.get(), imx426_12.get(), imx421_8.get(), imx421_12.get()}) {
        const RegisterList& list = table->bit_mode_list();
        // Taking six rows requires a list of at least that length. These first rows are common to
        // all four lists.
        const RegisterList head(list.begin(), list.begin() + 6);
        EXPECT_EQ(
            head,
            (RegisterList{
                {0x0210, 0x81}, {0x0211, 0x0E}, {0x0212, 0x20}, {0x0213, 0x07}, {0x0214, 0x49}, {0x0215, 0x3B}}));
        // Pairs compare by address first and by value second, so this demands ascending addresses.
        // A new row has to go into its place, not at the end.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        for (const auto& pair : list) EXPECT_LE(pair.second, 0xFFu);
    }
}

// Refusal covers values near and far from the supported 8 and 12, including 0 and a negative
// number. The message has to carry both the sensor name and the number as it was passed.
TEST(Imx426Tables, bit_modes_without_register_tables_are_refused_naming_the_mode) {
    struct Case {
        Imx426Sensor sensor;
        int bits;
        const char* text;
    };
    for (const Case c : {Case{Imx426Sensor::IMX426, 10, "IMX426 bit mode 10 is not supported"},
                         Case{Imx426Sensor::IMX421, 10, "IMX421 bit mode 10 is not supported"},
                         Case{Imx426Sensor::IMX426, 0, "IMX426 bit mode 0 is not supported"},
                         Case{Imx426Sensor::IMX426, 16, "IMX426 bit mode 16 is not supported"},
                         Case{Imx426Sensor::IMX426, -8, "IMX426 bit mode -8 is not supported"}}) {
        // A plain try block instead of EXPECT_THROW, because the message and the code of the
        // exception are examined too.
        try {
            cam::make_imx426_regdata(c.sensor, c.bits, 8, -1);
            // Reached only if no exception was thrown. ADD_FAILURE records the failure without
            // leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.text << ": accepted";
        } catch (const error::Parameter& e) {
            // Matches a part of the message, which leaves the text around it free to change.
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.text));
            EXPECT_EQ(e.code(), -7);
        }
    }
}

} // namespace
