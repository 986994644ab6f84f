#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modules/module601/Usb3Bridge.h"

// What the simulated bridge is told to be: its device list, the detector
// behind each device, and the faults to inject. Read from a text file, one
// directive per line; blank lines and lines starting with "#" are skipped;
// numbers are decimal or 0x-hexadecimal; relative file names are taken from
// the scenario file's folder.
//
//   device <serial> [manufacturer=<text>] [description=<text>] [opened] [usb2]
//       a connected device (USB 3 unless usb2; "opened": some other program
//       has it open). The manufacturer defaults to "VorlandQuistek" and may
//       hold UTF-8; an empty one gives an empty descriptor.
//   words <file>             the detector's data: hexadecimal words as the
//                            simulated device reads them
//   register <address> <value>   a register's value before anything is written
//   fifo <packets>           register 3 answers this instead of the packets
//                            the detector has ready
//   silent                   the detector never answers a data request
//   pipe_timeout <ms>        both pipes' time-out when a device is opened
//                            (default 5000)
//   empty_read_wait_ms <ms>  a read that finds too few bytes waits this long
//                            in real time before it times out (default 0:
//                            only the virtual clock moves)
//   driver_version <value>, library_version <value>
//   transcript <file>        every call, one line each, to this file
//   inject <call> <n> [status=<code>] [transferred=<bytes>] [dropped]
//       the n-th call (from 1) of that kind since the scenario was loaded
//       returns <code>, moves only <bytes>, or (writes) reports success but
//       never reaches the detector. Calls: create_list, get_list, open,
//       close, manufacturer, get_timeout, set_timeout, flush, write, read,
//       driver_version, library_version, device_descriptor,
//       configuration_descriptor, pipe_information.
struct SimScenario {
    struct Device {
        std::string serial;
        std::string manufacturer = "VorlandQuistek";
        std::string description = "USB3 detector";
        bool opened_elsewhere = false;
        bool usb2 = false;
    };

    struct Injection {
        std::string call;
        unsigned nth = 0;
        std::optional<usb3::Status> status;
        std::optional<std::uint32_t> transferred;
        bool dropped = false;
    };

    std::vector<Device> devices;
    std::string words_file;
    std::map<std::uint32_t, std::uint32_t> registers;
    std::optional<std::uint32_t> fifo_count;
    bool silent = false;
    std::uint32_t pipe_timeout_ms = 5000;
    unsigned empty_read_wait_ms = 0;
    std::uint32_t driver_version = 0x01030004;
    std::uint32_t library_version = 0x01030019;
    std::string transcript_file;
    std::vector<Injection> injections;
    // Lines that were not understood, as "line <n>: <text>".
    std::vector<std::string> errors;
};

// `folder` resolves relative file names.
SimScenario parse_sim_scenario(const std::string& text, const std::string& folder);

// Reads the file; an unreadable file gives a scenario without devices and
// one error.
SimScenario load_sim_scenario(const std::string& path);
