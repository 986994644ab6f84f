/*
 * Instantiates the event output for each word width and variant; the bodies stay inlinable in the
 * header.
 */
#include "dp/zero/events/EventEmission.h"

namespace dp::zero {

template class EventEmission<uint32_t, ZeroVariant::Zero>;
template class EventEmission<uint64_t, ZeroVariant::Zero>;
template class EventEmission<uint32_t, ZeroVariant::Two>;
template class EventEmission<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
