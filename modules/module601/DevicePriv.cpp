/*
 * Brings one detector into service and then serves register and data calls on it. Construction
 * goes in a fixed order: parse the options, scan for a matching device, open it, build the pipe
 * link, flush, then write two setup registers. A data read chains several register exchanges with
 * one bulk read, so it holds the device lock from start to end; otherwise another caller's answer
 * could land in the middle on the shared read pipe. Status and FIFO count fetched during a read
 * also feed the event callback and status_info.
 */
#include "modules/module601/DevicePriv.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "modules/common/ModuleCodes.h"
#include "modules/common/ModuleVersion.h"
#include "modules/module601/DescriptorDump.h"
#include "modules/module601/DeviceScan.h"
#include "modules/module601/FtStatus.h"
#include "modules/module601/Log601.h"

namespace {

void log_bridge_versions(usb3::iBridge& bridge) {
    std::uint32_t driver = 0;
    std::uint32_t library = 0;
    bridge.driver_version(driver);
    bridge.library_version(library);
    log601("Driver version:%d.%d.%d.%d", static_cast<int>(driver >> 24), static_cast<int>((driver >> 16) & 0xFF),
           static_cast<int>((driver >> 8) & 0xFF), static_cast<int>(driver & 0xFF));
    log601("Library version:%d.%d.%d", static_cast<int>(library >> 24), static_cast<int>((library >> 16) & 0xFF),
           static_cast<int>(library & 0xFFFF));
}

// Largest packet count whose byte count still fits the int result.
constexpr std::uint32_t kMaxPacketsPerRead = INT_MAX / PipeLink::kPacketBytes;

} // namespace

Device::Priv::Priv(const char* init, EventCallback& events, std::shared_ptr<usb3::iBridge> bridge)
    : options_(parse_options601(init)), events_(events) {
    log601("USB3 library is loaded. version %d.%d.%d", kModuleVersion.major, kModuleVersion.minor,
           kModuleVersion.patch);
    log_bridge_versions(*bridge);

    const auto selected = scan_devices(bridge, options_);
    if (!selected) {
        // Opening some other device instead would hand the library a
        // detector it did not ask for.
        log601("device with a given serial is not found");
        throw ModuleError(module_code::kDeviceNotFound);
    }

    // The scan has closed its own handle by now, so the device is opened afresh by index. This
    // open can still fail even though the scan's succeeded.
    device_ = std::make_unique<OpenUsbDevice>(bridge, *selected);
    if (!device_->is_open()) {
        log601("FT_Create failed : %s", ft_status_name(device_->open_status()));
        throw ModuleError(module_code::kFailure);
    }
    // The link keeps a plain reference to the bridge and a copy of the handle, so it is usable
    // only while device_ lives.
    pipes_ = std::make_unique<PipeLink>(*bridge, device_->handle(), options_.debug_level);
    pipes_->read_timeouts();
    if (options_.debug_level >= 3) dump_descriptors(*bridge, device_->handle());
    pipes_->flush_pipes();

    // reg_set goes through pipes_ and takes the lock itself, so this must follow the creation of
    // the link and run without the lock held. The second write is skipped when the first fails.
    if (reg_set(kResetRegister, 0) != 0 || reg_set(kIdentityRegister, kIdentityProbe) != 0)
        throw ModuleError(module_code::kFailure);
    if (options_.debug_level >= 2) log601("device ctor end");
}

int Device::Priv::fpga_init(const char*) {
    if (options_.debug_level >= 2) log601("fpga init");
    return 0;
}

int Device::Priv::fpga_reset() {
    {
        std::lock_guard<FairLock> guard(lock_);
        if (options_.report_register_writes) log601("reg_set(%d, %d)", static_cast<int>(kResetRegister), 0);
        pipes_->rset(kResetRegister, 0);
    }
    if (options_.debug_level >= 2) log601("fpga reset");
    return 0;
}

int Device::Priv::reg_set(unsigned address, unsigned value) {
    std::lock_guard<FairLock> guard(lock_);
    if (options_.report_register_writes)
        log601("reg_set(%d, %d)", static_cast<int>(address), static_cast<int>(value));
    return pipes_->rset(address, value);
}

int Device::Priv::reg_get(unsigned address, unsigned* value) {
    if (!value) return module_code::kFailure;
    std::lock_guard<FairLock> guard(lock_);
    std::uint32_t read = 0;
    const int result = pipes_->rget(address, read);
    // The caller's variable is written only on success and keeps its old value otherwise.
    if (result == 0) *value = read;
    return result;
}

int Device::Priv::read_data(void* buffer, unsigned size) {
    if (!buffer && size != 0) return module_code::kFifoRead;
    std::lock_guard<FairLock> guard(lock_);
    return read_locked(buffer, size);
}

// Expects the lock to be held. Returns the number of bytes read, 0 when the buffer is smaller than
// one packet, or the negative code of the step that failed.
int Device::Priv::read_locked(void* buffer, unsigned size) {
    std::uint32_t status = 0;
    int result = pipes_->rget(kStatusRegister, status);
    if (result != 0) {
        if (options_.debug_level >= 2) log601("========= RET = 0x%08x", static_cast<unsigned>(result));
        return result;
    }
    raise_status_events(status);

    std::uint32_t packets = 0;
    result = pipes_->rget(kFifoCountRegister, packets);
    if (result != 0) return result;
    // Stored before the data is requested, so status_info reports what was waiting before this
    // read, not what is left after it.
    last_fifo_count_ = static_cast<int>(std::min<std::uint32_t>(packets, INT_MAX));

    // An empty FIFO still asks for one packet: the detector sends it as soon
    // as it has one, within the pipe time-out.
    const std::uint32_t wanted =
        std::min({std::max<std::uint32_t>(packets, 1), size / PipeLink::kPacketBytes, kMaxPacketsPerRead});
    // With 5 packets waiting and a 4096-byte buffer, wanted is 4. A buffer under 1024 bytes gives
    // 0, which is still written to the register before the call returns.
    result = pipes_->rset(kDataRequestRegister, wanted);
    if (result != 0) return result;
    if (wanted == 0) return 0;
    return pipes_->read_packets(buffer, wanted * PipeLink::kPacketBytes);
}

// Called with the device lock held. The two checks are independent, so one status can raise both
// events: 0x70000005 raises kAcqState, and also kNewData if the last counter was not 5.
void Device::Priv::raise_status_events(std::uint32_t status) {
    if ((status >> 24) >= 0x70) {
        if (options_.debug_level >= 2) log601("cb3\t\t0x%08x", status);
        events_.raise(module_event::kAcqState);
    }
    const auto counter = static_cast<std::uint16_t>(status & 0xFFFF);
    // The counter is remembered only when the event is raised, so repeated polls of an unchanged
    // status announce the data once. It starts at 0, so a first counter of 0 raises nothing.
    if ((status & 0xF0000) == 0 && counter != last_status_counter_) {
        events_.raise(module_event::kNewData);
        last_status_counter_ = counter;
    }
}

int Device::Priv::status_info(int which, int* out) {
    if (which != 0) return module_code::kStatusSelector;
    if (!out) return module_code::kFailure;
    *out = last_fifo_count_;
    return 0;
}
