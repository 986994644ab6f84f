/*
 * Adapts the calibration file reader to the interface that a facade hands out. The constructor
 * passes the file name and normalisation setting to the provider, and get_float later asks it for
 * the image and describes the result.
 */
#include "api/IntensityCalibration.h"

#include "udps/cal/CalIntensProvider.h"

namespace api {

namespace {

// The facade's calibration: the float factors of the file, loaded once.
class FileIntensityCalibration final : public iIntensityCalibration {
public:
    FileIntensityCalibration(const std::string& file, int normalize) : provider_(file) {
        provider_.set_normalize(normalize);
    }

    FloatImage get_float() override {
        const cal::CalIntensBuffered<float>& image = provider_.get_float();
        FloatImage result;
        result.loaded = image.valid;
        if (image.valid) {
            // Points at the provider's factors without copying them; an invalid image leaves the
            // pointer null.
            result.values = &image.factors;
            result.width = image.width;
            result.height = image.height;
        }
        return result;
    }

private:
    cal::CalIntensProvider provider_;
};

} // namespace

std::shared_ptr<iIntensityCalibration> make_intensity_calibration(const std::string& file, int normalize) {
    return std::make_shared<FileIntensityCalibration>(file, normalize);
}

} // namespace api
