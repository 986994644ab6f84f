#pragma once
// Turns the visible part of an image into the grey pixels of a back buffer.
// Only output pixels are computed, so the cost follows the widget's size.

#include "image/Data.h"

#include <QImage>
#include <QRectF>

#include <cstdint>

struct GreyMapping {
    // Made from one value x: lo = 0 and hi = x; x = 0 gives hi = 1e-10 and a
    // negative x gives lo = x and hi = 0.
    explicit GreyMapping(double x = 1, int interpolate_mode = 1);

    double lo;       // at or below: black
    double hi;       // at or above: white
    int interpolate; // 1 bilinear, 0 nearest pixel
};

// The down-sampled copy that zoomed-out bilinear views render from.
struct BinnedCopyCache {
    pData copy; // empty when there is none
    int factor_x = 0;
    int factor_y = 0;

    void clear() {
        copy.reset();
        factor_x = factor_y = 0;
    }
};

// Renders view (in image pixels) of image onto the whole output image; the
// output is replaced by an RGB32 image of the same size when its format is
// another. Pixels whose sample point lies outside the image keep what the
// output held.
void render_view(QImage& out, const AbstractData& image, const QRectF& view, const GreyMapping& grey,
                 BinnedCopyCache& cache);

// Opaque grey for lo < v < hi, opaque black at or below lo, white at or
// above hi, and 0 (black) for NaN.
uint32_t grey_to_rgb(double value, const GreyMapping& grey);

// One instance per pixel type: uint8_t, uint16_t, uint32_t, uint64_t, float,
// double. The output must be an RGB32 image.
template <typename T>
void render_nearest(QImage& out, const AbstractData& image, const QRectF& view, const GreyMapping& grey,
                    BinnedCopyCache& cache);
template <typename T>
void render_bilinear(QImage& out, const AbstractData& image, const QRectF& view, const GreyMapping& grey,
                     BinnedCopyCache& cache);

// Writes the interpolated grey of (x, y) to *out; nothing outside the image.
template <typename T>
void sample_bilinear(const T* pixels, int width, int height, double x, double y, const GreyMapping& grey,
                     uint32_t* out);

#define ZK_RENDER_EXTERN(T)                                                                                  \
    extern template void render_nearest<T>(QImage&, const AbstractData&, const QRectF&, const GreyMapping&,  \
                                           BinnedCopyCache&);                                                \
    extern template void render_bilinear<T>(QImage&, const AbstractData&, const QRectF&, const GreyMapping&, \
                                            BinnedCopyCache&);                                               \
    extern template void sample_bilinear<T>(const T*, int, int, double, double, const GreyMapping&, uint32_t*);
ZK_RENDER_EXTERN(uint8_t)
ZK_RENDER_EXTERN(uint16_t)
ZK_RENDER_EXTERN(uint32_t)
ZK_RENDER_EXTERN(uint64_t)
ZK_RENDER_EXTERN(float)
ZK_RENDER_EXTERN(double)
#undef ZK_RENDER_EXTERN
