#pragma once

#include "zkTDC1.h"

namespace device {

// Hardware binning factors as bit shifts (log2 of each factor). False when a
// factor is not a power of two (0 included); `shifts` is then left alone.
bool binning_to_shift(const zk3du_t& binning, zk3du_t& shifts);

} // namespace device
