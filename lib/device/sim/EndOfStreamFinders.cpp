#include "device/sim/EndOfStreamFinders.h"

namespace CGPX_Dummy_ {

bool EndOfStreamFinder32::must_see(uint32_t value, size_t) const {
    return value == sign32::kSubDeviceNumberFollow || value == sign32::kStartMeasure ||
           value == sign32::kEndOfMeasure || value == sign32::kEndOfMeasureOld;
}

bool EndOfStreamFinder64::must_see(uint32_t value, size_t position) const {
    // The low half of a word that may be a sign the finder acts on; its high
    // half is then wanted anyway.
    if (position % 2 != 0) return false;
    return value == sign32::kSubDeviceNumberFollow || value == sign32::kStartMeasure ||
           value == sign32::kEndOfMeasure || value == sign32::kEndOfMeasureOld;
}

} // namespace CGPX_Dummy_
