/*
 * Picks a device index by trying the candidates one by one. A single snapshot of the device list
 * is taken, and the indexes used for opening, logging and the result all refer to it. Each
 * candidate is held open just long enough to be checked, because its manufacturer can be read only
 * through an open handle, while its serial number comes from the list record. The caller gets an
 * index, not an open device.
 */
#include "modules/module601/DeviceScan.h"

#include <string>
#include <vector>

#include "modules/module601/FtStatus.h"
#include "modules/module601/Log601.h"
#include "modules/module601/OpenUsbDevice.h"
#include "modules/module601/StringDescriptor.h"

namespace {

// A failed call and an empty bus both give an empty list, so the caller cannot tell them apart.
std::vector<usb3::DeviceInfo> device_list(usb3::iBridge& bridge) {
    std::uint32_t count = 0;
    if (bridge.create_device_info_list(count) != usb3::kOk || count == 0) return {};
    std::vector<usb3::DeviceInfo> list(count);
    if (bridge.get_device_info_list(list) != usb3::kOk) return {};
    return list;
}

// The first match wins, so flags 0x5 (opened and USB 3) show as "[USB 3]"; the raw value logged
// beside the text still shows the opened bit.
const char* flags_text(std::uint32_t flags) {
    if (flags & usb3::kFlagUsb3) return "[USB 3]";
    if (flags & usb3::kFlagUsb2) return "[USB 2]";
    if (flags & usb3::kFlagOpened) return "[OPENED]";
    return "";
}

void log_device_list(const std::vector<usb3::DeviceInfo>& list) {
    log601("List of Connected Devices");
    for (size_t i = 0; i < list.size(); ++i) {
        const usb3::DeviceInfo& device = list[i];
        log601(" Device[%d]", static_cast<int>(i));
        log601("  Flags: 0x%x %s | Type: %d | ID: 0x%08X | ftHandle=0x%x", device.flags, flags_text(device.flags),
               static_cast<int>(device.type), device.id, static_cast<unsigned>(device.handle));
        log601("  SerialNumber=%s", device.serial_number.c_str());
        log601("  Description=%s", device.description.c_str());
    }
}

// A descriptor that cannot be read gives an empty text, which then fails the comparison with a
// configured manufacturer.
std::string manufacturer_of(const OpenUsbDevice& device) {
    std::vector<std::uint8_t> descriptor;
    if (device.bridge().manufacturer_descriptor(device.handle(), descriptor) != usb3::kOk) return {};
    return string_descriptor_text(descriptor);
}

// An empty option switches its check off; when both are set, both must match exactly, including
// case.
bool passes(const OpenUsbDevice& device, const usb3::DeviceInfo& info, int index, const Options601& options) {
    if (!options.manufacturer.empty()) {
        const std::string manufacturer = manufacturer_of(device);
        if (manufacturer != options.manufacturer) {
            // The sizes help when two names look alike in the log but differ in length, for
            // instance by a trailing space.
            if (options.debug_level >= 2)
                log601("manufacturer mismatch: device[%d]=%s config=%s (string sizes %d %d)", index,
                       manufacturer.c_str(), options.manufacturer.c_str(), static_cast<int>(manufacturer.size()),
                       static_cast<int>(options.manufacturer.size()));
            return false;
        }
    }
    if (!options.serial.empty() && info.serial_number != options.serial) {
        if (options.debug_level >= 2)
            log601("serial number mismatch: device[%d]=%s config=%s", index, info.serial_number.c_str(),
                   options.serial.c_str());
        return false;
    }
    return true;
}

} // namespace

std::optional<std::uint32_t> scan_devices(const std::shared_ptr<usb3::iBridge>& bridge, const Options601& options) {
    const std::vector<usb3::DeviceInfo> list = device_list(*bridge);
    if (options.debug_level >= 1) log_device_list(list);

    std::optional<std::uint32_t> selected;
    for (size_t i = 0; i < list.size(); ++i) {
        // A device that someone has open is never taken from them.
        if (list[i].flags & usb3::kFlagOpened) continue;
        const auto index = static_cast<std::uint32_t>(i);
        // Closed by its destructor at the end of each pass, including the continue below, so no
        // two candidates are open at once.
        const OpenUsbDevice candidate(bridge, index);
        if (!candidate.is_open()) continue;
        // There is no break, so a later match replaces an earlier one: if devices 0 and 2 pass, 2
        // is returned.
        if (passes(candidate, list[i], static_cast<int>(i), options)) selected = index;
    }
    if (selected && options.debug_level >= 2)
        log601("after scanning devices, device index %d was selected.", static_cast<int>(*selected));
    return selected;
}
