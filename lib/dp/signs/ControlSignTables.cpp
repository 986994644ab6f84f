/*
 * Builds the table that maps a 4-bit sign code to its handler, in two steps: codes to names, then
 * names to handlers. The names come from the capability set or, failing that, from one of three
 * fixed columns plus a separate choice for code 15. The names are temporary; only the handlers
 * made from them are returned.
 */
#include "dp/signs/ControlSignTables.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "dp/InitError.h"
#include "dp/signs/ControlSignAcceptors.h"
#include "vocabulary/words/ControlSignNames.h"
#include "vocabulary/words/DetectorKinds.h"
#include "vocabulary/contracts/iFpgaCapabilities.h"

namespace dp {

namespace {

namespace names = vocabulary::ControlSignNames;

using NameMaker = std::unique_ptr<names::iName> (*)();
// Codes 0 to 14 of a column; code 15 depends on the new-signs setting.
using Column = std::array<NameMaker, 15>;

// The columns are constexpr and cannot hold owning pointers to heap objects, so they hold the
// addresses of these functions; each table build then creates its own names.
template <class Name>
std::unique_ptr<names::iName> name() {
    return std::make_unique<Name>();
}

// The position in the list is the code, so the order must not change. A list that is too short
// would still compile and leave null pointers at its end, which fill_column would call.
constexpr Column kDefaultColumn{
    name<names::EndOfMeasure>,           // 0
    name<names::MasterRst>,              // 1
    name<names::SubDeviceNumberFollow>,  // 2
    name<names::DummyNop>,               // 3
    name<names::SignCounterRisingEdge>,  // 4
    name<names::SignCounterFallingEdge>, // 5
    name<names::NoAction>,               // 6
    name<names::NoAction>,               // 7
    name<names::NoAction>,               // 8
    name<names::NoAction>,               // 9
    name<names::MillisecondTick>,        // 10
    name<names::StatBegin>,              // 11
    name<names::StartMeasure>,           // 12
    name<names::RamBegin>,               // 13
    name<names::Nop>,                    // 14
};

// Camera firmware sends no subdevice numbers and no RAM blocks; codes 6 to 9
// mark frames and lines.
constexpr Column kSrmColumn{
    name<names::EndOfMeasure>,           // 0
    name<names::MasterRst>,              // 1
    name<names::Nop>,                    // 2
    name<names::DummyNop>,               // 3
    name<names::SignCounterRisingEdge>,  // 4
    name<names::SignCounterFallingEdge>, // 5
    name<names::FrameStart>,             // 6
    name<names::FrameEnd>,               // 7
    name<names::LineStart>,              // 8
    name<names::LineEnd>,                // 9
    name<names::MillisecondTick>,        // 10
    name<names::StatBegin>,              // 11
    name<names::StartMeasure>,           // 12
    name<names::Nop>,                    // 13
    name<names::Nop>,                    // 14
};

// Codes 6 to 9 are the scan marks of FLIM firmware, each followed by a
// timing word.
constexpr Column kFlimColumn{
    name<names::EndOfMeasure>,             // 0
    name<names::Nop>,                      // 1
    name<names::Nop>,                      // 2
    name<names::flim::PixelTimerOverflow>, // 3
    name<names::Nop>,                      // 4
    name<names::Nop>,                      // 5
    name<names::flim::LineEndWithMSB>,     // 6
    name<names::flim::LineEndWithLSB>,     // 7
    name<names::flim::PixelBeginWithLSB>,  // 8
    name<names::flim::PixelBeginWithMSB>,  // 9
    name<names::Nop>,                      // 10
    name<names::StatBegin>,                // 11
    name<names::StartMeasure>,             // 12
    name<names::Nop>,                      // 13
    name<names::Nop>,                      // 14
};

// Sets slots 0 to 14 only; the caller has to set slot 15 itself.
void fill_column(vocabulary::ControlSignNameSlots& slots, const Column& column) {
    for (size_t code = 0; code < column.size(); ++code) slots[code] = column[code]();
}

vocabulary::ControlSignNameSlots names_of_device_mode(int device_type, bool new_signs) {
    vocabulary::ControlSignNameSlots slots;
    if (device_type == vocabulary::kDevTypeFLIM) {
        // FLIM firmware never ends a measurement with code 15.
        fill_column(slots, kFlimColumn);
        slots[15] = name<names::Nop>();
        return slots;
    }
    fill_column(slots, device_type == vocabulary::kDevTypeSRM ? kSrmColumn : kDefaultColumn);
    // Example: the word 0xFFFFFFFF has code 15 in its low four bits. It ends a measurement without
    // new signs and is a Nop with them.
    slots[15] = new_signs ? name<names::Nop>() : name<names::EndOfMeasure>();
    return slots;
}

} // namespace

ControlSignTable build_control_sign_table(int device_type, bool new_signs,
                                          const vocabulary::iCapabilities* capabilities) {
    vocabulary::ControlSignNameSlots slots;
    // When the set reports no table, all slots are replaced, including any it had already filled.
    // When it reports one, device type and new signs have no influence.
    if (!capabilities || !capabilities->fill_control_signs(slots))
        slots = names_of_device_mode(device_type, new_signs);
    ControlSignTable table;
    for (size_t code = 0; code < slots.size(); ++code) {
        // Checked before the name is dereferenced below. The device-mode tables fill all 16 slots,
        // so this can only fail for a capability set's own table.
        if (!slots[code]) throw InitError("control sign " + std::to_string(code) + " has no name");
        table[code] = make_control_sign_acceptor(*slots[code]);
    }
    return table;
}

} // namespace dp
