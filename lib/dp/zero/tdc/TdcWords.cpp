#include "dp/zero/tdc/TdcWords.h"

namespace dp::zero {

template class TdcWords<uint32_t, ZeroVariant::Zero>;
template class TdcWords<uint64_t, ZeroVariant::Zero>;
template class TdcWords<uint32_t, ZeroVariant::Two>;
template class TdcWords<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
