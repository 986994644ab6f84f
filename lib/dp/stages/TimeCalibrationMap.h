#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "udps/cal/TiffReader.h"

namespace dp::one {

constexpr const char* kTimeCalibrationFailure = "wrong time calibration file!\n";

// Per-pixel time offsets of a time calibration image, row-major. Empty
// (0 x 0) until an image has been sized, and then every pixel outside the
// image has no offset.
class TimeCalibrationMap final : public imgops::iImgDataAcceptor<unsigned short> {
public:
    // A negative size (as the image's signed 32-bit fields) or one beyond
    // the reader's limit fails the load.
    void set_size(uint32_t width, uint32_t height) override;
    // Pixels outside the size set are ignored.
    void put(uint32_t x, uint32_t y, unsigned short value) override;
    // Raises CalibrationLoadFailure with kTimeCalibrationFailure.
    void fail() override;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // The offset of pixel (x, y), or 0 outside the image.
    uint16_t offset(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
        return offsets_[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_)];
    }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint16_t> offsets_;
};

// Reads the image into `map`; a load that fails logs kTimeCalibrationFailure
// at info level and keeps what was read before the failure.
void load_time_calibration(const std::string& file_name, TimeCalibrationMap& map);

} // namespace dp::one
