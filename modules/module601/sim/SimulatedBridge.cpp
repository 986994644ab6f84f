/*
 * Plays a USB 3 bridge from a scenario instead of hardware. Each bridge call takes the mutex,
 * looks up an injected outcome, does its work and notes the result in the transcript. Asking for
 * the driver version loads the scenario while no handle is open; creating the device list then
 * takes the snapshot that listing and opening rely on. Handles map to indexes into devices_, so
 * that vector must not be rebuilt while one is open. Writes feed the device's detector model, and
 * reads take the bytes it has queued.
 */
#include "modules/module601/sim/SimulatedBridge.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "modules/module601/FtStatus.h"
#include "modules/module601/Log601.h"

namespace {

// Returned by a read whose handle was closed while it waited.
constexpr usb3::Status kOperationAborted = 20;

// USB string descriptor type.
constexpr std::uint8_t kStringDescriptor = 3;

std::string hex8(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string status_text(usb3::Status status) { return ft_status_name(status); }

// UTF-8 text as UTF-16 code units; a broken sequence gives U+FFFD.
std::vector<std::uint16_t> utf16_units(const std::string& text) {
    std::vector<std::uint16_t> units;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // This value stays when no lead pattern below matches, for example for a stray
        // continuation byte such as 0x80, which then uses up one byte.
        std::uint32_t code = 0xFFFD;
        size_t length = 1;
        if (byte < 0x80)
            code = byte;
        else if ((byte & 0xE0) == 0xC0)
            length = 2, code = byte & 0x1F;
        else if ((byte & 0xF0) == 0xE0)
            length = 3, code = byte & 0x0F;
        else if ((byte & 0xF8) == 0xF0)
            length = 4, code = byte & 0x07;
        if (length > 1) {
            // The length is tested before the loop, so text[i + k] is never read past the end of
            // the text.
            bool valid = i + length <= text.size();
            for (size_t k = 1; valid && k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                valid = (next & 0xC0) == 0x80;
                // Each continuation byte adds six bits: for C3 BC, 3 becomes (3 << 6) | 0x3C =
                // 0xFC.
                code = (code << 6) | (next & 0x3F);
            }
            // After a broken sequence only its first byte is skipped. The following bytes are
            // decoded anew, so a valid character right behind it is kept.
            if (!valid) code = 0xFFFD, length = 1;
        }
        if (code >= 0x10000) {
            // Codes above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
            // gives 0xD83D and 0xDE00.
            code -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code));
        }
        i += length;
    }
    return units;
}

std::vector<std::uint8_t> string_descriptor(const std::string& text) {
    std::vector<std::uint16_t> units = utf16_units(text);
    // The first descriptor byte holds the total length, 2 + 2 * units. With 126 units that is 254,
    // and one more would not fit into a byte. An empty text gives just the two header bytes.
    units.resize(std::min<size_t>(units.size(), 126));
    std::vector<std::uint8_t> descriptor{static_cast<std::uint8_t>(2 + 2 * units.size()), kStringDescriptor};
    for (const std::uint16_t unit : units) {
        descriptor.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        descriptor.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return descriptor;
}

// A request message as the transcript shows it: {first, second} for 8
// bytes, else its length.
std::string message_text(const void* data, std::uint32_t length) {
    // Null data is shown by its length too, so it is never dereferenced. The bytes 08 00 00 00 01
    // 00 00 00 appear as {8, 1}.
    if (length != 8 || !data) return "<" + std::to_string(length) + " bytes>";
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t words[2] = {0, 0};
    for (int w = 0; w < 2; ++w)
        for (int i = 3; i >= 0; --i) words[w] = (words[w] << 8) | bytes[4 * w + i];
    return "{" + std::to_string(words[0]) + ", " + std::to_string(words[1]) + "}";
}

} // namespace

SimulatedBridge::SimulatedBridge(std::string scenario_path) : scenario_path_(std::move(scenario_path)) {}

SimulatedBridge::~SimulatedBridge() {
    if (transcript_) std::fclose(transcript_);
}

// Starts the simulation afresh. The caller must hold mutex_ and have no open handles: handles_ is
// not cleared here, and its indexes would point into the replaced devices_.
void SimulatedBridge::reload() {
    std::string path = scenario_path_;
    // A path given to the constructor wins. Otherwise the environment is asked at every reload, so
    // a changed setting takes effect at the next one.
    if (path.empty()) {
        const char* setting = std::getenv(kSetting);
        path = setting ? setting : "";
    }
    if (path.empty()) {
        scenario_ = SimScenario{};
        // The flag is never reset, so repeated reloads without a scenario log this message only
        // once.
        if (!told_missing_) log601("simulated USB 3 bridge: no devices; %s names no device list file", kSetting);
        told_missing_ = true;
    } else {
        scenario_ = load_sim_scenario(path);
        for (const auto& error : scenario_.errors)
            log601("simulated USB 3 bridge: %s: not understood", error.c_str());
    }

    // The devices share one read-only copy of the data, while each detector has its own registers
    // and queues.
    const auto words = std::make_shared<const SimWords>(load_sim_words(scenario_.words_file));
    devices_.clear();
    for (const auto& entry : scenario_.devices) {
        SimDevice device;
        device.entry = entry;
        device.detector =
            std::make_unique<DetectorModel>(words, scenario_.registers, scenario_.fifo_count, scenario_.silent);
        devices_.push_back(std::move(device));
    }
    snapshot_.clear();
    calls_.clear();
    next_handle_ = 1;
    clock_ms_ = 0;
    // The old transcript is closed before the new one is opened, since both may be the same file.
    // Mode "w" empties it, so a transcript covers one load. If opening fails, the pointer is null
    // and note writes nothing.
    if (transcript_) std::fclose(transcript_);
    transcript_ = scenario_.transcript_file.empty() ? nullptr : std::fopen(scenario_.transcript_file.c_str(), "w");
}

// Must run exactly once per bridge call, with mutex_ held, or the numbers in inject lines would no
// longer match. Counting comes first, so the first call is number 1, and calls that fail later on,
// say for a bad handle, count as well.
SimulatedBridge::Outcome SimulatedBridge::next_outcome(const std::string& call) {
    const unsigned count = ++calls_[call];
    Outcome outcome;
    for (const auto& injection : scenario_.injections) {
        if (injection.call != call || injection.nth != count) continue;
        if (injection.status) outcome.status = *injection.status;
        if (injection.transferred) {
            // The separate flag tells an injected count of 0 from no injected count at all.
            outcome.limit = true;
            outcome.transferred = *injection.transferred;
        }
        // When several injections match the same call, the last one decides this flag, whereas
        // status and count are replaced only by an injection that sets them.
        outcome.dropped = injection.dropped;
    }
    return outcome;
}

// Gives null for a handle that is unknown or closed. The pointer leads into devices_ and must be
// looked up again once mutex_ has been released, because a reload replaces the vector.
SimulatedBridge::SimDevice* SimulatedBridge::device_of(usb3::Handle handle) {
    const auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : &devices_[found->second];
}

void SimulatedBridge::note(const std::string& line) {
    if (!transcript_) return;
    std::fputs((line + "\n").c_str(), transcript_);
    // Flushing after every line keeps the transcript readable up to the last call even if the
    // program ends abruptly.
    std::fflush(transcript_);
}

std::string SimulatedBridge::handle_text(usb3::Handle handle) const { return "#" + std::to_string(handle); }

usb3::Status SimulatedBridge::driver_version(std::uint32_t& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The reload must come before next_outcome because it clears the call counts; this call is
    // then number 1 of the new run. With a handle open the running scenario stays in force.
    if (handles_.empty()) reload();
    const Outcome outcome = next_outcome("driver_version");
    if (outcome.status == usb3::kOk) version = scenario_.driver_version;
    note("driver_version -> " + status_text(outcome.status));
    return outcome.status;
}

usb3::Status SimulatedBridge::library_version(std::uint32_t& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("library_version");
    if (outcome.status == usb3::kOk) version = scenario_.library_version;
    note("library_version -> " + status_text(outcome.status));
    return outcome.status;
}

usb3::Status SimulatedBridge::create_device_info_list(std::uint32_t& count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("create_list");
    if (outcome.status != usb3::kOk) {
        note("create_list -> " + status_text(outcome.status));
        return outcome.status;
    }
    // An injected failure has already returned by now, so a failed call leaves the previous
    // snapshot in place.
    snapshot_.clear();
    for (size_t i = 0; i < devices_.size(); ++i) {
        const SimDevice& device = devices_[i];
        usb3::DeviceInfo info;
        info.flags = device.entry.usb2 ? usb3::kFlagUsb2 : usb3::kFlagUsb3;
        // The flag shows the state at this moment. A later open or close does not change the
        // snapshot until the list is created again.
        if (device.opened || device.entry.opened_elsewhere) info.flags |= usb3::kFlagOpened;
        info.type = 600;
        info.id = 0x0403601F;
        info.location = static_cast<std::uint32_t>(i);
        // Only the listed texts are cut, to 15 and 31 bytes; the transcript line of an open shows
        // the full serial.
        info.serial_number = device.entry.serial.substr(0, 15);
        info.description = device.entry.description.substr(0, 31);
        // A device opened elsewhere gets the opened flag but no handle, since handles_ knows only
        // handles given out here.
        for (const auto& [handle, index] : handles_)
            if (index == i) info.handle = handle;
        snapshot_.push_back(info);
    }
    count = static_cast<std::uint32_t>(snapshot_.size());
    note("create_list -> FT_OK " + std::to_string(count));
    return usb3::kOk;
}

usb3::Status SimulatedBridge::get_device_info_list(std::vector<usb3::DeviceInfo>& list) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("get_list");
    if (outcome.status != usb3::kOk) {
        note("get_list -> " + status_text(outcome.status));
        return outcome.status;
    }
    // The size of the caller's list is its capacity: 5 slots and 2 devices give 2 entries, 1 slot
    // gives only the first. Without an earlier create_device_info_list the result is empty.
    const size_t count = std::min(list.size(), snapshot_.size());
    std::copy_n(snapshot_.begin(), count, list.begin());
    list.resize(count);
    note("get_list -> FT_OK " + std::to_string(count));
    return usb3::kOk;
}

usb3::Status SimulatedBridge::open_by_index(std::uint32_t index, usb3::Handle& handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    Outcome outcome = next_outcome("open");
    const std::string what = "open " + std::to_string(index);
    if (outcome.status != usb3::kOk) {
        note(what + " -> " + status_text(outcome.status));
        return outcome.status;
    }
    // The snapshot test refuses every index until a device list has been created, even if the
    // scenario has devices. The second test keeps the access to devices_ in range.
    if (index >= snapshot_.size() || index >= devices_.size()) {
        note(what + " -> " + status_text(usb3::kDeviceNotFound));
        return usb3::kDeviceNotFound;
    }
    SimDevice& device = devices_[index];
    const std::string named = what + " (" + device.entry.serial + ")";
    if (device.opened || device.entry.opened_elsewhere) {
        note(named + " -> " + status_text(usb3::kDeviceNotOpened));
        return usb3::kDeviceNotOpened;
    }
    device.opened = true;
    // Each open starts with the scenario's time-outs, so values set through an earlier handle are
    // gone. The detector itself is kept: its registers and queued bytes survive a close and reopen
    // until the next reload.
    device.read_timeout_ms = device.write_timeout_ms = scenario_.pipe_timeout_ms;
    // Numbers count upwards and are not reused before a reload, so a closed handle stays invalid
    // when the device is opened again.
    handle = next_handle_++;
    handles_[handle] = index;
    note(named + " -> FT_OK " + handle_text(handle));
    return usb3::kOk;
}

usb3::Status SimulatedBridge::close(usb3::Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("close");
    const std::string what = "close " + handle_text(handle);
    SimDevice* device = device_of(handle);
    // An injected status is reported ahead of a bad handle, and the device then stays open with
    // its handle still valid.
    const usb3::Status status = outcome.status != usb3::kOk ? outcome.status
                                : device                    ? usb3::kOk
                                                            : usb3::kInvalidHandle;
    if (status == usb3::kOk) {
        device->opened = false;
        handles_.erase(handle);
        // Wakes reads waiting in read_pipe. The handle has to be erased first, because their wait
        // condition looks for exactly that.
        data_.notify_all();
    }
    note(what + " -> " + status_text(status));
    return status;
}

usb3::Status SimulatedBridge::manufacturer_descriptor(usb3::Handle handle, std::vector<std::uint8_t>& descriptor) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("manufacturer");
    SimDevice* device = device_of(handle);
    const usb3::Status status = outcome.status != usb3::kOk ? outcome.status
                                : device                    ? usb3::kOk
                                                            : usb3::kInvalidHandle;
    if (status == usb3::kOk) descriptor = string_descriptor(device->entry.manufacturer);
    note("manufacturer " + handle_text(handle) + " -> " + status_text(status));
    return status;
}

usb3::Status SimulatedBridge::get_pipe_timeout(usb3::Handle handle, std::uint8_t pipe, std::uint32_t& milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("get_timeout");
    const std::string what = "get_timeout " + handle_text(handle) + " " + hex8(pipe);
    SimDevice* device = device_of(handle);
    // The injected status comes first, then the handle, then the pipe; the first failure is
    // reported and milliseconds stays unchanged.
    usb3::Status status = outcome.status;
    if (status == usb3::kOk && !device) status = usb3::kInvalidHandle;
    if (status == usb3::kOk && pipe != usb3::kReadPipe && pipe != usb3::kWritePipe) status = usb3::kInvalidParameter;
    if (status != usb3::kOk) {
        note(what + " -> " + status_text(status));
        return status;
    }
    milliseconds = pipe == usb3::kReadPipe ? device->read_timeout_ms : device->write_timeout_ms;
    note(what + " -> FT_OK " + std::to_string(milliseconds));
    return usb3::kOk;
}

usb3::Status SimulatedBridge::set_pipe_timeout(usb3::Handle handle, std::uint8_t pipe, std::uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("set_timeout");
    const std::string what = "set_timeout " + handle_text(handle) + " " + hex8(pipe) + " " +
                             std::to_string(milliseconds);
    SimDevice* device = device_of(handle);
    usb3::Status status = outcome.status;
    if (status == usb3::kOk && !device) status = usb3::kInvalidHandle;
    if (status == usb3::kOk && pipe != usb3::kReadPipe && pipe != usb3::kWritePipe) status = usb3::kInvalidParameter;
    // The conditional selects one of the two fields as an lvalue, so the assignment changes the
    // device itself.
    if (status == usb3::kOk)
        (pipe == usb3::kReadPipe ? device->read_timeout_ms : device->write_timeout_ms) = milliseconds;
    note(what + " -> " + status_text(status));
    return status;
}

usb3::Status SimulatedBridge::flush_pipe(usb3::Handle handle, std::uint8_t pipe) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("flush");
    SimDevice* device = device_of(handle);
    usb3::Status status = outcome.status;
    if (status == usb3::kOk && !device) status = usb3::kInvalidHandle;
    if (status == usb3::kOk && pipe != usb3::kReadPipe && pipe != usb3::kWritePipe) status = usb3::kInvalidParameter;
    // Flushing the write pipe succeeds without effect, as the detector acts on messages at once
    // and keeps none. On the read pipe only bytes already answered are dropped; measurement data
    // not yet requested stays in the detector.
    if (status == usb3::kOk && pipe == usb3::kReadPipe) device->detector->flush();
    note("flush " + handle_text(handle) + " " + hex8(pipe) + " -> " + status_text(status));
    return status;
}

usb3::Status SimulatedBridge::write_pipe(usb3::Handle handle, std::uint8_t pipe, const void* data,
                                         std::uint32_t length, std::uint32_t& transferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("write");
    const std::string what = "write " + handle_text(handle) + " " + hex8(pipe) + " " + message_text(data, length);
    transferred = 0;
    SimDevice* device = device_of(handle);
    usb3::Status status = usb3::kOk;
    // Argument errors win over an injected status here, because a partial transfer needs a valid
    // device and valid data.
    if (!device)
        status = usb3::kInvalidHandle;
    else if (pipe != usb3::kWritePipe || (!data && length != 0))
        status = usb3::kInvalidParameter;
    // An injected error that carries a byte count still moves those bytes before it is reported;
    // without a count it moves none. With transferred=4 an 8-byte message reaches the detector as
    // 4 bytes, which it ignores as incomplete.
    if (status == usb3::kOk && (outcome.status == usb3::kOk || outcome.limit)) {
        const std::uint32_t moved = outcome.limit ? std::min(outcome.transferred, length) : length;
        // A dropped write skips only this step, so the caller still sees the full count.
        if (!outcome.dropped) device->detector->receive(static_cast<const std::uint8_t*>(data), moved);
        transferred = moved;
    }
    if (status == usb3::kOk) status = outcome.status;
    note(what + " -> " + status_text(status) + " " + std::to_string(transferred));
    return status;
}

usb3::Status SimulatedBridge::read_pipe(usb3::Handle handle, std::uint8_t pipe, void* data, std::uint32_t length,
                                        std::uint32_t& transferred) {
    // The wait below has to release the mutex, which lock_guard cannot do; other threads can then
    // write or close meanwhile.
    std::unique_lock<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("read");
    const std::string what = "read " + handle_text(handle) + " " + hex8(pipe) + " " + std::to_string(length);
    transferred = 0;
    SimDevice* device = device_of(handle);
    usb3::Status status = usb3::kOk;
    if (!device)
        status = usb3::kInvalidHandle;
    else if (pipe != usb3::kReadPipe || (!data && length != 0))
        status = usb3::kInvalidParameter;
    else if (outcome.status != usb3::kOk && !outcome.limit)
        status = outcome.status;
    // An injected status without a byte count ends the read here and leaves queued bytes for the
    // next one. With a count the read goes on and delivers up to that many.
    if (status != usb3::kOk) {
        note(what + " -> " + status_text(status) + " 0");
        return status;
    }

    const std::uint32_t wanted = outcome.limit ? std::min(outcome.transferred, length) : length;
    if (device->detector->queued() < wanted && scenario_.empty_read_wait_ms != 0) {
        // Stands in for the wait on the bus; a close ends it early.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(scenario_.empty_read_wait_ms);
        // Only the loss of the handle ends this wait early. Bytes queued by a write in the
        // meantime are picked up after the deadline.
        data_.wait_until(lock, deadline, [&] { return device_of(handle) == nullptr; });
        // The mutex was free during the wait, so the old pointer may refer to a closed device or
        // to a list that a reload has replaced.
        device = device_of(handle);
        if (!device) {
            note(what + " -> " + status_text(kOperationAborted) + " 0");
            return kOperationAborted;
        }
    }
    transferred = device->detector->take(static_cast<std::uint8_t*>(data), wanted);
    std::string waited;
    // With an injected count the injected status is final: the read reports no time-out even when
    // fewer bytes arrive, and the clock stands still.
    if (outcome.limit) {
        status = outcome.status;
    } else if (transferred < length) {
        // A short read times out but still delivers what there was. With 4 bytes queued, 8
        // requested and a time-out of 5000 ms, transferred is 4 and the virtual clock moves on by
        // 5000 without any real delay here.
        clock_ms_ += device->read_timeout_ms;
        status = usb3::kTimeout;
        waited = " after " + std::to_string(device->read_timeout_ms) + " ms, clock " + std::to_string(clock_ms_) +
                 " ms";
    }
    note(what + " -> " + status_text(status) + " " + std::to_string(transferred) + waited);
    return status;
}

usb3::Status SimulatedBridge::device_descriptor(usb3::Handle handle, usb3::DeviceDescriptor& descriptor) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("device_descriptor");
    usb3::Status status = outcome.status;
    if (status == usb3::kOk && !device_of(handle)) status = usb3::kInvalidHandle;
    // Only this field is set; the rest of the caller's structure stays as it was.
    if (status == usb3::kOk) descriptor.num_configurations = 1;
    note("device_descriptor " + handle_text(handle) + " -> " + status_text(status));
    return status;
}

usb3::Status SimulatedBridge::configuration_descriptor(usb3::Handle handle,
                                                       usb3::ConfigurationDescriptor& descriptor) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("configuration_descriptor");
    usb3::Status status = outcome.status;
    if (status == usb3::kOk && !device_of(handle)) status = usb3::kInvalidHandle;
    if (status == usb3::kOk) {
        // Length 9 and type 2 are what the USB standard lays down for a configuration descriptor.
        // The count of two interfaces has to fit pipe_information, which answers for interface 1.
        descriptor.length = 9;
        descriptor.descriptor_type = 2;
        descriptor.total_length = 0x0049;
        descriptor.num_interfaces = 2;
        descriptor.configuration_value = 1;
        descriptor.configuration_index = 0;
        descriptor.attributes = 0xE0;
        descriptor.max_power = 0x32;
    }
    note("configuration_descriptor " + handle_text(handle) + " -> " + status_text(status));
    return status;
}

usb3::Status SimulatedBridge::pipe_information(usb3::Handle handle, std::uint8_t interface_index,
                                               std::uint8_t pipe_index, usb3::PipeInformation& information) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Outcome outcome = next_outcome("pipe_information");
    usb3::Status status = outcome.status;
    if (status == usb3::kOk && !device_of(handle)) status = usb3::kInvalidHandle;
    // Both data pipes belong to interface 1, index 0 for writing and index 1 for reading. Any
    // other combination is refused.
    if (status == usb3::kOk && (interface_index != 1 || pipe_index > 1)) status = usb3::kInvalidParameter;
    if (status == usb3::kOk) {
        // Type 2 stands for bulk in USB's numbering of transfer types.
        information.pipe_type = 2;
        information.pipe_id = pipe_index == 0 ? usb3::kWritePipe : usb3::kReadPipe;
        information.maximum_packet_size = 1024;
        information.interval = 0;
    }
    note("pipe_information " + handle_text(handle) + " " + std::to_string(interface_index) + " " +
         std::to_string(pipe_index) + " -> " + status_text(status));
    return status;
}

std::shared_ptr<usb3::iBridge> usb3::bridge() {
    // The bridge is created at the first call, and the language makes this initialisation
    // thread-safe. All callers share the one instance with its devices, handles, call counts and
    // clock.
    static const std::shared_ptr<iBridge> instance = std::make_shared<SimulatedBridge>();
    return instance;
}
