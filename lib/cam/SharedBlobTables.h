#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cam/BlobTable.h"

namespace cam {

// A blob function's amplitudes (out[1]) and third values (out[2]) for every
// blob code: 256 MiB, the same for every upscaling factor.
struct BlobValues {
    std::vector<double> amplitude;
    std::vector<double> third;
    // Keeps the function's code loaded while the values live.
    std::shared_ptr<const void> source;
};

// A blob function's shifts (out[0] x factor, rounded, cut to 8 bits) for
// every blob code and one upscaling factor: 16 MiB.
struct BlobShifts {
    std::vector<int8_t> shift;
    std::shared_ptr<const void> source;
};

struct BlobTableSet {
    std::shared_ptr<const BlobValues> values;
    std::shared_ptr<const BlobShifts> shifts;
};

// The tables of `function` for `factor`. Tables are immutable and shared by
// everyone in the process who asks for the same function (and factor) while
// anyone still holds them; what nobody holds is built again on demand, in one
// pass over all codes. `source` is kept by the tables so that the function
// stays loaded, and its address names this one function, while they live.
BlobTableSet shared_blob_tables(BlobFn function, const std::shared_ptr<const void>& source, int factor);

} // namespace cam
