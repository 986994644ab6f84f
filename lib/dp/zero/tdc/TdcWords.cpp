/*
 * Keeps the late-word message out of line, away from decoding, and instantiates the word decoder
 * for both word widths and variants.
 */
#include "dp/zero/tdc/TdcWords.h"

#include "core/Log1.h"

namespace dp::zero {

void report_late_word(uint64_t word, unsigned word_bits, uint64_t time, uint64_t limit) {
    // The `*` takes an int, one hex digit per four bits: 32 / 4 = 8, or 16 for 64-bit words.
    log1().log_d1("late word after a start skipped: %0*llX, time %llu exceeds twice the start period (%llu)\n",
                  static_cast<int>(word_bits / 4), static_cast<unsigned long long>(word),
                  static_cast<unsigned long long>(time), static_cast<unsigned long long>(limit));
}

template class TdcWords<uint32_t, ZeroVariant::Zero>;
template class TdcWords<uint64_t, ZeroVariant::Zero>;
template class TdcWords<uint32_t, ZeroVariant::Two>;
template class TdcWords<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
