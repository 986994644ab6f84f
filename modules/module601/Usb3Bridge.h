#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What module 601 needs of the host library of the USB 3 FIFO bridge chip,
// and nothing more. The module is built with one backend that implements
// it; a backend over the chip maker's library maps each call onto one call
// of that library.
namespace usb3 {

// 0 is success; the other values and their texts: FtStatus.h.
using Status = std::uint32_t;

// An opened device; 0 is none.
using Handle = std::uint64_t;

// Requests go out on pipe 0x02, register values and data come in on 0x82.
constexpr std::uint8_t kWritePipe = 0x02;
constexpr std::uint8_t kReadPipe = 0x82;

// Flags of a device-list record.
constexpr std::uint32_t kFlagOpened = 0x1;
constexpr std::uint32_t kFlagUsb2 = 0x2;
constexpr std::uint32_t kFlagUsb3 = 0x4;

// One record of the device list.
struct DeviceInfo {
    std::uint32_t flags = 0;
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::uint32_t location = 0;
    std::string serial_number; // at most 15 characters
    std::string description;   // at most 31 characters
    Handle handle = 0;
};

struct DeviceDescriptor {
    std::uint8_t num_configurations = 0;
};

struct ConfigurationDescriptor {
    std::uint8_t length = 0;
    std::uint8_t descriptor_type = 0;
    std::uint16_t total_length = 0;
    std::uint8_t num_interfaces = 0;
    std::uint8_t configuration_value = 0;
    std::uint8_t configuration_index = 0;
    std::uint8_t attributes = 0;
    std::uint8_t max_power = 0;
};

// Pipe types: 0 control, 1 isochronous, 2 bulk, 3 interrupt.
struct PipeInformation {
    std::uint8_t pipe_type = 0;
    std::uint8_t pipe_id = 0;
    std::uint16_t maximum_packet_size = 0;
    std::uint8_t interval = 0;
};

class iBridge {
public:
    virtual ~iBridge() = default;

    // Versions packed into 32 bits: the driver's bytes from the top are
    // major, minor, build, revision; the library's top byte is major, the
    // next minor, the low 16 bits build.
    virtual Status driver_version(std::uint32_t& version) = 0;
    virtual Status library_version(std::uint32_t& version) = 0;

    // Takes a snapshot of the connected devices and tells how many.
    virtual Status create_device_info_list(std::uint32_t& count) = 0;
    // Fills at most list.size() records of the snapshot and shrinks the
    // list to the number filled.
    virtual Status get_device_info_list(std::vector<DeviceInfo>& list) = 0;

    // Opens the device at this index of the snapshot.
    virtual Status open_by_index(std::uint32_t index, Handle& handle) = 0;
    virtual Status close(Handle handle) = 0;

    // The manufacturer string descriptor of the chip configuration: a length
    // byte L, a type byte, then (L - 2) / 2 UTF-16 code units, low byte first.
    virtual Status manufacturer_descriptor(Handle handle, std::vector<std::uint8_t>& descriptor) = 0;

    virtual Status get_pipe_timeout(Handle handle, std::uint8_t pipe, std::uint32_t& milliseconds) = 0;
    virtual Status set_pipe_timeout(Handle handle, std::uint8_t pipe, std::uint32_t milliseconds) = 0;
    // Drops whatever the pipe holds.
    virtual Status flush_pipe(Handle handle, std::uint8_t pipe) = 0;

    // Blocking transfers: they end when `length` bytes moved or the pipe's
    // time-out passed; `transferred` tells how many moved either way.
    virtual Status write_pipe(Handle handle, std::uint8_t pipe, const void* data, std::uint32_t length,
                              std::uint32_t& transferred) = 0;
    virtual Status read_pipe(Handle handle, std::uint8_t pipe, void* data, std::uint32_t length,
                             std::uint32_t& transferred) = 0;

    // Descriptors, for the debug dump only.
    virtual Status device_descriptor(Handle handle, DeviceDescriptor& descriptor) = 0;
    virtual Status configuration_descriptor(Handle handle, ConfigurationDescriptor& descriptor) = 0;
    virtual Status pipe_information(Handle handle, std::uint8_t interface_index, std::uint8_t pipe_index,
                                    PipeInformation& information) = 0;
};

// The backend the module is built with. Devices hold it while they live, so
// it outlasts every device, also while the module is being unloaded.
std::shared_ptr<iBridge> bridge();

} // namespace usb3
