#pragma once

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modules/module601/Usb3Bridge.h"
#include "modules/module601/sim/DetectorModel.h"
#include "modules/module601/sim/SimScenario.h"

// The bridge backend this module is built with: devices and detectors that
// exist only in memory, described by a scenario file (SimScenario.h) that
// the environment variable ZK_USB3_SIM names. Nothing else reads that
// setting.
//
// The scenario is read again whenever the driver version is asked for while
// none of its devices is open (the module asks for it first each time it
// builds a device), so a program (a test) may describe the next devices
// between opens. Time is virtual: a read that finds too few bytes ends at
// once with FT_TIMEOUT and moves the virtual clock on by the pipe's
// time-out, unless the scenario asks for a real wait. Every call is written
// to the scenario's transcript file, if it names one.
//
// Calls may come from several threads; a read that waits in real time does
// not hold up calls on other devices.
class SimulatedBridge final : public usb3::iBridge {
public:
    static constexpr const char* kSetting = "ZK_USB3_SIM";

    // `scenario_path` empty: taken from the setting at each reload.
    explicit SimulatedBridge(std::string scenario_path = {});
    ~SimulatedBridge() override;

    usb3::Status driver_version(std::uint32_t& version) override;
    usb3::Status library_version(std::uint32_t& version) override;
    usb3::Status create_device_info_list(std::uint32_t& count) override;
    usb3::Status get_device_info_list(std::vector<usb3::DeviceInfo>& list) override;
    usb3::Status open_by_index(std::uint32_t index, usb3::Handle& handle) override;
    usb3::Status close(usb3::Handle handle) override;
    usb3::Status manufacturer_descriptor(usb3::Handle handle, std::vector<std::uint8_t>& descriptor) override;
    usb3::Status get_pipe_timeout(usb3::Handle handle, std::uint8_t pipe, std::uint32_t& milliseconds) override;
    usb3::Status set_pipe_timeout(usb3::Handle handle, std::uint8_t pipe, std::uint32_t milliseconds) override;
    usb3::Status flush_pipe(usb3::Handle handle, std::uint8_t pipe) override;
    usb3::Status write_pipe(usb3::Handle handle, std::uint8_t pipe, const void* data, std::uint32_t length,
                            std::uint32_t& transferred) override;
    usb3::Status read_pipe(usb3::Handle handle, std::uint8_t pipe, void* data, std::uint32_t length,
                           std::uint32_t& transferred) override;
    usb3::Status device_descriptor(usb3::Handle handle, usb3::DeviceDescriptor& descriptor) override;
    usb3::Status configuration_descriptor(usb3::Handle handle, usb3::ConfigurationDescriptor& descriptor) override;
    usb3::Status pipe_information(usb3::Handle handle, std::uint8_t interface_index, std::uint8_t pipe_index,
                                  usb3::PipeInformation& information) override;

private:
    struct SimDevice {
        SimScenario::Device entry;
        bool opened = false;
        std::uint32_t read_timeout_ms = 0;
        std::uint32_t write_timeout_ms = 0;
        std::unique_ptr<DetectorModel> detector;
    };

    // What an injection makes of one call.
    struct Outcome {
        usb3::Status status = 0;
        bool limit = false;
        std::uint32_t transferred = 0;
        bool dropped = false;
    };

    void reload();
    Outcome next_outcome(const std::string& call);
    // The open device of the handle, or null.
    SimDevice* device_of(usb3::Handle handle);
    void note(const std::string& line);
    std::string handle_text(usb3::Handle handle) const;

    const std::string scenario_path_;
    std::mutex mutex_;
    std::condition_variable data_;
    SimScenario scenario_;
    std::vector<SimDevice> devices_;
    std::vector<usb3::DeviceInfo> snapshot_;
    // Open handles and the device index each names.
    std::map<usb3::Handle, size_t> handles_;
    usb3::Handle next_handle_ = 1;
    std::map<std::string, unsigned> calls_;
    unsigned long long clock_ms_ = 0;
    std::FILE* transcript_ = nullptr;
    bool told_missing_ = false;
};
