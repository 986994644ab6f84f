#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "udps/cal/TiffReader.h"

// The intensity calibration "cal_i.tif": per-pixel factors that correct the
// detector's uneven sensitivity, as unsigned fixed-point, float or double
// images, each loaded on first use.
namespace cal {

template <class T>
class iIntensityCalibLoadResult {
public:
    virtual ~iIntensityCalibLoadResult() = default;
    virtual void put(uint32_t x, uint32_t y, T factor) = 0;
    virtual void fail() = 0;
    virtual void set_size(uint32_t width, uint32_t height) = 0;
    virtual void set_shift(uint8_t shift) = 0;
};

class CalIntensProvider;

// One typed factor image. Moves once from empty to valid or failed.
template <class T>
class CalIntensBuffered final : public iIntensityCalibLoadResult<T> {
public:
    // Coordinates outside the image: 0 for fixed-point factors (the event
    // then counts 1), 1 for real factors.
    static constexpr T kOutside = std::is_floating_point_v<T> ? T(1) : T(0);

    explicit CalIntensBuffered(const CalIntensProvider& owner) : provider(owner) {}

    void put(uint32_t x, uint32_t y, T factor) override { factors[x + static_cast<size_t>(y) * width] = factor; }
    void fail() override { valid = false; }
    void set_size(uint32_t w, uint32_t h) override;
    void set_shift(uint8_t s) override { shift = s; }

    T at(uint32_t x, uint32_t y) const {
        if (x >= width || y >= height) return kOutside;
        return factors[x + static_cast<size_t>(y) * width];
    }

    std::vector<T> factors;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t shift = 0;
    bool valid = false;
    bool failed = false;
    int normalise = 0;
    const CalIntensProvider& provider; // the source of the file name
};

// Reads the calibration image into `result`: fixed-point factors
// (integer_factors) or real ones, normalised to the image's level or not.
template <class T>
void intensity_calib_load(const std::string& path, iIntensityCalibLoadResult<T>& result, bool integer_factors,
                          bool normalise);

// The typical level of an image: the mean over 24 sectors around its
// centroid of the ring that holds two thirds of the sector's intensity.
double intensity_normalisation(const imgops::BufferedImage<double>& image);

class CalIntensProvider {
public:
    explicit CalIntensProvider(std::string file);
    CalIntensProvider(const CalIntensProvider&) = delete;
    CalIntensProvider& operator=(const CalIntensProvider&) = delete;

    void set_normalize(int value);
    // The typed image, loaded on the first call; the caller checks `valid`.
    // Safe from several threads: the first caller loads, the others wait.
    const CalIntensBuffered<unsigned int>& get_uint();
    const CalIntensBuffered<float>& get_float();
    const CalIntensBuffered<double>& get_double();

    const std::string& file() const { return file_; }

private:
    template <class T>
    const CalIntensBuffered<T>& load(CalIntensBuffered<T>& image, bool integer_factors);

    const std::string file_;
    std::mutex mutex_;
    CalIntensBuffered<unsigned int> uint_;
    CalIntensBuffered<float> float_;
    CalIntensBuffered<double> double_;
};

} // namespace cal
