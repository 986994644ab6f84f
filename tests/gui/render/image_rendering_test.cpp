// Grey rendering of images into a back buffer: the mapping, both modes, the
// zoomed-out binned copy, and the pixels that keep the background.

#include "image/ImageRendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// No grey has this colour, because its three colour bytes differ. Canvases are filled with it
// before render_view runs, so a pixel that still holds it afterwards was not drawn, which a black
// fill could not show.
constexpr uint32_t background = 0xFF123456u;

// The copy length comes from the Data object and not from the vector, so pixels must hold at least
// width * height values. T must be the element type that pixel_format stands for; nothing here
// checks that the two agree.
template <typename T>
pData image_of(int pixel_format, int width, int height, const std::vector<T>& pixels) {
    pData data = Data::create(uint64_t(width) * uint64_t(height) * sizeof(T), pixel_format);
    data->set2d(uint64_t(width), uint64_t(height));
    std::memcpy(data->data(), pixels.data(), data->byte_size());
    return data;
}

// QImage leaves new pixels uninitialised, so the fill is what makes undrawn pixels comparable.
QImage canvas(int width, int height) {
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(background);
    return out;
}

// Reads the stored word because QImage::pixel() forces the alpha byte of an RGB32 image to 0xFF.
// With it, the 0 written for NaN could not be told from opaque black, 0xFF000000.
uint32_t word(const QImage& out, int x, int y) { return reinterpret_cast<const uint32_t*>(out.constScanLine(y))[x]; }

// Goes row by row from the top, so the expected lists in the tests read like the picture. Going
// through word() also leaves out any padding at the end of a scan line.
std::vector<uint32_t> words(const QImage& out) {
    std::vector<uint32_t> all;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) all.push_back(word(out, x, y));
    return all;
}

// The multiplication copies g into all three colour bytes: grey(128) is 0xFF808080. g must be at
// most 255, or it carries into the next byte.
constexpr uint32_t grey(uint32_t g) { return 0xFF000000u | g * 0x010101u; }

// The constructor derives lo and hi from its first argument; both are overwritten here, so the 1
// has no effect on the result.
GreyMapping mapping(double lo, double hi, int interpolate) {
    GreyMapping m(1, interpolate);
    m.lo = lo;
    m.hi = hi;
    return m;
}

TEST(GreyToRgb, MapsTheRangeOntoOpaqueGreys) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows fit 256 equal steps, cut down to a whole number and held within 0 to 255. For
    // 100..200, the value 150 gives 0.5 * 256 = 128; 255.9 of 0..256 gives 255, and so does hi
    // itself. NaN is the exception: it gives the word 0, whose alpha is 0 too.
    const struct {
        double lo, hi, value;
        uint32_t expected;
    } table[] = {
        {0, 256, 100, 0xFF646464u}, {0, 256, 255.9, 0xFFFFFFFFu},   {0, 256, 0, 0xFF000000u},
        {0, 256, 256, 0xFFFFFFFFu}, {0, 256, -7, 0xFF000000u},      {0, 256, 1e300, 0xFFFFFFFFu},
        {0, 256, nan, 0u},          {0, 1, 0.5, grey(128)},         {100, 200, 150, grey(128)},
        {-8, 0, -4, grey(128)},     {0, 1e-10, 0.5e-10, grey(128)},
    };
    for (const auto& row : table)
        EXPECT_EQ(grey_to_rgb(row.value, mapping(row.lo, row.hi, 0)), row.expected)
            << row.lo << ".." << row.hi << ": " << row.value;
}

TEST(GreyToRgb, MappingIsMadeFromOneValue) {
    // The range spans from 0 to the value, on whichever side of 0 it lies, so -5 becomes the top's
    // partner as -5..0. The value 0 gets the width 1e-10, which keeps hi above lo.
    const struct { double x, lo, hi; } table[] = {{1, 0, 1}, {300, 0, 300}, {0, 0, 1e-10}, {-5, -5, 0}};
    for (const auto& row : table) {
        const GreyMapping m(row.x, 0);
        EXPECT_EQ(m.lo, row.lo) << row.x;
        EXPECT_EQ(m.hi, row.hi) << row.x;
        EXPECT_EQ(m.interpolate, 0);
    }
    // Without arguments the mapping is 0..1 with interpolation on, whereas the one above had to
    // ask for its mode.
    const GreyMapping painter_start;
    EXPECT_EQ(painter_start.lo, 0);
    EXPECT_EQ(painter_start.hi, 1);
    EXPECT_EQ(painter_start.interpolate, 1);
}

// Every pixel format, both modes, at scale 1: each output pixel is its image
// pixel's grey.
TEST(RenderView, EveryPixelFormatInBothModes) {
    // The element type has to change with the format number: 0 to 3 are unsigned integers of 8,
    // 16, 32 and 64 bits, 4 is float and 5 is double.
    const std::vector<pData> images = {
        image_of<uint8_t>(0, 2, 2, {0, 64, 128, 192}),  image_of<uint16_t>(1, 2, 2, {0, 64, 128, 192}),
        image_of<uint32_t>(2, 2, 2, {0, 64, 128, 192}), image_of<uint64_t>(3, 2, 2, {0, 64, 128, 192}),
        image_of<float>(4, 2, 2, {0, 64, 128, 192}),    image_of<double>(5, 2, 2, {0, 64, 128, 192}),
    };
    const std::vector<uint32_t> expected = {0xFF000000u, grey(64), grey(128), grey(192)};
    for (int interpolate : {0, 1}) {
        for (const auto& image : images) {
            SCOPED_TRACE(testing::Message() << "format " << image->pixel_format() << " interpolate " << interpolate);
            QImage out = canvas(2, 2);
            BinnedCopyCache cache;
            // A 2 × 2 view on a 2 × 2 canvas puts every sample point exactly on a pixel, so
            // interpolation has nothing to mix and both modes must agree. With the range 0..256
            // the grey equals the pixel value.
            render_view(out, *image, QRectF(0, 0, 2, 2), mapping(0, 256, interpolate), cache);
            EXPECT_EQ(words(out), expected);
            // At scale 1 there is nothing to bin, so even the bilinear mode must leave the cache
            // empty.
            EXPECT_FALSE(cache.copy);
        }
    }
}

TEST(RenderView, SixtyFourBitPixelsAboveTwoToTheSixtyThreeAreUnsigned) {
    // Read as a signed number this value would be negative, fall below lo and come out black. Read
    // as unsigned it is 2/3 of the range 0..1.5 * 2^63, and 2/3 * 256 = 170.67 is cut to 170.
    const pData image = image_of<uint64_t>(3, 1, 1, {(1ull << 63) + 5});
    QImage out = canvas(1, 1);
    BinnedCopyCache cache;
    render_view(out, *image, QRectF(0, 0, 1, 1), mapping(0, 1.5 * 9223372036854775808.0, 0), cache);
    EXPECT_EQ(word(out, 0, 0), grey(170)); // 2/3 of the range, not black
}

TEST(RenderView, NanPixelIsBlackInBothModes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const pData doubles = image_of<double>(5, 2, 1, {nan, 0.5});
    const pData floats = image_of<float>(4, 2, 1, {std::nanf(""), 0.5f});
    for (const pData& image : {doubles, floats}) {
        for (int interpolate : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "format " << image->pixel_format() << " interpolate " << interpolate);
            QImage out = canvas(2, 1);
            BinnedCopyCache cache;
            render_view(out, *image, QRectF(0, 0, 2, 1), mapping(0, 1, interpolate), cache);
            EXPECT_EQ(word(out, 0, 0), 0u);
            // The stored word is 0, but pixel() supplies the opaque alpha, so anyone reading the
            // colour sees plain black.
            EXPECT_EQ(QColor(out.pixel(0, 0)), QColor(Qt::black));
            // The NaN on the left must not spread: the sample at x = 1 lies on the second pixel
            // and takes nothing from the first.
            EXPECT_EQ(word(out, 1, 0), grey(128));
        }
    }
}

TEST(RenderView, AutomaticContrastOfFlatImages) {
    // All zero with hi = 1 is black; a 64-bit float image of 0.5 is grey 128.
    const pData zeros = image_of<uint16_t>(1, 2, 2, {0, 0, 0, 0});
    const pData halves = image_of<double>(5, 2, 2, {0.5, 0.5, 0.5, 0.5});
    const struct {
        // Only refers to the image, so zeros and halves must outlive the table.
        const pData& image;
        uint32_t expected;
    } table[] = {{zeros, 0xFF000000u}, {halves, grey(128)}};
    for (const auto& row : table) {
        QImage out = canvas(2, 2);
        BinnedCopyCache cache;
        // GreyMapping(1, 1) is the range 0..1, built from the value 1 and not from the flat
        // pixels, so 0.5 lands in the middle.
        render_view(out, *row.image, QRectF(0, 0, 2, 2), GreyMapping(1, 1), cache);
        EXPECT_EQ(words(out), std::vector<uint32_t>(4, row.expected));
    }
}

// Past the last column or row, the sample's own pixel stands in for all missing neighbours, the
// diagonal one included. At (1.5, 0.5) that is (200 + 200 + 40 + 200) / 4 = 160, where repeating
// the column would give 120. At (0.5, 1.5) it is (100 + 40 + 100 + 100) / 4 = 85. Inside, all four
// count: (0 + 200 + 100 + 40) / 4 = 85.
TEST(SampleBilinear, EdgesRepeatTheNearPixelNotItsNeighbours) {
    // p(0,0) = 0, p(1,0) = 200, p(0,1) = 100, p(1,1) = 40
    const uint16_t pixels[] = {0, 200, 100, 40};
    const uint16_t column[] = {0, 100}; // one pixel wide: every sample is in the right-most column
    const struct {
        const char* what;
        const uint16_t* pixels;
        int width, height;
        double x, y;
        uint32_t expected;
    } table[] = {
        {"inside", pixels, 2, 2, 0.5, 0.5, grey(85)},
        {"right column", pixels, 2, 2, 1.5, 0.5, grey(160)},
        {"bottom row", pixels, 2, 2, 0.5, 1.5, grey(85)},
        {"corner", pixels, 2, 2, 1.5, 1.5, grey(40)},
        {"right column of p00 0 and p01 100 gives 25, not 50", column, 1, 2, 0.5, 0.5, grey(25)},
        {"on a pixel", pixels, 2, 2, 1, 1, grey(40)},
        {"left of the image", pixels, 2, 2, -0.1, 0, background},
        {"above the image", pixels, 2, 2, 0, -0.1, background},
        {"at the right end", pixels, 2, 2, 2.0, 0, background},
        {"at the bottom end", pixels, 2, 2, 0, 2.0, background},
        {"NaN position", pixels, 2, 2, std::nan(""), 0, background},
    };
    for (const auto& row : table) {
        // Preset because a position outside the image must leave the target untouched: below 0, at
        // or past the width or height, or NaN.
        uint32_t out = background;
        sample_bilinear(row.pixels, row.width, row.height, row.x, row.y, mapping(0, 256, 1), &out);
        EXPECT_EQ(out, row.expected) << row.what;
    }
}

TEST(RenderView, ZoomedOutBilinearFactorsFollowTheScale) {
    const pData image = image_of<uint8_t>(0, 100, 100, std::vector<uint8_t>(100 * 100, 7));
    // The factor is 1 / scale rounded to the nearest whole number: 1 / 0.7 = 1.43 gives 1, 1 / 0.6
    // = 1.67 gives 2 and 1 / 0.3 = 3.33 gives 3. A factor of 1 means that no copy is made.
    const struct {
        double scale;
        int factor;
    } table[] = {{0.7, 1}, {0.6, 2}, {0.3, 3}, {1.0, 1}, {0.5, 2}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.scale);
        const int size = int(100 * row.scale);
        QImage out = canvas(size, size);
        BinnedCopyCache cache;
        render_view(out, *image, QRectF(0, 0, 100, 100), mapping(0, 256, 1), cache);
        if (row.factor == 1) {
            EXPECT_FALSE(cache.copy);
        } else {
            ASSERT_TRUE(cache.copy);
            EXPECT_EQ(cache.factor_x, row.factor);
            EXPECT_EQ(cache.factor_y, row.factor);
            // Whole blocks only: with factor 3 the copy is 33 wide, and the hundredth column
            // belongs to no block.
            EXPECT_EQ(cache.copy->xsize(), 100 / row.factor);
        }
        EXPECT_EQ(word(out, size / 2, size / 2), grey(7));
    }
}

TEST(RenderView, ZoomedOutBilinearShowsBlockMeansAndKeepsTheCopyWhileTheFactorsStay) {
    // 4 × 2, blocks of 2 × 2: {1, 2, 3, 5} → 11/4 rounded up to 3; {9, 9, 9, 9} → 9.
    const pData image = image_of<uint8_t>(0, 4, 2,
                                          {1, 2, 9, 9, //
                                           3, 5, 9, 9});
    QImage out = canvas(2, 1);
    BinnedCopyCache cache;
    // Four image pixels fall on two output pixels, a scale of 0.5, so the factor is 2 in both
    // directions and each output pixel shows one block.
    render_view(out, *image, QRectF(0, 0, 4, 2), mapping(0, 256, 1), cache);
    EXPECT_EQ(words(out), (std::vector<uint32_t>{grey(3), grey(9)}));
    const Data* copy = cache.copy.get();
    ASSERT_TRUE(copy);
    // Only the mapping changes. Halving the range doubles the greys, 3 to 6 and 9 to 18, so the
    // cached copy must hold pixel values and not finished greys.
    render_view(out, *image, QRectF(0, 0, 4, 2), mapping(0, 128, 1), cache);
    EXPECT_EQ(cache.copy.get(), copy);
    EXPECT_EQ(words(out), (std::vector<uint32_t>{grey(6), grey(18)}));
}

TEST(RenderView, CopyNarrowerThanAPixelDrawsNothing) {
    // 5 pixels wide at the scale 0.1: factor 10, a copy 0 pixels wide.
    const pData image = image_of<uint8_t>(0, 5, 5, std::vector<uint8_t>(25, 200));
    QImage out = canvas(10, 10);
    BinnedCopyCache cache;
    render_view(out, *image, QRectF(0, 0, 100, 100), mapping(0, 256, 1), cache);
    // The factor is recorded even though the copy has no columns to show.
    EXPECT_EQ(cache.factor_x, 10);
    EXPECT_EQ(words(out), std::vector<uint32_t>(100, background));
}

TEST(RenderView, OnlyPixelsWhoseSamplePointIsInsideTheImageAreDrawn) {
    const pData image = image_of<uint8_t>(0, 2, 2, {10, 20, 30, 40});
    const uint32_t b = background;
    // Output pixel i samples at left + width * i / 4. The centred view gives -1, 0, 1 and 2, of
    // which only 0 and 1 are inside. The shifted one gives -0.5, 0.5, 1.5 and 2.5: nearest mode
    // accepts -0.5, bilinear mode does not. Bilinear at (0.5, 1.5) is (30 + 40 + 30 + 30) / 4 =
    // 32.5, cut to 32.
    const struct {
        const char* what;
        QRectF view;
        int interpolate;
        std::vector<uint32_t> expected;
    } table[] = {
        {"nearest, image centred",
         QRectF(-1, -1, 4, 4),
         0,
         {b, b, b, b, b, grey(10), grey(20), b, b, grey(30), grey(40), b, b, b, b, b}},
        {"bilinear, image centred",
         QRectF(-1, -1, 4, 4),
         1,
         {b, b, b, b, b, grey(10), grey(20), b, b, grey(30), grey(40), b, b, b, b, b}},
        // Between -1 and 0 the nearest pixel truncates onto row and column 0.
        {"nearest, half a pixel left and up",
         QRectF(-0.5, -0.5, 4, 4),
         0,
         {grey(10), grey(10), grey(20), b, grey(10), grey(10), grey(20), b, grey(30), grey(30), grey(40), b, b, b, b,
          b}},
        {"bilinear, half a pixel left and up",
         QRectF(-0.5, -0.5, 4, 4),
         1,
         // The right column repeats p00 for p11 as well: 25, not 30.
         {b, b, b, b, b, grey(25), grey(25), b, b, grey(32), grey(40), b, b, b, b, b}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        QImage out = canvas(4, 4);
        BinnedCopyCache cache;
        render_view(out, *image, row.view, mapping(0, 256, row.interpolate), cache);
        EXPECT_EQ(words(out), row.expected);
    }
}

TEST(RenderView, ReplacesAnOutputOfAnotherFormat) {
    const pData image = image_of<uint8_t>(0, 1, 1, {128});
    // Left unfilled on purpose of the check: render_view may replace the image it is given, and
    // the size must survive that while the format does not.
    QImage out(3, 2, QImage::Format_ARGB32);
    BinnedCopyCache cache;
    render_view(out, *image, QRectF(0, 0, 1, 1), mapping(0, 256, 0), cache);
    EXPECT_EQ(out.format(), QImage::Format_RGB32);
    EXPECT_EQ(out.size(), QSize(3, 2));
    // The last pixel samples at (2/3, 1/2), still inside the single image pixel, so the whole
    // output is covered.
    EXPECT_EQ(word(out, 2, 1), grey(128));
}

TEST(RenderView, DrawsNothingForWhatItCannotShow) {
    pData unknown = Data::create(4, 7);
    unknown->set2d(2, 2);
    pData cube = Data::create(8, 0);
    const uint64_t sizes[DataAxes::max_dims] = {2, 2, 2};
    cube->set_axes(3, sizes);
    // A visible grey, so that drawing any slice of the cube would change the canvas.
    std::memset(cube->data(), 99, 8);
    const pData image = image_of<uint8_t>(0, 2, 2, {1, 2, 3, 4});
    const struct {
        const char* what;
        // A reference, so entries of different classes fit one table. The temporary DataView bound
        // to it in the braces lives as long as the table does.
        const AbstractData& data;
        QRectF view;
        int interpolate;
    } table[] = {
        {"unknown pixel format", *unknown, QRectF(0, 0, 2, 2), 0},
        {"interpolation mode 2", *image, QRectF(0, 0, 2, 2), 2},
        {"no data", DataView(), QRectF(0, 0, 2, 2), 1},
        {"3-D image zoomed out", *cube, QRectF(0, 0, 8, 8), 1},
        {"view far away", *image, QRectF(1e12, -1e12, 2, 2), 0},
    };
    // Positions around 1e12 do not fit an int, so the far view also covers sample points that
    // cannot be converted to a pixel index.
    for (const auto& row : table) {
        QImage out = canvas(2, 2);
        BinnedCopyCache cache;
        render_view(out, row.data, row.view, mapping(0, 256, row.interpolate), cache);
        EXPECT_EQ(words(out), std::vector<uint32_t>(4, background)) << row.what;
    }
}

TEST(RenderView, AxesClaimingMoreRowsThanTheBytesHoldDrawOnlyTheRowsHeld) {
    const pData image = image_of<uint8_t>(0, 2, 1, {50, 60});
    DataView view(image);
    // Claims 2000 pixels over an image that holds 2 bytes. Row 1 lies within the claimed height
    // but past the data, so it must keep the background.
    view.set2d(2, 1000);
    for (int interpolate : {0, 1}) {
        QImage out = canvas(2, 2);
        BinnedCopyCache cache;
        render_view(out, view, QRectF(0, 0, 2, 2), mapping(0, 256, interpolate), cache);
        EXPECT_EQ(words(out), (std::vector<uint32_t>{grey(50), grey(60), background, background})) << interpolate;
    }
}

} // namespace

namespace {

// Wide outputs, fractional views: every output pixel is what the per-pixel
// rules give for its own sample point.
TEST(RenderView, WideOutputsFollowThePerPixelRules) {
    const int width = 300, height = 3;
    std::vector<uint16_t> pixels(size_t(width * height));
    // The step 7919 shares no factor with 1000, so the 900 values are all different and a sample
    // taken from a wrong pixel shows up.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t((i * 7919) % 1000);
    const pData image = image_of<uint16_t>(1, width, height, pixels);
    // Sample points run past both side edges, and the first row lies at y = -0.7, where nearest
    // mode draws and bilinear mode does not. The view is enlarged in both directions, so no binned
    // copy comes into play.
    const QRectF view(-3.3, -0.7, 310.1, 4.2);
    const int W = 1100, H = 5;
    for (int interpolate : {0, 1}) {
        SCOPED_TRACE(interpolate);
        const GreyMapping grey = mapping(0, 1000, interpolate);
        QImage out = canvas(W, H);
        BinnedCopyCache cache;
        render_view(out, *image, view, grey, cache);
        int differences = 0;
        for (int j = 0; j < H; ++j) {
            for (int i = 0; i < W; ++i) {
                // The comparison below is exact. Near a pixel border a different rounding of x
                // could pick another pixel, so the order of multiplication and division matters.
                const double x = view.left() + view.width() * i / W;
                const double y = view.top() + view.height() * j / H;
                uint32_t expected = background;
                if (interpolate == 1) {
                    sample_bilinear(pixels.data(), width, height, x, y, grey, &expected);
                } else if (x > -1 && x < width && y > -1 && y < height) {
                    // The bounds are tested before the conversion to int, which cuts toward zero:
                    // x = -0.7 becomes column 0.
                    expected = grey_to_rgb(pixels[size_t(int(y)) * width + size_t(int(x))], grey);
                }
                // Only the first three differences are reported, so one systematic error does not
                // print thousands of lines; a single report already fails the test.
                if (word(out, i, j) != expected && ++differences <= 3)
                    ADD_FAILURE() << "pixel " << i << ", " << j << ": " << std::hex << word(out, i, j) << " not "
                                  << expected;
            }
        }
    }
}

} // namespace
