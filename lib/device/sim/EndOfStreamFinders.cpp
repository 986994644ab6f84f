#include "device/sim/EndOfStreamFinders.h"

namespace CGPX_Dummy_ {

bool EndOfStreamFinder32::must_see(uint32_t value, const uint32_t*) const {
    return value == sign32::kSubDeviceNumberFollow || value == sign32::kStartMeasure ||
           value == sign32::kEndOfMeasure || value == sign32::kEndOfMeasureOld;
}

bool EndOfStreamFinder64::must_see(uint32_t value, const uint32_t* previous) const {
    if (value == sign32::kSubDeviceNumberFollow) return true;
    if (value != sign32::kEndOfMeasureOld) return false;
    return previous == nullptr || *previous == sign32::kStartMeasure || *previous == sign32::kEndOfMeasure;
}

} // namespace CGPX_Dummy_
