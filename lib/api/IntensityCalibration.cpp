#include "api/IntensityCalibration.h"

namespace {

// Calibration images are TIFF files, and the library has no TIFF reader yet:
// every device reports that no calibration is available.
class NoIntensityCalibration final : public iIntensityCalibration {
public:
    FloatImage get_float() override { return {}; }
};

} // namespace

std::shared_ptr<iIntensityCalibration> make_intensity_calibration(const std::string&, int) {
    return std::make_shared<NoIntensityCalibration>();
}
