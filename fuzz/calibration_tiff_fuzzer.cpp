// Calibration images: the TIFF reader behind the time and x-y calibration
// maps of the processing stages, and the buffered image of the calibrations.
// libtiff reads by path, so each input goes through a temporary file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInputFile.h"
#include "dp/stages/TimeCalibrationMap.h"
#include "dp/stages/XYCalibrationMap.h"
#include "udps/cal/TiffReader.h"

namespace {

// Headers that promise more pixels are still parsed, but the images are not
// read: the time map sizes itself by the header and the x-y map keeps a tree
// node per moving pixel, so a large image costs seconds, not a finding.
constexpr uint64_t kLargestMappedImage = uint64_t{1} << 14;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file(".tif");
    const std::string& path = file.write(data, size);

    {
        imgops::TiffReader header = imgops::read_tiff_header(path);
        if (!header.handle) return 0;
        if (static_cast<uint64_t>(header.width) * header.length > kLargestMappedImage) return 0;
    }

    dp::one::TimeCalibrationMap time_map;
    dp::one::load_time_calibration(path, time_map);
    for (int32_t y = -1; y <= time_map.height(); ++y) {
        (void)time_map.offset(time_map.width() - 1, y);
        (void)time_map.offset(time_map.width(), y);
    }

    dp::one::XYCalibrationMap xy_map;
    dp::one::load_xy_calibration_map(path, path, xy_map);

    imgops::BufferedImage<double> image;
    (void)imgops::tiffToBuffered(path, image);
    return 0;
}
