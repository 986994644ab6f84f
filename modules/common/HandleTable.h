#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>

class Device;

// The 16 slots of the handle form, shared by every caller in the process; a
// handle is the index of its slot. Creates and destroys may come from
// several threads at once, so every slot change happens under the table's
// mutex. A device is built outside the mutex (a scan of the bus takes a
// while) in a slot reserved for it, and calls hold their own reference, so a
// destroy that races with a call frees the device only when the call ends.
class HandleTable {
public:
    static constexpr int kSlots = 16;

    // Reserves the lowest empty slot and fills it with what `build` makes.
    // The handle, module_code::kTableFull without calling `build` when every
    // slot is taken, or the code of the ModuleError that `build` raised (the
    // slot is then empty again).
    int create(const std::function<std::shared_ptr<Device>()>& build);

    // The device in the slot; null for an empty or reserved slot or a handle
    // outside 0..15.
    std::shared_ptr<Device> find(int handle) const;

    // Empties the slot and hands its device out; null when there was none.
    std::shared_ptr<Device> take(int handle);

private:
    struct Slot {
        bool reserved = false;
        std::shared_ptr<Device> device;
    };

    mutable std::mutex mutex_;
    std::array<Slot, kSlots> slots_;
};

// The process-wide table of the module.
HandleTable& handle_table();
