#include "udps/cal/Xorshift32.h"

std::atomic<uint32_t> Xorshift32::state_{Xorshift32::kSeed};
