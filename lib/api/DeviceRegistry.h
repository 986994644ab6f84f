#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/mt.h"

namespace api {

using Handle = int;
constexpr Handle kNoDevice = -10;

// Handles from 0 upwards; a freed handle is given out again before a new
// one, the most recently freed first.
class HandlePool {
public:
    Handle take() {
        if (freed_.empty()) return next_++;
        const Handle handle = freed_.back();
        freed_.pop_back();
        return handle;
    }
    void give_back(Handle handle) { freed_.push_back(handle); }

private:
    std::vector<Handle> freed_;
    Handle next_ = 0;
};

// Owns the open devices under their handles. Lookups hand out shared
// ownership, so a device stays alive while a call on it runs; unregistering
// wakes the calls that wait in a read of the device (`abort_reads`), waits for
// every call to end and then destroys the device, so the device is shut down
// when unregister_device returns.
//
// A device is destroyed outside the registry lock: its shutdown joins its
// callback thread, and a completion callback may call any export meanwhile
// (it finds the handle gone). The handle returns to the pool only once its
// device is destroyed.
template <class Facade>
class HandleRegistry {
public:
    Handle register_device(std::unique_ptr<Facade> facade) {
        std::lock_guard<std::mutex> registry_lock(registry_mutex_);
        Handle handle;
        {
            std::lock_guard<std::mutex> pool_lock(handle_pool_mutex_);
            handle = handle_pool_.take();
        }
        devices_[handle] = std::shared_ptr<Facade>(std::move(facade));
        return handle;
    }

    bool unregister_device(Handle handle) {
        std::shared_ptr<Facade> facade;
        {
            std::lock_guard<std::mutex> registry_lock(registry_mutex_);
            auto it = devices_.find(handle);
            if (it == devices_.end()) return false;
            facade = std::move(it->second);
            devices_.erase(it);
        }
        close_device(std::move(facade));

        std::lock_guard<std::mutex> registry_lock(registry_mutex_);
        std::lock_guard<std::mutex> pool_lock(handle_pool_mutex_);
        handle_pool_.give_back(handle);
        return true;
    }

    std::shared_ptr<Facade> find_device(Handle handle) const {
        std::lock_guard<std::mutex> registry_lock(registry_mutex_);
        auto it = devices_.find(handle);
        return it == devices_.end() ? nullptr : it->second;
    }

    // Shuts down what clients left open when the library goes away.
    ~HandleRegistry() {
        std::unordered_map<Handle, std::shared_ptr<Facade>> left_open;
        {
            std::lock_guard<std::mutex> registry_lock(registry_mutex_);
            left_open.swap(devices_);
        }
        for (auto& entry : left_open) close_device(std::move(entry.second));
    }

private:
    // No new lookup can reach the facade any more; the calls that already
    // hold it finish without the registry lock.
    static void close_device(std::shared_ptr<Facade> facade) {
        facade->abort_reads();
        while (facade.use_count() > 1) sleep_ms(1);
        facade.reset();
    }

    mutable std::mutex registry_mutex_;
    std::mutex handle_pool_mutex_; // taken only inside registry_mutex_
    HandlePool handle_pool_;
    std::unordered_map<Handle, std::shared_ptr<Facade>> devices_;
};

} // namespace api
