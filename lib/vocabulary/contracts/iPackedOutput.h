#pragma once

#include <cstdint>

namespace vocabulary {

// Where packed stream words go (the bulk file): one word at a time, in the
// width of the device's stream.
class iPackedOutput {
public:
    virtual ~iPackedOutput() = default;
    virtual void write32(std::uint32_t word) = 0;
    virtual void write64(std::uint64_t word) = 0;
};

} // namespace vocabulary
