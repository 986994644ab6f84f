/*
 * Instantiates the delay-line word decoder for both word widths and both loop variants.
 */
#include "dp/zero/dld/DldWords.h"

namespace dp::zero {

template class DldWords<uint32_t, ZeroVariant::Zero>;
template class DldWords<uint64_t, ZeroVariant::Zero>;
template class DldWords<uint32_t, ZeroVariant::Two>;
template class DldWords<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
