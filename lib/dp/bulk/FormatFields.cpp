/*
 * Turns a record's total bits into an object that calls back length32 or length64, so callers pick
 * their word type.
 */
#include "dp/bulk/FormatFields.h"

#include "core/errors.h"

namespace dp::format {

std::unique_ptr<iBitLength> bit_length_of(const zk_tdc_format& f) {
    if (f.total_bits == 32) return std::make_unique<Length32>();
    if (f.total_bits == 64) return std::make_unique<Length64>();
    throw error::NotImplemented("iFormatAcceptor[190]: requested total bit length is not supported");
}

} // namespace dp::format
