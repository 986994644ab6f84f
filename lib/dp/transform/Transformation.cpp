#include "dp/transform/Transformation.h"

#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZK_STRETCH_AVX2 1
#endif

#include "dp/transform/Dither.h"
#include "dp/transform/TransformSteps.h"

namespace dp {

using namespace transform_steps;

Transformation::Transformation(int device_type, bool dld_stream)
    : device_type_(device_type), dld_stream_(dld_stream) {
    load_device_correction_grid(kCorrectionGridFile, grid_);
}

inline void Transformation::transform(const dp::DelayLineSettings& p, int& x, int& y, double dither_x,
                                      double dither_y, bool second_layer) {
    const vocabulary::DldTransformParams& t = p.transform;
    const double xd = x + dither_x;
    const double yd = y + dither_y;

    double X;
    double Y;
    if (t.r_strength != 0) {
        radial_correction(t, p.geometry, xd, yd, X, Y);
    } else {
        X = xd * t.stretch_x;
        Y = yd * t.stretch_y;
    }
    rotate(t.rotation_phi, X, Y);

    if (t.r_cut > 0.0 && t.r_cut < kRadialCutOff) {
        double u;
        double v;
        if (second_layer) {
            u = X * t.stretch_boost * t.stretch_boost_asy;
            v = Y * t.stretch_boost;
        } else {
            u = X + p.positions.x_shift_offset;
            v = Y + p.positions.y_shift_offset;
        }
        if (radius(t, p.geometry, u, v) * 1000.0 > t.r_cut) {
            x = y = dp::kCutAway;
            return;
        }
    }

    add_grid_correction(grid_, p, device_type_, dld_stream_, X, Y);
    x = floor_to_int(X);
    y = floor_to_int(Y);
}

namespace {

#if defined(__SSE2__)
// floor_to_int on two doubles: held to the int range (NaN to its low end:
// maxpd gives its second operand when one is NaN), truncated, and one step
// down where that went up.
inline __m128i floor_to_int2(__m128d v) {
    const __m128d low = _mm_set1_pd(static_cast<double>(INT_MIN));
    const __m128d high = _mm_set1_pd(static_cast<double>(INT_MAX));
    v = _mm_min_pd(_mm_max_pd(v, low), high);
    const __m128i t = _mm_cvttpd_epi32(v);
    const __m128d up = _mm_cmpgt_pd(_mm_cvtepi32_pd(t), v);
    // The two 64-bit masks as two 32-bit ones, low half.
    const __m128i step = _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0));
    return _mm_add_epi32(t, step);
}

// The stretch of two positions, with their dither in x, y order: the same
// arithmetic as one at a time, two lanes wide.
inline void stretch_two(int* x, int* y, const double* dither, double stretch_x, double stretch_y) {
    const __m128d xv = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)));
    const __m128d yv = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)));
    const __m128d first = _mm_loadu_pd(dither);      // dither x, y of the first position
    const __m128d second = _mm_loadu_pd(dither + 2); // and of the second
    const __m128d dx = _mm_unpacklo_pd(first, second);
    const __m128d dy = _mm_unpackhi_pd(first, second);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(x),
                     floor_to_int2(_mm_mul_pd(_mm_add_pd(xv, dx), _mm_set1_pd(stretch_x))));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y),
                     floor_to_int2(_mm_mul_pd(_mm_add_pd(yv, dy), _mm_set1_pd(stretch_y))));
}
#endif

#if defined(ZK_STRETCH_AVX2)
// The stretch of four positions at a time on processors with AVX2, from the
// raw draws (x, y of each position in turn): the same arithmetic as
// transform() and floor_to_int, four lanes wide. A draw's value is its top
// bits times 2^-15, as exact as DitherStream::value's division.
__attribute__((target("avx2"))) inline __m128i floor_to_int4(__m256d v) {
    const __m256d low = _mm256_set1_pd(static_cast<double>(INT_MIN));
    const __m256d high = _mm256_set1_pd(static_cast<double>(INT_MAX));
    // maxpd gives its second operand when one is NaN: NaN to the low end.
    v = _mm256_min_pd(_mm256_max_pd(v, low), high);
    const __m128i t = _mm256_cvttpd_epi32(v);
    const __m256d up = _mm256_cmp_pd(_mm256_cvtepi32_pd(t), v, _CMP_GT_OQ);
    // The four 64-bit masks as four 32-bit ones.
    const __m256i step =
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(up), _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0));
    return _mm_add_epi32(t, _mm256_castsi256_si128(step));
}

// Kept out of line: its caller is not compiled for AVX2.
__attribute__((target("avx2"), noinline)) size_t stretch_fours(int* x, int* y, const uint32_t* draws, size_t count,
                                                               double stretch_x, double stretch_y) {
    const __m256d scale = _mm256_set1_pd(1.0 / 32768.0);
    const __m256d sx = _mm256_set1_pd(stretch_x);
    const __m256d sy = _mm256_set1_pd(stretch_y);
    // x draws to the low half, y draws to the high half.
    const __m256i apart = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(draws + 2 * k));
        const __m256i bits = _mm256_permutevar8x32_epi32(_mm256_srli_epi32(raw, DitherStream::kValueShift), apart);
        const __m256d dx = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(bits)), scale);
        const __m256d dy = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(bits, 1)), scale);
        const __m256d xv = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)));
        const __m256d yv = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(x + k), floor_to_int4(_mm256_mul_pd(_mm256_add_pd(xv, dx), sx)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + k), floor_to_int4(_mm256_mul_pd(_mm256_add_pd(yv, dy), sy)));
    }
    return k;
}

bool stretches_by_four() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const bool kStretchesByFour = stretches_by_four();
#endif

// Only a stretch, of one on both axes: floor(x + dither) is x for every
// dither in [0, 1) and every int x (x + dither is exact in a double), so
// the positions stay as they are and only the draws are passed over.
bool keeps_positions(const vocabulary::DldTransformParams& t, bool stretch_only) {
    return stretch_only && t.stretch_x == 1.0 && t.stretch_y == 1.0;
}

} // namespace

bool Transformation::stretch_only(const vocabulary::DldTransformParams& t) const {
    return t.r_strength == 0 && t.rotation_phi == 0.0 && !(t.r_cut > 0.0 && t.r_cut < kRadialCutOff) &&
           !grid_.loaded();
}

void Transformation::apply(const dp::DelayLineSettings& p, int& x, int& y, bool second_layer, int) {
    if (keeps_positions(p.transform, stretch_only(p.transform))) {
        thread_dither().skip(2);
        return;
    }
    const double dither_x = position_dither();
    const double dither_y = position_dither();
    transform(p, x, y, dither_x, dither_y, second_layer);
}

[[gnu::flatten]] void Transformation::apply_run(const dp::DelayLineSettings& p, int* x, int* y, size_t count,
                                                bool second_layer, int) {
    // The dither of a chunk is drawn at once, in the order one call per
    // position draws it: x, then y.
    constexpr size_t kChunk = 64;
    double dither[2 * kChunk];
    DitherStream& stream = thread_dither();
    const vocabulary::DldTransformParams& t = p.transform;
    // The stretch alone: the same arithmetic as transform(), without its
    // tests per position.
    const bool stretch_only = this->stretch_only(t);
    if (keeps_positions(t, stretch_only)) {
        stream.skip(2 * count);
        return;
    }
    const double stretch_x = t.stretch_x;
    const double stretch_y = t.stretch_y;
#if defined(ZK_STRETCH_AVX2)
    if (stretch_only && kStretchesByFour) {
        uint32_t draws[2 * kChunk];
        for (size_t start = 0; start < count; start += kChunk) {
            const size_t n = count - start < kChunk ? count - start : kChunk;
            stream.take_draws(draws, 2 * n);
            int* const xs = x + start;
            int* const ys = y + start;
            for (size_t k = stretch_fours(xs, ys, draws, n, stretch_x, stretch_y); k < n; ++k) {
                xs[k] = floor_to_int((xs[k] + DitherStream::value(draws[2 * k])) * stretch_x);
                ys[k] = floor_to_int((ys[k] + DitherStream::value(draws[2 * k + 1])) * stretch_y);
            }
        }
        return;
    }
#endif
    for (size_t start = 0; start < count; start += kChunk) {
        const size_t n = count - start < kChunk ? count - start : kChunk;
        stream.take(dither, 2 * n);
        int* const xs = x + start;
        int* const ys = y + start;
        if (stretch_only) {
            size_t k = 0;
#if defined(__SSE2__)
            for (; k + 2 <= n; k += 2) stretch_two(xs + k, ys + k, dither + 2 * k, stretch_x, stretch_y);
#endif
            for (; k < n; ++k) {
                xs[k] = floor_to_int((xs[k] + dither[2 * k]) * stretch_x);
                ys[k] = floor_to_int((ys[k] + dither[2 * k + 1]) * stretch_y);
            }
        } else {
            for (size_t k = 0; k < n; ++k) transform(p, xs[k], ys[k], dither[2 * k], dither[2 * k + 1], second_layer);
        }
    }
}

} // namespace dp
