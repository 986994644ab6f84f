/*
 * Supplies the register lists and timing figures for running an IMX426 or IMX421 sensor at 8 or 12
 * bits over 4 or 8 lanes. The constructor picks one timing row and one column of the bit-mode
 * table, and from these builds the two lists that depend on the mode; the set-up and standby lists
 * are constants shared by all objects. Nothing here touches the hardware: the lists only pair
 * addresses with values for a caller to write. make_imx426_regdata chooses the class for the
 * sensor.
 */
#include "cam/IMX426_Regdata.h"

#include <iterator>

#include "core/errors.h"

namespace cam {

namespace {

// Negative, so that it cannot be mistaken for a register value; this is why the table holds int
// and converts to unsigned only when a row is copied.
constexpr int kAbsent = -1;

// Bit-mode set-up rows, ascending by address. Columns: IMX426 8-bit, IMX426
// 12-bit, IMX421 8-bit, IMX421 12-bit; kAbsent where a list lacks the row.
// Only the rows known here are listed; the remaining rows of the sensor
// maker's set-up are shared by all four lists and belong in this table too.
struct BitModeRow {
    uint32_t address;
    // Indexed by column(), so the order of the four values must match it.
    int value[4];
};

// clang-format off
constexpr BitModeRow kBitModeRows[] = {
    {0x0210, {0x81, 0x81, 0x81, 0x81}},
    {0x0211, {0x0E, 0x0E, 0x0E, 0x0E}},
    {0x0212, {0x20, 0x20, 0x20, 0x20}},
    {0x0213, {0x07, 0x07, 0x07, 0x07}},
    {0x0214, {0x49, 0x49, 0x49, 0x49}},
    {0x0215, {0x3B, 0x3B, 0x3B, 0x3B}},
    {0x02E5, {0x30, 0x20, 0x1C, 0x10}},
    {0x0400, {0x44, 0x24, 0x44, 0x24}},
    {0x0430, {0x61, 0x61, 0x41, 0x41}},
    {0x0444, {0x30, 0x20, 0x1C, kAbsent}},
    {0x0448, {0x30, 0x20, 0x1C, kAbsent}},
    {0x044C, {0x30, 0x20, 0x1C, kAbsent}},
    {0x060C, {0x08, 0xE8, 0x1C, 0x08}},
    {0x060D, {0x03, 0x02, kAbsent, kAbsent}},
    {0x0614, {0x08, 0xE8, 0x1C, 0x08}},
    {0x0630, {0x02, 0x01, 0x02, 0x01}},
    {0x0744, {0x36, 0x33, 0x34, 0x32}},
    {0x07E6, {0x60, 0x60, 0x98, 0x98}},
    {0x082A, {kAbsent, 0x0C, kAbsent, kAbsent}},
    {0x0852, {0x0C, kAbsent, kAbsent, kAbsent}},
    {0x1834, {0x34, kAbsent, 0x34, kAbsent}},
    {0x18DA, {0xEE, 0xF0, kAbsent, kAbsent}},
    {0x1928, {0x00, 0x00, 0x01, 0x01}},
};
// clang-format on

struct Timing {
    // Sensor, bits and lanes form the key. The constructor relies on a row for every combination
    // of the two sensors, two bit depths and two lane counts.
    Imx426Sensor sensor;
    int bits;
    int lanes;
    int line_period;
    int frame_length;
    int vertical_margin;
    // Default that a caller's override of zero or more replaces.
    int gsdly;
    // Goes unchanged into register 0x0B04.
    int x;
};

// clang-format off
constexpr Timing kTimings[] = {
    {Imx426Sensor::IMX426, 8, 8, 60, 776, 48, 40, 0},     {Imx426Sensor::IMX426, 8, 4, 88, 776, 48, 40, 0},
    {Imx426Sensor::IMX426, 12, 8, 106, 744, 32, 24, 0},   {Imx426Sensor::IMX426, 12, 4, 122, 744, 32, 24, 0},
    {Imx426Sensor::IMX421, 8, 8, 116, 1564, 28, 20, 0},   {Imx426Sensor::IMX421, 8, 4, 182, 1548, 16, 16, 2},
    {Imx426Sensor::IMX421, 12, 8, 208, 1544, 16, 12, 0},  {Imx426Sensor::IMX421, 12, 4, 264, 1540, 12, 12, 2},
};
// clang-format on

const RegisterList kSetupList{{0x0600, 0x01}, {0x063C, 0xF0}};
const RegisterList kFurtherList1{{0x0600, 0x00}, {0x063C, 0xF0}};
const RegisterList kFurtherList2{{0x020C, 0x01}, {0x0600, 0x00}, {0x063C, 0xC0}};
// Leaving and entering standby write the same register, 0x0200, with 0 and 1.
const RegisterList kExitStandbyList{{0x0200, 0x00}};
const RegisterList kEnterStandbyList{{0x0200, 0x01}};

// IMX421 at 12 bits gives 2 + 1 = 3, the last column. Any depth other than 12 counts as 8, so the
// depth must have been checked before.
int column(Imx426Sensor sensor, int bits) { return (sensor == Imx426Sensor::IMX421 ? 2 : 0) + (bits == 12 ? 1 : 0); }

const char* sensor_name(Imx426Sensor sensor) { return sensor == Imx426Sensor::IMX421 ? "IMX421" : "IMX426"; }

// Multi-byte values are split with the low byte at the lowest address: a frame length of 776 is
// 0x308 and gives 0x08, 0x03 and 0x00 for 0x02D4 to 0x02D6. The list also holds 0x0714, 0x0715,
// 0x07C0 and 0x07C1, which the parameter cache writes for analog gain and black offset, so
// whichever is written last to these registers holds.
RegisterList computed(const Timing& t, int gsdly) {
    const auto fl = static_cast<uint32_t>(t.frame_length);
    const auto lp = static_cast<uint32_t>(t.line_period);
    return {
        {0x02D4, fl & 0xFF},
        {0x02D5, (fl >> 8) & 0xFF},
        {0x02D6, (fl >> 16) & 0xFF},
        {0x02D8, lp & 0xFF},
        {0x02D9, (lp >> 8) & 0xFF},
        {0x02DC, 0},
        {0x02E2, static_cast<uint32_t>(t.vertical_margin)},
        {0x02E3, static_cast<uint32_t>(gsdly) & 0xFF},
        {0x0420, 82},
        {0x0421, 32},
        {0x0424, 82},
        {0x0425, 32},
        {0x0426, 131},
        {0x0440, 24},
        {0x0441, 0},
        {0x0442, 0},
        {0x0702, 9},
        {0x0714, 128},
        {0x0715, 0},
        {0x07C0, 15},
        {0x07C1, 0},
        {0x0B04, static_cast<uint32_t>(t.x)},
        {0x0404, 0},
        {0x0431, 0},
        {0x0432, 3},
        {0x0B20, 0},
        {0x0B21, 0},
        {0x0B28, 255},
        {0x0B2A, 128},
    };
}

} // namespace

// The constructor throws for any other depth; accepting a new one takes timing rows for both
// sensors and both lane counts as well as bit-mode columns.
bool imx426_bit_mode_supported(int bit_mode) { return bit_mode == 8 || bit_mode == 12; }

// A lane count other than 4 is taken as 8, and a negative gsdly_override selects the value of the
// timing table.
Imx426FamilyRegdata::Imx426FamilyRegdata(Imx426Sensor sensor, int bit_mode, int lanes, int gsdly_override)
    : bit_mode_(bit_mode), lanes_(lanes == 4 ? 4 : 8) {
    // Has to come before the lookup: an unsupported depth matches no timing row, and the pointer
    // used below would stay null.
    if (!imx426_bit_mode_supported(bit_mode))
        throw error::Parameter(std::string("IMX426_Regdata[1]: ") + sensor_name(sensor) + " bit mode " +
                               std::to_string(bit_mode) + " is not supported (no register table)");
    const Timing* timing = nullptr;
    for (const Timing& t : kTimings)
        if (t.sensor == sensor && t.bits == bit_mode_ && t.lanes == lanes_) timing = &t;
    line_period_ = timing->line_period;
    frame_length_ = timing->frame_length;
    vertical_margin_ = timing->vertical_margin;
    // Zero is a valid override. For an IMX426 at 8 bits, -1 gives the table's 40, while 0 gives 0.
    gsdly_ = gsdly_override >= 0 ? gsdly_override : timing->gsdly;
    x_ = timing->x;
    // Uses the delay after the override, not the one in the timing row.
    computed_list_ = computed(*timing, gsdly_);
    const int col = column(sensor, bit_mode_);
    // Rows are appended in table order, so the list keeps the ascending addresses. An absent row
    // is left out rather than written as 0: IMX421 at 12 bits gets no entry for 0x0444, for
    // example.
    for (const BitModeRow& row : kBitModeRows)
        if (row.value[col] != kAbsent)
            bit_mode_list_.emplace_back(row.address, static_cast<uint32_t>(row.value[col]));
}

// This list and the four below are the same for both sensors and all modes. The references point
// to constants of this file, not to members, so they do not depend on the object's lifetime.
const RegisterList& Imx426FamilyRegdata::setup_list() const { return kSetupList; }
const RegisterList& Imx426FamilyRegdata::further_list_1() const { return kFurtherList1; }
const RegisterList& Imx426FamilyRegdata::further_list_2() const { return kFurtherList2; }
const RegisterList& Imx426FamilyRegdata::exit_standby_list() const { return kExitStandbyList; }
const RegisterList& Imx426FamilyRegdata::enter_standby_list() const { return kEnterStandbyList; }

// The caller owns the result. Any sensor value other than IMX421 gives the IMX426 class.
std::unique_ptr<IMX426_Regdata_Iface> make_imx426_regdata(Imx426Sensor sensor, int bit_mode, int lanes,
                                                          int gsdly_override) {
    if (sensor == Imx426Sensor::IMX421) return std::make_unique<IMX421_Regdata>(bit_mode, lanes, gsdly_override);
    return std::make_unique<IMX426_Regdata>(bit_mode, lanes, gsdly_override);
}

} // namespace cam
