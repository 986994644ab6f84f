/*
 * Creation takes the mutex twice with the slow build between: the first pass marks a slot
 * reserved, the second clears the mark and stores the device if there is one. Lookups copy or move
 * the slot's reference under the same mutex.
 */
#include "modules/common/HandleTable.h"

#include "modules/common/Device.h"
#include "modules/common/ModuleCodes.h"

namespace {

bool in_range(int handle) { return handle >= 0 && handle < HandleTable::kSlots; }

} // namespace

int HandleTable::create(const std::function<std::shared_ptr<Device>()>& build) {
    int handle = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < kSlots && handle < 0; ++i) {
            Slot& slot = slots_[static_cast<size_t>(i)];
            // A slot still being built has no device yet, so the reserved mark keeps a second
            // create off it.
            if (!slot.reserved && !slot.device) handle = i;
        }
        if (handle < 0) return module_code::kTableFull;
        slots_[static_cast<size_t>(handle)].reserved = true;
    }

    std::shared_ptr<Device> device;
    int result = handle;
    try {
        device = build();
    } catch (const ModuleError& failure) {
        result = failure.code();
    } catch (...) {
        result = module_code::kFailure;
    }
    // A builder that returns null without throwing must not yield a handle to an empty slot.
    if (!device && result >= 0) result = module_code::kFailure;

    // Failures get here too, as a slot left reserved could never be handed out again.
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[static_cast<size_t>(handle)];
    slot.reserved = false;
    if (result >= 0) slot.device = std::move(device);
    return result;
}

std::shared_ptr<Device> HandleTable::find(int handle) const {
    if (!in_range(handle)) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_[static_cast<size_t>(handle)].device;
}

std::shared_ptr<Device> HandleTable::take(int handle) {
    if (!in_range(handle)) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(slots_[static_cast<size_t>(handle)].device);
}

HandleTable& handle_table() {
    static HandleTable table;
    return table;
}
