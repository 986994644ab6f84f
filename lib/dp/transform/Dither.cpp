#include "dp/transform/Dither.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace dp {

#endif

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
        for (unsigned k = 0; k < DitherStream::kStrandLength; ++k) v = udps::Xorshift32::step(v);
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

// The generator visits every non-zero state once in a period.
constexpr uint64_t kPeriod = 0xFFFFFFFFu;

// 2^k steps of the generator for every k below 32, each as the images of
// the state's 32 bits: moving on by any count is at most 32 such maps.
struct PowerSteps {
    uint32_t columns[32][32] = {};
};

constexpr uint32_t apply(const uint32_t (&columns)[32], uint32_t state) {
    uint32_t r = 0;
    for (unsigned bit = 0; bit < 32; ++bit)
        if ((state >> bit) & 1u) r ^= columns[bit];
    return r;
}

constexpr PowerSteps make_power_steps() {
    PowerSteps powers;
    for (unsigned bit = 0; bit < 32; ++bit) powers.columns[0][bit] = udps::Xorshift32::step(uint32_t{1} << bit);
    for (unsigned k = 1; k < 32; ++k)
        for (unsigned bit = 0; bit < 32; ++bit)
            powers.columns[k][bit] = apply(powers.columns[k - 1], apply(powers.columns[k - 1], uint32_t{1} << bit));
    return powers;
}

constexpr PowerSteps kPowers = make_power_steps();

// Below this many batches the strand jumps are the cheaper way.
constexpr uint64_t kFewBatches = 32;

} // namespace

uint32_t DitherStream::advance(uint32_t state, uint64_t steps) {
    steps %= kPeriod;
    for (unsigned k = 0; steps != 0; ++k, steps >>= 1)
        if (steps & 1u) state = apply(kPowers.columns[k], state);
    return state;
}

uint32_t DitherStream::jump(uint32_t state) {
    return kJump.bytes[0][state & 0xFF] ^ kJump.bytes[1][(state >> 8) & 0xFF] ^ kJump.bytes[2][(state >> 16) & 0xFF] ^
           kJump.bytes[3][state >> 24];
}

void DitherStream::skip(size_t count) {
    const size_t here = count < kBatch - at_ ? count : kBatch - at_;
    at_ += static_cast<unsigned>(here);
    // Past the batch: whole batches move the state on without making their
    // draws, and the rest is owed to the batch made next.
    count = count - here + owed_;
    skipped_batches_ = (skipped_batches_ + (count / kBatch) % kPeriod) % kPeriod;
    owed_ = static_cast<unsigned>(count % kBatch);
}

void DitherStream::refill() {
    if (skipped_batches_ < kFewBatches) {
        for (; skipped_batches_ != 0; --skipped_batches_)
            for (unsigned s = 0; s < kStrands; ++s) state_ = jump(state_);
    } else {
        state_ = advance(state_, skipped_batches_ * kBatch);
        skipped_batches_ = 0;
    }
    uint32_t strand[kStrands];
    strand[0] = state_;
    for (unsigned s = 1; s < kStrands; ++s) strand[s] = jump(strand[s - 1]);
#if defined(__SSE2__)
    // Four strands to a vector, both vectors stepping together; every four
    // steps are turned from one vector per step into one run of four per
    // strand.
    static_assert(kStrands == 8 && kStrandLength % 4 == 0, "two vectors, whole groups of four steps");
    __m128i v[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(strand)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(strand + 4))};
    for (unsigned k = 0; k < kStrandLength; k += 4) {
        __m128i step[2][4];
        for (unsigned n = 0; n < 4; ++n) {
            for (unsigned h = 0; h < 2; ++h) {
                v[h] = _mm_xor_si128(v[h], _mm_slli_epi32(v[h], 13));
                v[h] = _mm_xor_si128(v[h], _mm_srli_epi32(v[h], 17));
                v[h] = _mm_xor_si128(v[h], _mm_slli_epi32(v[h], 5));
                step[h][n] = v[h];
            }
        }
        for (unsigned h = 0; h < 2; ++h) {
            const __m128i a = _mm_unpacklo_epi32(step[h][0], step[h][1]);
            const __m128i b = _mm_unpacklo_epi32(step[h][2], step[h][3]);
            const __m128i c = _mm_unpackhi_epi32(step[h][0], step[h][1]);
            const __m128i d = _mm_unpackhi_epi32(step[h][2], step[h][3]);
            const __m128i rows[4] = {_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b), _mm_unpacklo_epi64(c, d),
                                     _mm_unpackhi_epi64(c, d)};
            for (unsigned s = 0; s < 4; ++s)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(draws_ + (4 * h + s) * kStrandLength + k), rows[s]);
        }
    }
#else
    for (unsigned k = 0; k < kStrandLength; ++k) {
        for (unsigned s = 0; s < kStrands; ++s) {
            strand[s] = udps::Xorshift32::step(strand[s]);
            draws_[s * kStrandLength + k] = strand[s];
        }
    }
#endif
    state_ = draws_[kBatch - 1];
    at_ = owed_;
    owed_ = 0;
}

} // namespace dp
