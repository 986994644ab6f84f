#include "dp/transform/Dither.h"

#include <array>

namespace {

// Each step is a fixed linear map of the state's 32 bits, so `kStrandLength`
// steps are one too: the result for each byte of the state, tabled.
struct JumpTable {
    std::array<std::array<uint32_t, 256>, 4> bytes{};
};

constexpr JumpTable make_jump_table() {
    uint32_t column[32] = {};
    for (unsigned bit = 0; bit < 32; ++bit) {
        uint32_t v = uint32_t{1} << bit;
        for (unsigned k = 0; k < DitherStream::kStrandLength; ++k) v = Xorshift32::step(v);
        column[bit] = v;
    }
    JumpTable table;
    for (unsigned b = 0; b < 4; ++b) {
        for (unsigned value = 0; value < 256; ++value) {
            uint32_t r = 0;
            for (unsigned bit = 0; bit < 8; ++bit)
                if ((value >> bit) & 1u) r ^= column[8 * b + bit];
            table.bytes[b][value] = r;
        }
    }
    return table;
}

constexpr JumpTable kJump = make_jump_table();

} // namespace

uint32_t DitherStream::jump(uint32_t state) {
    return kJump.bytes[0][state & 0xFF] ^ kJump.bytes[1][(state >> 8) & 0xFF] ^ kJump.bytes[2][(state >> 16) & 0xFF] ^
           kJump.bytes[3][state >> 24];
}

void DitherStream::refill() {
    uint32_t strand[kStrands];
    strand[0] = state_;
    for (unsigned s = 1; s < kStrands; ++s) strand[s] = jump(strand[s - 1]);
    for (unsigned k = 0; k < kStrandLength; ++k) {
        for (unsigned s = 0; s < kStrands; ++s) {
            strand[s] = Xorshift32::step(strand[s]);
            draws_[s * kStrandLength + k] = strand[s];
        }
    }
    state_ = strand[kStrands - 1];
    at_ = 0;
}
