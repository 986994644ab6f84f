#pragma once

#include <cstdint>
#include <cstring>

// The empty sign (control sign code 14) the simulated device delivers while
// no measurement runs; the data processing ignores it.
namespace CGPX_Dummy_ {

class iEmptySignGenerator {
public:
    virtual ~iEmptySignGenerator() = default;
    // Writes one empty sign; returns its size in bytes.
    virtual int write(void* buffer) = 0;
    // Whether a buffer of `size` bytes holds one.
    virtual bool fits(int size) const = 0;
};

template <typename Word>
class EmptySignGenerator : public iEmptySignGenerator {
public:
    static constexpr Word kSign = static_cast<Word>(~Word{0} - 1); // ...FFFE

    int write(void* buffer) override {
        std::memcpy(buffer, &kSign, sizeof kSign);
        return static_cast<int>(sizeof kSign);
    }
    bool fits(int size) const override { return size >= static_cast<int>(sizeof(Word)); }
};

using EmptySignGenerator32 = EmptySignGenerator<uint32_t>;
using EmptySignGenerator64 = EmptySignGenerator<uint64_t>;

} // namespace CGPX_Dummy_
