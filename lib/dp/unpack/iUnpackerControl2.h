#pragma once

#include <cstdint>

namespace dp {

// The steps of reassembling 32-bit words from a stream of 16-bit units: each
// names the unit pattern seen so far (and keeps its units), or hands a
// finished word on.
class iUnpackerControl2 {
public:
    virtual ~iUnpackerControl2() = default;
    // Nothing pending; the next unit starts a word.
    virtual void begin() = 0;
    // The low unit of an ordinary word.
    virtual void data_first(uint16_t unit) = 0;
    // A 0xFFFF unit: a framed sign may follow.
    virtual void ff1() = 0;
    // 0xFFFF, then the sign unit `unit`.
    virtual void fx1(uint16_t unit) = 0;
    // 0xFFFF, the sign unit `unit`, 0xFFFF.
    virtual void ff2(uint16_t unit) = 0;
    // 0xFFFF, `first`, 0xFFFF, `second`: one more 0xFFFF completes the frame.
    virtual void fx2(uint16_t second, uint16_t first) = 0;
    // A whole word for the word unpacker.
    virtual void push(uint32_t word) = 0;
};

} // namespace dp
