#pragma once

#include "dp/signs/iControlSignAcceptor.h"
#include "vocabulary/contracts/iFpgaCapabilities.h"

namespace dp {

// The handlers of the 16 control-sign codes for a device: the capability set's
// own table when it has one, otherwise the table of the device mode (FLIM,
// SRM, or the default for every other type). With new signs only code 0 ends
// a measurement; without, code 15 does too (never on FLIM devices).
// `capabilities` may be null: no table of its own. A capability set that
// leaves a code unnamed fails with dp::InitError.
ControlSignTable build_control_sign_table(int device_type, bool new_signs,
                                          const vocabulary::iCapabilities* capabilities);

} // namespace dp
