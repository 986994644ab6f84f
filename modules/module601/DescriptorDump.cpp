/*
 * Writes an opened device's descriptors to the log, working from the device inward: configuration
 * count, configuration descriptor, then two pipes of one interface. Each step queries the bridge
 * and logs only after a successful answer, so the log never shows default field values as if the
 * device had reported them. Nothing is returned to the caller, so a failed query just leaves the
 * log shorter.
 */
#include "modules/module601/DescriptorDump.h"

#include "modules/module601/FtStatus.h"
#include "modules/module601/Log601.h"

namespace {

// The pipes of the FIFO interface.
constexpr std::uint8_t kFifoInterface = 1;

// Returns the whole log line, indentation included, so the caller prints it through "%s". A type
// above 3 gets the "unknown" line.
const char* pipe_type_text(std::uint8_t type) {
    switch (type) {
    case 0: return "  .PipeType = FTPipeTypeControl";
    case 1: return "  .PipeType = FTPipeTypeIsochronous";
    case 2: return "  .PipeType = FTPipeTypeBulk";
    case 3: return "  .PipeType = FTPipeTypeInterrupt";
    default: return "  .PipeType = unknown";
    }
}

} // namespace

void dump_descriptors(usb3::iBridge& bridge, usb3::Handle handle) {
    usb3::DeviceDescriptor device;
    if (bridge.device_descriptor(handle, device) != usb3::kOk) return;
    log601(" nr_configs %d", device.num_configurations);

    usb3::ConfigurationDescriptor configuration;
    if (bridge.configuration_descriptor(handle, configuration) != usb3::kOk) return;
    log601(" confdesc");
    log601("  .bLength 0x%02X", configuration.length);
    log601("  .bDescriptorType 0x%02X", configuration.descriptor_type);
    log601("  .wTotalLength 0x%04X", configuration.total_length);
    log601("  .bNumInterfaces 0x%02X", configuration.num_interfaces);
    log601("  .bConfigurationValue 0x%02X", configuration.configuration_value);
    log601("  .iConfiguration 0x%02X", configuration.configuration_index);
    log601("  .bmAttributes 0x%02X", configuration.attributes);
    log601("  .MaxPower 0x%02X", configuration.max_power);

    for (std::uint8_t pipe = 0; pipe < 2; ++pipe) {
        usb3::PipeInformation information;
        const usb3::Status status = bridge.pipe_information(handle, kFifoInterface, pipe, information);
        if (status != usb3::kOk) {
            // Only a failure on pipe 0 is named. If pipe 0 answered and pipe 1 does not, the dump
            // ends silently with one pipe logged.
            if (pipe == 0) log601(" %s", ft_status_name(status));
            return;
        }
        log601(" Pipe %d", pipe);
        log601("%s", pipe_type_text(information.pipe_type));
        log601("  .PipeId = 0x%02X", information.pipe_id);
        log601("  .MaximumPacketSize = 0x%04X", information.maximum_packet_size);
        log601("  .Interval = 0x%02X", information.interval);
    }
}
