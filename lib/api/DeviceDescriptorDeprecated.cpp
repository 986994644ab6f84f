#include "api/DeviceDescriptorDeprecated.h"

#include <utility>

#include "config/IConfiguration.h"
#include "core/ReturnCodes.h"
#include "core/errors.h"
#include "device/DeviceParams.h"
#include "device/iDLD.h"

namespace api {

namespace {

// Stands in while no buffer is allocated.
class AllocateDeprecatedNotInitialized final : public udps::iAllocateBufferDeprecated {
public:
    uint64_t events_count() override { throw error::NotInitialized("DeviceDescriptor[970]: Not initialized"); }
    int get_statistics(statistics_t*) override { return -10; }
    int pipe_id() override { return -10; }
    void* buffer_address() override { throw error::NotInitialized("DeviceDescriptor[975]: Not initialized"); }
};

} // namespace

DeviceDescriptorDeprecated::DeviceDescriptorDeprecated(std::unique_ptr<IConfiguration> configuration)
    : DeviceDescriptor(std::move(configuration)), holder_(std::make_shared<AllocateDeprecatedNotInitialized>()) {}

DeviceDescriptorDeprecated::DeviceDescriptorDeprecated(std::unique_ptr<IConfiguration> configuration,
                                                       DeviceFactory device_factory,
                                                       IntensityCalibrationFactory calibration_factory)
    : DeviceDescriptor(std::move(configuration), std::move(device_factory), std::move(calibration_factory)),
      holder_(std::make_shared<AllocateDeprecatedNotInitialized>()) {}

DeviceDescriptorDeprecated::~DeviceDescriptorDeprecated() { holder_.reset(); }

std::shared_ptr<udps::iAllocateBufferDeprecated> DeviceDescriptorDeprecated::make_buffer(size_t bytes) {
    zk_tdc_format format{};
    device_object().dld().get_format(&format);
    const bool flim = device_object().device_type() == vocabulary::kDevTypeFLIM;
    device::iControlRunningIdle& stopper = device_object().interrupt_target();
    switch (format.total_bits) {
    case 32:
        return udps::open_stream_pipe_deprecated(pipe_list(), udps::make_stream_format_params<uint32_t>(format, flim),
                                                 stopper, bytes);
    case 64:
        return udps::open_stream_pipe_deprecated(pipe_list(), udps::make_stream_format_params<uint64_t>(format, flim),
                                                 stopper, bytes);
    default: throw error::NotImplemented("DeviceDescriptor[961]: Unimplemented");
    }
}

int DeviceDescriptorDeprecated::alloc_buffer(void** buffer, size_t bytes) {
    // From a client callback of this device's pipes the list is locked by
    // this very thread.
    if (pipe_list().delivering_here()) return kNotReady;
    // The new buffer exists before the old one goes, so a failure keeps it.
    // It is made outside the lock: a large one takes long to allocate and
    // clear, and the calls that read the buffer must not wait for that.
    std::shared_ptr<udps::iAllocateBufferDeprecated> next =
        bytes != 0 ? make_buffer(bytes) : std::make_shared<AllocateDeprecatedNotInitialized>();
    void* const next_address = bytes != 0 ? next->buffer_address() : nullptr;
    std::shared_ptr<udps::iAllocateBufferDeprecated> previous;
    {
        std::lock_guard<std::mutex> lock(holder_mutex_);
        previous = std::exchange(holder_, std::move(next));
    }
    // The previous pipe leaves the list after the lock: a client callback
    // that asks for the event count holds the list's lock while it waits
    // for this one. Its buffer is released after the lock, for the same
    // reason as above.
    pipe_list().close_pipe(previous->pipe_id());
    previous.reset();
    if (bytes != 0 && buffer) *buffer = next_address;
    return 0;
}

int DeviceDescriptorDeprecated::get_events_count(void* count) {
    std::lock_guard<std::mutex> lock(holder_mutex_);
    const auto words = static_cast<int32_t>(holder_->events_count());
    if (count) *static_cast<int32_t*>(count) = words;
    return 0;
}

int DeviceDescriptorDeprecated::get_statistics(statistics_t* statistics) {
    std::lock_guard<std::mutex> lock(holder_mutex_);
    return holder_->get_statistics(statistics);
}

} // namespace api
