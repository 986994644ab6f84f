#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace api {

// The intensity calibration of a device as its facade hands it out: the
// float factor image of the calibration file, read on first use.
class iIntensityCalibration {
public:
    struct FloatImage {
        const std::vector<float>* values = nullptr; // row after row
        uint32_t width = 0;
        uint32_t height = 0;
        bool loaded = false;
    };

    virtual ~iIntensityCalibration() = default;
    // Loads the image on the first call; a failure of the reader may raise.
    virtual FloatImage get_float() = 0;
};

// The calibration of the file (relative to the working directory) with the
// normalisation setting DLD:CalIntensNormalize. Nothing is read yet.
std::shared_ptr<iIntensityCalibration> make_intensity_calibration(const std::string& file, int normalize);

} // namespace api
