#pragma once

#include <memory>
#include <mutex>

#include "api/DeviceDescriptor.h"
#include "udps/StreamDataPipe.h"

namespace api {

// The facade of the older single-device interface (zk_tdc_init): a
// DeviceDescriptor that also keeps the library-allocated event buffer of
// zk_tdc_alloc_buffer, filled by the processing with the event words of the
// device's output format.
class DeviceDescriptorDeprecated final : public DeviceDescriptor {
public:
    explicit DeviceDescriptorDeprecated(std::unique_ptr<IConfiguration> configuration);
    DeviceDescriptorDeprecated(std::unique_ptr<IConfiguration> configuration, DeviceFactory device_factory,
                               IntensityCalibrationFactory calibration_factory = make_intensity_calibration);
    ~DeviceDescriptorDeprecated() override;

    // A size replaces the event buffer by a new one, whose address goes to
    // *buffer (the old one stays when the new one cannot be made); 0
    // releases it.
    int alloc_buffer(void** buffer, size_t bytes) override;
    // Writes the words in the buffer as a 32-bit int; -10 without a buffer.
    int get_events_count(void* count) override;
    int get_statistics(statistics_t* statistics) override;

private:
    std::shared_ptr<udps::iAllocateBufferDeprecated> make_buffer(size_t bytes);

    std::mutex holder_mutex_;
    // The buffer pipe, or a placeholder while there is no buffer.
    std::shared_ptr<udps::iAllocateBufferDeprecated> holder_;
};

} // namespace api
