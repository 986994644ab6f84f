/*
 * Collects a calibration image into a table of offsets, with the map itself receiving the size and
 * pixels from the TIFF reader. The size has to be set before pixels arrive, because put drops
 * everything while the map is 0 x 0.
 */
#include "dp/stages/TimeCalibrationMap.h"

#include <new>

#include "core/Log1.h"
#include "dp/stages/CalibrationLoadFailure.h"

namespace dp::one {

void TimeCalibrationMap::set_size(uint32_t width, uint32_t height) {
    const int32_t w = static_cast<int32_t>(width);
    const int32_t h = static_cast<int32_t>(height);
    // The product is formed in 64 bits; 65536 x 65536 would wrap to 0 in 32.
    if (w < 0 || h < 0 || static_cast<uint64_t>(width) * height > imgops::kMaxImagePixels) {
        fail();
        return;
    }
    try {
        offsets_.assign(static_cast<std::size_t>(width) * height, 0);
    } catch (const std::bad_alloc&) {
        fail();
        return;
    }
    // Set only after the allocation succeeds, so a failed first load leaves offset() returning 0.
    width_ = w;
    height_ = h;
}

void TimeCalibrationMap::put(uint32_t x, uint32_t y, unsigned short value) {
    if (x >= static_cast<uint32_t>(width_) || y >= static_cast<uint32_t>(height_)) return;
    offsets_[x + static_cast<std::size_t>(y) * static_cast<uint32_t>(width_)] = value;
}

void TimeCalibrationMap::fail() { throw CalibrationLoadFailure(kTimeCalibrationFailure); }

void load_time_calibration(const std::string& file_name, TimeCalibrationMap& map) {
    try {
        imgops::read_tiff(file_name, map);
    } catch (const CalibrationLoadFailure& failure) {
        log_info(failure.what());
    }
}

} // namespace dp::one
