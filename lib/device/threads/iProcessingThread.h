#pragma once

#include <memory>

class IConfiguration;

namespace device {

class iProcessingDevice;
class iTransformation;
struct DevParams;

// The device's data-processing thread as the device sees it. The processing
// sits on the floor above and implements it; the device only starts it once
// its reader runs and joins it when it shuts down.
class iProcessingThread {
public:
    virtual ~iProcessingThread() = default;

    // Makes the coordinate transformation of the device kind
    // `dev.device_type` that the processing applies; `dld_stream` is true
    // when the input words carry no time-data field. The processing keeps it
    // as its own, typed as it applies it, for as long as this object lives;
    // the device gets the part it drives (the reload at measurement starts).
    // Reads the calibration files from the current directory.
    // error::BadConfigurationFile when the correction grid file cannot be
    // taken. Called once, before start.
    virtual iTransformation& make_transformation(const DevParams& dev, const IConfiguration& config,
                                                 bool dld_stream) = 0;

    // Starts the thread on the device, which stays until the thread has
    // been joined. error::System when no thread can be made.
    virtual void start(iProcessingDevice& device) = 0;
    // Waits for the thread to end; nothing when none runs or when called on
    // the thread itself. The device first makes its producer report closed.
    virtual void join() = 0;
    virtual bool started() const = 0;
};

} // namespace device
