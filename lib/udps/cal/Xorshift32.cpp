/*
 * Defines the single generator state that every draw advances, starting at kSeed.
 */
#include "udps/cal/Xorshift32.h"

namespace udps {

std::atomic<uint32_t> Xorshift32::state_{Xorshift32::kSeed};

} // namespace udps
