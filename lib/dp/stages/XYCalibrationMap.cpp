/*
 * Turns two images into one sparse table of pixel shifts, the first image giving dx and the second
 * dy. Each is read through a sink into an ordered map of the pixels it moves, and the two maps are
 * merged before anything is delivered. A failed image surfaces as an exception from the sink and
 * reaches the result as a call of `fail`, which load_xy_calibration_map turns into a logged
 * message and an empty map.
 */
#include "dp/stages/XYCalibrationMap.h"

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "core/Log1.h"
#include "dp/stages/CalibrationLoadFailure.h"
#include "udps/cal/TiffReader.h"

namespace dp::one {

namespace {

using Pixel = std::pair<uint32_t, uint32_t>;
using ShiftImage = std::map<Pixel, int32_t>;

// The value an image pixel has when it does not move its pixel.
constexpr uint32_t kNoShift = 128;

class ImageFailure : public std::exception {};

// Keeps the pixels of one image that move; the first value of a pixel wins.
class ShiftImageSink final : public imgops::iImgDataAcceptor<unsigned int> {
public:
    explicit ShiftImageSink(ShiftImage& image) : image_(image) {}

    void put(uint32_t x, uint32_t y, unsigned int value) override {
        if (value == kNoShift) return;
        // Both sides are made signed before subtracting, as the shift can be negative: 130 gives
        // -2, 0 gives 128, and 255 or more gives -127.
        image_.emplace(Pixel{x, y}, static_cast<int32_t>(kNoShift) - static_cast<int32_t>(std::min(value, 255u)));
    }
    void fail() override { throw ImageFailure(); }
    void set_size(uint32_t, uint32_t) override {}

private:
    ShiftImage& image_;
};

} // namespace

void load_xy_calibration(const std::string& x_file_name, const std::string& y_file_name, iXYCalibLoadResult& result) {
    ShiftImage x_image;
    ShiftImage y_image;
    std::map<Pixel, XYShift> merged;
    try {
        ShiftImageSink x_sink(x_image);
        imgops::read_tiff(x_file_name, x_sink);
        ShiftImageSink y_sink(y_image);
        imgops::read_tiff(y_file_name, y_sink);
        for (const auto& [pixel, dx] : x_image) {
            const auto y = y_image.find(pixel);
            merged.emplace(pixel, XYShift{dx, y == y_image.end() ? 0 : y->second});
        }
        // `emplace` leaves pixels already merged above untouched, so this adds just those that
        // move in y alone.
        for (const auto& [pixel, dy] : y_image) merged.emplace(pixel, XYShift{0, dy});
    } catch (const ImageFailure&) {
        result.fail();
        return;
    } catch (const std::bad_alloc&) {
        result.fail();
        return;
    }
    for (const auto& [pixel, shift] : merged) result.put(pixel.first, pixel.second, shift.dx, shift.dy);
}

void XYCalibrationMap::put(uint32_t x, uint32_t y, int32_t dx, int32_t dy) { shifts_[key(x, y)] = XYShift{dx, dy}; }

void XYCalibrationMap::fail() { throw CalibrationLoadFailure(kXYCalibrationFailure); }

void load_xy_calibration_map(const std::string& x_file_name, const std::string& y_file_name, XYCalibrationMap& map) {
    try {
        load_xy_calibration(x_file_name, y_file_name, map);
    } catch (const CalibrationLoadFailure& failure) {
        // Shifts kept from an earlier load go too, since `fail` throws without touching them.
        map.clear();
        log_info(failure.what());
    }
}

} // namespace dp::one
