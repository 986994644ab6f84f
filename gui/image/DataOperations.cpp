#include "image/DataOperations.h"

#include "image/PixelTypes.h"
#include "image/TiffExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <type_traits>

namespace {

// Pixels that the image's bytes really hold, so that a view whose axes claim
// more than its buffer is never read past its end.
uint64_t pixels_held(const AbstractData& image) {
    const int bpp = image.bytes_per_pixel();
    if (bpp <= 0 || !image.data()) return 0;
    return image.byte_size() / uint64_t(bpp);
}

// Rows of width pixels that the bytes hold, at most the image's rows.
uint64_t rows_held(const AbstractData& image, uint64_t width, uint64_t rows) {
    if (width == 0) return rows;
    return std::min(rows, pixels_held(image) / width);
}

template <typename T>
void bin_pixels(const T* in, uint64_t in_width, T* out, uint64_t out_width, uint64_t out_height, int bx, int by) {
    // Integer block sums are taken in 64 bits whatever the pixel width, so
    // that no bin size can wrap them.
    using Sum = std::conditional_t<std::is_floating_point<T>::value, T, uint64_t>;
    const uint64_t count = uint64_t(bx) * uint64_t(by);
    for (uint64_t i = 0; i < out_height; ++i) {
        for (uint64_t j = 0; j < out_width; ++j) {
            Sum sum = 0;
            const T* block = in + i * uint64_t(by) * in_width + j * uint64_t(bx);
            for (int r = 0; r < by; ++r) {
                const T* row = block + uint64_t(r) * in_width;
                for (int c = 0; c < bx; ++c) sum += Sum(row[c]);
            }
            if constexpr (std::is_floating_point<T>::value) {
                out[i * out_width + j] = T(sum / T(count));
            } else {
                out[i * out_width + j] = T(sum / count + (sum % count != 0 ? 1 : 0));
            }
        }
    }
}

// A running float sum back in an unsigned integer: negatives and NaN give 0,
// values beyond 64 bits saturate; a plain cast would be undefined there.
template <typename F>
uint64_t float_to_count(F v) {
    if (!(v > 0)) return 0;
    if (v >= F(18446744073709551616.0)) return UINT64_MAX;
    return uint64_t(v);
}

template <typename T>
void max_and_sum(const T* pixels, uint64_t count, uint64_t& maximum, uint64_t& sum, double& result) {
    if constexpr (std::is_floating_point<T>::value) {
        T max = 0;
        uint64_t total = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const T v = pixels[i];
            if (v > max) max = v;
            total = float_to_count(T(T(total) + v));
        }
        maximum = float_to_count(max);
        sum = total;
        result = double(max);
    } else {
        T max = 0;
        uint64_t total = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const T v = pixels[i];
            if (v > max) max = v;
            total += uint64_t(v);
        }
        maximum = uint64_t(max);
        sum = total;
        result = 0.0;
    }
}

} // namespace

pData make_binned_copy(const AbstractData& image, int bx, int by) {
    if (bx <= 0 || by <= 0 || !image.is2d()) return pData();
    if (pixel_format_size(image.pixel_format()) == 0 || !image.data()) return pData();
    const uint64_t in_width = uint64_t(image.xsize());
    const uint64_t in_height = rows_held(image, in_width, uint64_t(image.ysize()));
    const uint64_t out_width = in_width / uint64_t(bx);
    const uint64_t out_height = uint64_t(image.ysize()) / uint64_t(by);

    pData copy = Data::create(image.byte_size() / (uint64_t(bx) * uint64_t(by)), image.pixel_format());
    if (!copy) return pData();
    copy->set2d(out_width, out_height);
    if (copy->byte_size() != out_width * out_height * uint64_t(copy->bytes_per_pixel())) return pData();
    // Rows the input bytes do not hold stay zero in the copy.
    const uint64_t filled_rows = std::min(out_height, in_height / uint64_t(by));
    if (filled_rows < out_height) std::fill_n(static_cast<unsigned char*>(copy->data()), copy->byte_size(), 0);
    dispatch_pixel_format(image.pixel_format(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        bin_pixels(static_cast<const T*>(image.data()), in_width, static_cast<T*>(copy->data()), out_width,
                   filled_rows, bx, by);
    });
    return copy;
}

double pixel_value_at(const AbstractData& image, uint16_t row_length, uint32_t x, uint32_t y) {
    const uint32_t index = uint32_t(row_length) * y + x;
    if (uint64_t(index) >= pixels_held(image)) return 0.0;
    double value = 0.0;
    dispatch_pixel_format(image.pixel_format(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        value = double(static_cast<const T*>(image.data())[index]);
    });
    return value;
}

double data_max_and_sum(const AbstractData& image, uint64_t& maximum, uint64_t& sum) {
    maximum = 0;
    sum = 0;
    uint64_t count = pixels_held(image);
    // A histogram may own a larger buffer than it uses, but never count more
    // than its bytes hold.
    if (image.is1d() && image.xsize() > 0) count = std::min(count, uint64_t(image.xsize()));
    double result = 0.0;
    dispatch_pixel_format(image.pixel_format(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        max_and_sum(static_cast<const T*>(image.data()), count, maximum, sum, result);
    });
    return result;
}

bool save_data_as_text(const AbstractData& image, const QString& path, QString& error_text) {
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.toLocal8Bit().constData(), "w"));
    if (!file) {
        error_text = PipeExport::open_failure_text(QStringLiteral("Could not open text file to write"), path, errno);
        return false;
    }
    const uint64_t width = uint16_t(image.xsize());
    const uint64_t height = rows_held(image, width, uint16_t(image.ysize()));
    std::FILE* f = file.get();
    const bool known = dispatch_pixel_format(image.pixel_format(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T* pixels = static_cast<const T*>(image.data());
        for (uint64_t y = 0; y < height; ++y) {
            for (uint64_t x = 0; x < width; ++x) {
                const T v = pixels[y * width + x];
                const size_t sy = size_t(y), sx = size_t(x);
                if constexpr (std::is_floating_point<T>::value) {
                    std::fprintf(f, "%zu %zu %f\n", sy, sx, double(v));
                } else if constexpr (sizeof(T) == 8) {
                    std::fprintf(f, "%zu %zu %llu\n", sy, sx, static_cast<unsigned long long>(v));
                } else {
                    // 32-bit values of 2^31 and more appear negative, as the
                    // files this program has always written show them.
                    std::fprintf(f, "%zu %zu %d\n", sy, sx, static_cast<int>(v));
                }
            }
        }
    });
    if (!known) {
        error_text = QStringLiteral("Image has a pixel format that is not supported for text file export.");
        return false;
    }
    return true;
}

bool save_data_as_tiff(const AbstractData& image, const QString& path, int tiff_format, QString& error_text) {
    if (pixel_format_size(image.pixel_format()) == 0) {
        error_text = QStringLiteral("Image has a pixel format that is not supported for TIFF export.");
        return false;
    }
    const int width = image.xsize();
    const int height = image.ysize();
    // No pixels, or too few bytes for the shape: nothing to read rows from.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > pixels_held(image)) {
        error_text = QStringLiteral("Empty Data");
        return false;
    }
    int result = PipeExport::tiff_ok;
    int open_error = 0;
    dispatch_pixel_format(image.pixel_format(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        result = PipeExport::tiff_write_image(width, height, static_cast<const T*>(image.data()), tiff_format, path);
        open_error = errno; // the reason of an open failure, before anything else can change it
    });
    switch (result) {
    case PipeExport::tiff_ok: return true;
    case PipeExport::tiff_write_failed: error_text = QStringLiteral("General Error"); return false;
    default:
        error_text =
            PipeExport::open_failure_text(QStringLiteral("Unable to open TIFF file for writing"), path, open_error);
        return false;
    }
}
