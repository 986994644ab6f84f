#pragma once

#include <stdexcept>
#include <string>

namespace dp::one {

// Raised by a calibration image's sink when the image cannot be used; the
// stage that loads it logs the text and goes on without the correction.
class CalibrationLoadFailure : public std::runtime_error {
public:
    explicit CalibrationLoadFailure(const std::string& text) : std::runtime_error(text) {}
};

} // namespace dp::one
