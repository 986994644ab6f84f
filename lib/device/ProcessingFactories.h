#pragma once

#include <functional>
#include <memory>

#include "device/DeviceParams.h"
#include "device/iTransformation.h"
#include "device/threads/iProcessingThread.h"

class IConfiguration;

// What a device makes of code on the floors above it: its data-processing
// thread and the coordinate transformation of its kind. The library's roof,
// which links those floors, hands them to every device it opens, so that the
// device floor links without them.
struct ProcessingFactories {
    std::function<std::unique_ptr<iProcessingThread>()> processing_thread;
    // The transformation of the device kind `dev.device_type`; `dld_stream` is
    // true when the input words carry no time-data field. Reads the
    // calibration files from the current directory. error::BadConfigurationFile
    // when the correction grid file cannot be taken.
    std::function<std::unique_ptr<iTransformation>(const DevParams& dev, const IConfiguration& config,
                                                   bool dld_stream)>
        transformation;
};
