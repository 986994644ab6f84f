/*
 * Turns a calibration image from a TIFF file into one correction factor per pixel: a reference
 * level divided by the pixel's value, so that dim pixels get larger factors. A getter calls
 * load(), which decides under the mutex whether to normalise and then runs intensity_calib_load()
 * to read the image and pass size, shift and factors to the result. With normalisation the level
 * is a mean intensity around the image's centroid, otherwise it is 1. Each numeric type has its
 * own image, filled on first use and kept for later calls.
 */
#include "udps/cal/CalIntensProvider.h"

#include <tiffio.h>

#include <array>
#include <cmath>
#include <limits>
#include <new>

namespace cal {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Real to unsigned 32 bits, saturating; NaN gives 0.
uint32_t saturate_u32(double value) {
    if (!(value > 0.0)) return 0;
    // Converting a double beyond the range of the integer type is undefined in C++, so large
    // values are capped before the cast.
    if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

// Angle in degrees from 0 to 360, growing against the sign of dy: dy < 0 straight along the axis
// gives 90, dy > 0 gives 270. A pixel with dy = 0 and dx > 0 gives 360, not 0, and so falls into
// the last sector.
double angle_from_centroid(double dx, double dy) {
    // Without this the centroid pixel itself would come out as 360 instead of 0.
    if (dx == 0.0 && dy == 0.0) return 0.0;
    const double d = std::atan2(dy, dx) * 180.0 / kPi;
    return d < 0.0 ? -d : 360.0 - d;
}

// Rounds the weighted mean to the nearest pixel, halves upwards: sum 10 and total 4 give 2.5 and
// so pixel 3. The extent must not be 0, or the last index would wrap round.
uint32_t centroid_axis(double sum, double total, uint32_t extent) {
    const double c = std::floor(sum / total + 0.5);
    const uint32_t last = extent - 1;
    // Compared as unsigned: a negative centroid lands on the last pixel.
    if (!(c >= 0.0) || c >= static_cast<double>(last)) return last;
    return static_cast<uint32_t>(c);
}

struct SectorLevel {
    double value;
    double count;
};

// Sums the sector's pixels by distance from the centroid, then walks outwards to where about two
// thirds of the intensity is enclosed. Returns the intensity and the pixel count inside that
// radius.
SectorLevel sector_level(const imgops::BufferedImage<double>& image, uint32_t cx, uint32_t cy, double rmax, double lo,
                         double hi) {
    constexpr size_t kBins = 1000;
    std::vector<double> sums(kBins, 0.0), counts(kBins, 0.0);
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const double dx = static_cast<double>(x) - cx;
            const double dy = static_cast<double>(y) - cy;
            const double angle = angle_from_centroid(dx, dy);
            // Both bounds are inclusive, so a pixel at exactly 90 degrees counts in the sector
            // ending there and in the one starting there.
            if (angle < lo || angle > hi) continue;
            const double r = std::sqrt(dx * dx + dy * dy);
            // Scales the radius so that rmax falls into the last bin: with rmax 500, r = 250 gives
            // 499.5 and so bin 499. A single-pixel image has rmax 0 and uses bin 0.
            const double b = rmax > 0.0 ? r * 999.0 / rmax : 0.0;
            const size_t bin = b >= 999.0 ? 999 : static_cast<size_t>(b);
            sums[bin] += image.at(x, y);
            counts[bin] += 1.0;
        }
    }
    // From here on, bin i holds the totals of all bins up to and including i.
    for (size_t i = 1; i < kBins; ++i) {
        sums[i] += sums[i - 1];
        counts[i] += counts[i - 1];
    }
    const double threshold = 0.66 * sums[kBins - 1];
    // Stays at kBins when no bin reaches the threshold, which the index below turns into the last
    // bin.
    size_t j = kBins;
    for (size_t i = 0; i < kBins; ++i) {
        if (sums[i] >= threshold) {
            j = i;
            break;
        }
    }
    // Takes the bin just before the one that crossed the threshold; bins 0 and 1 are used as they
    // are. An empty sector crosses at bin 0 and adds nothing to either total.
    const size_t index = j <= 1 ? j : j - 1;
    return {sums[index], std::trunc(counts[index])};
}

} // namespace

// Mean pixel value over the central areas of 24 sectors of 15 degrees. The sectors' sums and
// counts are added up before dividing, so a sector with more pixels weighs more.
double intensity_normalisation(const imgops::BufferedImage<double>& image) {
    if (image.width == 0 || image.height == 0) return 1.0;
    double sx = 0.0, sy = 0.0, s = 0.0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const double v = image.at(x, y);
            sx += x * v;
            sy += y * v;
            s += v;
        }
    }
    // Avoids a division by zero or by a negative total when the centroid is computed.
    if (!(s > 0.0)) s = 1.0;
    const uint32_t cx = centroid_axis(sx, s, image.width);
    const uint32_t cy = centroid_axis(sy, s, image.height);
    // The farthest pixel from the centroid is always a corner, so four distances are enough.
    double rmax = 0.0;
    for (const double x : {0.0, static_cast<double>(image.width - 1)}) {
        for (const double y : {0.0, static_cast<double>(image.height - 1)}) {
            rmax = std::max(rmax, std::hypot(x - cx, y - cy));
        }
    }
    double values = 0.0, counts = 0.0;
    for (int lo = 0; lo < 360; lo += 15) {
        const SectorLevel level = sector_level(image, cx, cy, rmax, lo, lo + 15);
        values += level.value;
        counts += level.count;
    }
    return counts == 0.0 ? 1.0 : values / counts;
}

template <class T>
void intensity_calib_load(const std::string& path, iIntensityCalibLoadResult<T>& result, bool integer_factors,
                          bool normalise) {
    imgops::BufferedImage<double> image;
    if (!imgops::tiffToBuffered(path, image)) {
        result.fail();
        return;
    }
    const double level = normalise ? intensity_normalisation(image) : 1.0;
    if (integer_factors) {
        // Fixed point needs a positive level: an all-zero or negative image
        // has no exponent and fails, rather than searching for one forever.
        constexpr double kTop = 4194304.0; // 2^22
        if (!(level > 0.0) || !std::isfinite(level)) {
            result.fail();
            return;
        }
        unsigned shift = 0;
        if (level < kTop) {
            // Finds the largest shift that keeps the level below 2^22. Level 1000 gives shift 12,
            // as 1000 * 2^12 = 4096000 still fits and 2^13 does not; a pixel of 500 then gets
            // 8192, which is 2.0 with 12 fraction bits.
            unsigned k = 1;
            while (k <= 32 && std::ldexp(level, static_cast<int>(k)) < kTop) ++k;
            // More than 31 fraction bits cannot be held by 32-bit factors.
            if (k > 32) {
                result.fail();
                return;
            }
            shift = k - 1;
        }
        result.set_size(image.width, image.height);
        result.set_shift(static_cast<uint8_t>(shift));
        const double scale = std::ldexp(level, static_cast<int>(shift));
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                const double v = image.at(x, y);
                // A zero pixel gets factor 0 here, but 1.0 in the floating-point branch; a
                // negative one saturates to 0.
                result.put(x, y, static_cast<T>(v != 0.0 ? saturate_u32(std::trunc(scale / v)) : 0u));
            }
    } else {
        result.set_size(image.width, image.height);
        result.set_shift(0);
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                const double v = image.at(x, y);
                result.put(x, y, static_cast<T>(v != 0.0 ? level / v : 1.0));
            }
    }
}

template void intensity_calib_load<unsigned int>(const std::string&, iIntensityCalibLoadResult<unsigned int>&, bool,
                                                 bool);
template void intensity_calib_load<float>(const std::string&, iIntensityCalibLoadResult<float>&, bool, bool);
template void intensity_calib_load<double>(const std::string&, iIntensityCalibLoadResult<double>&, bool, bool);

template <class T>
void CalIntensBuffered<T>::set_size(uint32_t w, uint32_t h) {
    width = w;
    height = h;
    factors.assign(static_cast<size_t>(w) * h, T(0));
    valid = true;
}

CalIntensProvider::CalIntensProvider(std::string file)
    : file_(std::move(file)), uint_(*this), float_(*this), double_(*this) {}

// Reaches only images not loaded yet, since load() returns a finished one unchanged.
void CalIntensProvider::set_normalize(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint_.normalise = float_.normalise = double_.normalise = value;
}

// The mutex is held throughout the load, so a second caller waits and then finds the finished
// image. A failed load is remembered too and not tried again.
template <class T>
const CalIntensBuffered<T>& CalIntensProvider::load(CalIntensBuffered<T>& image, bool integer_factors) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (image.valid || image.failed) return image;
    // Stays 0 when the header cannot be read, which counts as a non-float file.
    uint16_t format = 0;
    {
        imgops::TiffReader reader = imgops::read_tiff_header(file_);
        if (reader.handle) format = reader.sample_format;
    }
    // Integer calibration files are always normalised, float files only
    // when the configuration asks for it.
    const bool normalise = !(format == SAMPLEFORMAT_IEEEFP && image.normalise <= 0);
    image.shift = 0;
    image.valid = true;
    try {
        intensity_calib_load(file_, image, integer_factors, normalise);
    } catch (const std::bad_alloc&) {
        image.valid = false;
    }
    if (!image.valid) {
        // Factors may have been allocated before the failure; clear() alone would keep their
        // memory.
        image.factors.clear();
        image.factors.shrink_to_fit();
        image.width = image.height = 0;
    }
    image.failed = !image.valid;
    return image;
}

// Fixed-point factors, to be read together with the image's shift; the other two getters leave the
// shift at 0.
const CalIntensBuffered<unsigned int>& CalIntensProvider::get_uint() { return load(uint_, true); }
const CalIntensBuffered<float>& CalIntensProvider::get_float() { return load(float_, false); }
const CalIntensBuffered<double>& CalIntensProvider::get_double() { return load(double_, false); }

template class CalIntensBuffered<unsigned int>;
template class CalIntensBuffered<float>;
template class CalIntensBuffered<double>;

} // namespace cal
