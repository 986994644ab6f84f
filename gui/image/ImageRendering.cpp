/*
 * Fills an RGB32 image from a rectangle of a data image: each output pixel gets a source position,
 * and the value found there becomes a grey word. render_view settles the output format, then picks
 * the pixel type and the nearest or bilinear renderer. Both renderers check their input, reduce
 * the image to a pointer and a size through source_of, and walk the output in chunks of columns
 * with one GreyMap per call. A bilinear view that covers 1.5 or more image pixels per output pixel
 * on either axis reads from a binned copy, which the caller's cache keeps between calls.
 */
#include "image/ImageRendering.h"

#include "image/DataOperations.h"
#include "image/PixelTypes.h"

#include <QtGlobal>

#include <algorithm>

// Keeps hi above lo for any finite x, because GreyMap divides by hi - lo: 5 gives 0 to 5, -3 gives
// -3 to 0, and 0 gets a tiny span instead of none.
GreyMapping::GreyMapping(double x, int interpolate_mode) : lo(0), hi(x), interpolate(interpolate_mode) {
    if (x == 0) {
        hi = 1e-10;
    } else if (x < 0) {
        lo = x;
        hi = 0;
    }
}

namespace {

// The mapping with its factor computed once per rendering; map() gives the
// same words as grey_to_rgb, which computes the factor the same way.
struct GreyMap {
    explicit GreyMap(const GreyMapping& grey) : lo(grey.lo), hi(grey.hi), factor(256.0 / (grey.hi - grey.lo)) {}

    // With lo 0 and hi 512 the factor is 0.5, so the value 300 gives level 150 (0x96) and the word
    // 0xFF969696.
    uint32_t map(double v) const {
        uint32_t word = 0;
        if (lo < v && v < hi) {
            const double g = (v - lo) * factor;
            // Only the low eight bits count; the test keeps the cast defined.
            const uint32_t level = (g >= 0 && g < 4294967296.0) ? uint32_t(g) & 0xFFu : 0u;
            // The multiplication copies the level into the red, green and blue bytes.
            word = 0xFF000000u | level * 0x010101u;
        }
        // Both subtractions count on unsigned wrap-around from 0: the first gives 0xFF000000, the
        // second 0xFFFFFFFF. NaN fails every comparison here and leaves the word at 0.
        if (v <= lo) word -= 0x01000000u;
        if (v >= hi) word -= 1u;
        return word;
    }

    double lo, hi, factor;
};

} // namespace

uint32_t grey_to_rgb(double v, const GreyMapping& grey) { return GreyMap(grey).map(v); }

namespace {

// The image's geometry as far as its bytes hold it: a view whose axes claim
// more rows than its buffer has is drawn with the rows it has.
struct Source {
    const void* pixels = nullptr;
    // Also the distance between rows in pixels, as rows are taken to be packed without padding.
    int width = 0;
    int height = 0;
};

// An image without data, pixel size, axes or width gives a Source with null pixels, which the
// renderers test for before drawing. A one-dimensional image counts as a single row.
Source source_of(const AbstractData& image) {
    Source s;
    const int bpp = image.bytes_per_pixel();
    if (!image.data() || bpp <= 0 || image.ndim() < 1 || image.xsize() <= 0) return s;
    const uint64_t width = uint64_t(image.xsize());
    const uint64_t rows = image.ndim() >= 2 ? uint64_t(std::max(image.ysize(), 0)) : 1;
    // Dividing the byte count avoids a product of the axes that could overflow, and it drops an
    // incomplete last row. With 2 bytes per pixel, a width of 100 and 6000 bytes, 30 rows are held
    // even if the axis says 50. The width test above keeps the divisor from being 0.
    const uint64_t held = image.byte_size() / uint64_t(bpp) / width;
    s.pixels = image.data();
    s.width = int(width);
    s.height = int(std::min(rows, held));
    return s;
}

// Truncation toward zero, defined for any double: positions between -1 and
// 0 fall on index 0; false when the index lies outside [0, size).
inline bool index_inside(double position, int size, int& index) {
    // The comparisons are negated so that NaN is rejected too, before the cast to int.
    if (!(position > -1.0) || !(position < double(size))) return false;
    index = int(position);
    // Matters when size is 0: a position of -0.5 passes the tests above and truncates to index 0,
    // which is still outside.
    return index < size;
}

// Output columns are handled in chunks whose source positions are worked out
// once and reused for every row, on the stack.
constexpr int column_chunk = 512;

template <typename T>
void nearest(QImage& out, const Source& src, const QRectF& view, const GreyMapping& grey) {
    const int W = out.width();
    const int H = out.height();
    const T* pixels = static_cast<const T*>(src.pixels);
    const GreyMap g(grey);
    const double left = view.left(), top = view.top(), vw = view.width(), vh = view.height();
    int column[column_chunk];
    for (int c0 = 0; c0 < W; c0 += column_chunk) {
        const int n = std::min(column_chunk, W - c0);
        for (int k = 0; k < n; ++k) {
            // A view starting at 10 and 100 wide on 50 output columns puts output column 3 at 10 +
            // 100 * 3 / 50 = 16. The mark -1 makes the row loop skip a column, so that output
            // pixel stays as it was.
            if (!index_inside(left + vw * (c0 + k) / W, src.width, column[k])) column[k] = -1;
        }
        for (int i = 0; i < H; ++i) {
            int sy = 0;
            if (!index_inside(top + vh * i / H, src.height, sy)) continue;
            // Widened to 64 bits before multiplying, as the pixel offset in a large image can
            // exceed an int.
            const T* row = pixels + uint64_t(sy) * uint64_t(src.width);
            // Treating the line as one uint32_t per pixel holds for the RGB32 format, which the
            // callers check first.
            uint32_t* line = reinterpret_cast<uint32_t*>(out.scanLine(i)) + c0;
            for (int k = 0; k < n; ++k) {
                if (column[k] >= 0) line[k] = g.map(double(row[column[k]]));
            }
        }
    }
}

// The four neighbours of one sample point, weighted; at the right and bottom
// edge missing neighbours repeat p00.
template <typename T>
inline double interpolate_at(const T* row, const T* next, int ix, bool right, bool below, double fx, double fy) {
    const double p00 = double(row[ix]);
    const double p10 = right ? double(row[ix + 1]) : p00;
    const double p01 = below ? double(next[ix]) : p00;
    // Without both neighbours the corner repeats p00, not p10 or p01.
    const double p11 = (right && below) ? double(next[ix + 1]) : p00;
    // Blends along x in both rows, then along y. Neighbours 10, 20 above and 30, 40 below with fx
    // 0.25 and fy 0.5 give 12.5 and 32.5, hence 22.5.
    return ((1 - fx) * p00 + fx * p10) * (1 - fy) + ((1 - fx) * p01 + fx * p11) * fy;
}

template <typename T>
inline void sample_point(const T* pixels, int width, int height, double x, double y, const GreyMap& grey,
                         uint32_t* out) {
    // Stricter than index_inside: a position between -1 and 0 is outside here, not on index 0. NaN
    // fails as well, and *out is then left alone.
    if (!(x >= 0 && y >= 0 && x < width && y < height)) return;
    const int ix = int(x);
    const int iy = int(y);
    const T* row = pixels + uint64_t(iy) * uint64_t(width);
    *out = grey.map(interpolate_at(row, row + width, ix, ix + 1 < width, iy + 1 < height, x - ix, y - iy));
}

// Walks the output like nearest, but keeps each column's fractional part as its weight beside the
// index, so that a row only has to work out its own fraction fy.
template <typename T>
void bilinear_direct(QImage& out, const Source& src, const QRectF& view, const GreyMapping& grey) {
    const int W = out.width();
    const int H = out.height();
    const T* pixels = static_cast<const T*>(src.pixels);
    const GreyMap g(grey);
    const double left = view.left(), top = view.top(), vw = view.width(), vh = view.height();
    int column[column_chunk];
    double weight[column_chunk];
    for (int c0 = 0; c0 < W; c0 += column_chunk) {
        const int n = std::min(column_chunk, W - c0);
        for (int k = 0; k < n; ++k) {
            const double x = left + vw * (c0 + k) / W;
            if (x >= 0 && x < src.width) {
                column[k] = int(x);
                weight[k] = x - column[k];
            } else {
                column[k] = -1;
            }
        }
        for (int j = 0; j < H; ++j) {
            const double y = top + vh * j / H;
            if (!(y >= 0 && y < src.height)) continue;
            const int iy = int(y);
            const double fy = y - iy;
            const bool below = iy + 1 < src.height;
            const T* row = pixels + uint64_t(iy) * uint64_t(src.width);
            // On the last row this points past the pixels; interpolate_at reads through it only
            // when below is true.
            const T* next = row + src.width;
            uint32_t* line = reinterpret_cast<uint32_t*>(out.scanLine(j)) + c0;
            for (int k = 0; k < n; ++k) {
                const int ix = column[k];
                if (ix < 0) continue;
                line[k] = g.map(interpolate_at(row, next, ix, ix + 1 < src.width, below, weight[k], fy));
            }
        }
    }
}

// Image pixels per output pixel as a whole number, at least 1.
int bin_factor(double view_extent, int out_extent) {
    const double f = std::max(view_extent / out_extent, 1.0);
    // The cap keeps the rounding within int. A ratio of 1.4 gives 1, which means no binning, and
    // 2.5 gives 3.
    return f < double(1 << 30) ? qRound(f) : (1 << 30);
}

} // namespace

// Builds a GreyMap, and so does its division, on every call; the renderers build one for the whole
// output instead.
template <typename T>
void sample_bilinear(const T* pixels, int width, int height, double x, double y, const GreyMapping& grey,
                     uint32_t* out) {
    sample_point(pixels, width, height, x, y, GreyMap(grey), out);
}

// The cache parameter is unused, since nearest reads the image itself at any zoom; it is there so
// that both renderers have the same signature.
template <typename T>
void render_nearest(QImage& out, const AbstractData& image, const QRectF& view, const GreyMapping& grey,
                    BinnedCopyCache&) {
    if (out.format() != QImage::Format_RGB32 || out.width() < 1 || out.height() < 1) return;
    // Guards the cast of the pixel data to T. Only the size is compared, so float data would pass
    // as uint32_t: the caller has to choose T by the pixel format, as render_view does.
    if (image.bytes_per_pixel() != int(sizeof(T))) return;
    const Source src = source_of(image);
    if (!src.pixels || src.height <= 0) return;
    nearest<T>(out, src, view, grey);
}

template <typename T>
void render_bilinear(QImage& out, const AbstractData& image, const QRectF& view, const GreyMapping& grey,
                     BinnedCopyCache& cache) {
    if (out.format() != QImage::Format_RGB32 || out.width() < 1 || out.height() < 1) return;
    if (image.bytes_per_pixel() != int(sizeof(T))) return;
    const int fx = bin_factor(view.width(), out.width());
    const int fy = bin_factor(view.height(), out.height());
    if (fx > 1 || fy > 1) {
        // Zoomed out: every output pixel reflects the whole block it covers,
        // read from a copy made once per image and factor pair.
        if (!cache.copy || cache.factor_x != fx || cache.factor_y != fy ||
            cache.copy->pixel_format() != image.pixel_format()) {
            // The cache is matched by factors and pixel format, not by image, so its owner must
            // clear it when the image changes. An empty result is not remembered as a failure: the
            // next call tries again.
            cache.copy = make_binned_copy(image, fx, fy);
            cache.factor_x = fx;
            cache.factor_y = fy;
        }
        if (!cache.copy) return;
        const Source src = source_of(*cache.copy);
        if (!src.pixels || src.height <= 0) return;
        // The copy has its own, smaller coordinates: with fx 4, a view from 40 and 800 wide
        // becomes one from 10 and 200 wide.
        const QRectF binned(view.left() / fx, view.top() / fy, view.width() / fx, view.height() / fy);
        bilinear_direct<T>(out, src, binned, grey);
        return;
    }
    const Source src = source_of(image);
    if (!src.pixels || src.height <= 0) return;
    bilinear_direct<T>(out, src, view, grey);
}

void render_view(QImage& out, const AbstractData& image, const QRectF& view, const GreyMapping& grey,
                 BinnedCopyCache& cache) {
    // A replaced output starts with undefined pixels, so a background painted beforehand survives
    // only in an image that is already RGB32.
    if (out.format() != QImage::Format_RGB32) out = QImage(out.width(), out.height(), QImage::Format_RGB32);
    if (out.width() < 1 || out.height() < 1) return;
    // Any other mode draws nothing and leaves the pixels alone.
    if (grey.interpolate != 0 && grey.interpolate != 1) return;
    // The lambda receives a tag whose type member is the pixel type, so one body serves all
    // formats.
    dispatch_pixel_format(image.pixel_format(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (grey.interpolate == 1) {
            render_bilinear<T>(out, image, view, grey, cache);
        } else {
            render_nearest<T>(out, image, view, grey, cache);
        }
    });
}

// The templates are defined in this source file and the header declares them extern, so a pixel
// type used elsewhere but absent from this list fails at link time.
#define ZK_RENDER_INSTANTIATE(T)                                                                      \
    template void render_nearest<T>(QImage&, const AbstractData&, const QRectF&, const GreyMapping&,  \
                                    BinnedCopyCache&);                                                \
    template void render_bilinear<T>(QImage&, const AbstractData&, const QRectF&, const GreyMapping&, \
                                     BinnedCopyCache&);                                               \
    template void sample_bilinear<T>(const T*, int, int, double, double, const GreyMapping&, uint32_t*);
ZK_RENDER_INSTANTIATE(uint8_t)
ZK_RENDER_INSTANTIATE(uint16_t)
ZK_RENDER_INSTANTIATE(uint32_t)
ZK_RENDER_INSTANTIATE(uint64_t)
ZK_RENDER_INSTANTIATE(float)
ZK_RENDER_INSTANTIATE(double)
#undef ZK_RENDER_INSTANTIATE
