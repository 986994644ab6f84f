#include "device/i2c/I2CBusLock.h"

#include <map>

namespace device {

std::shared_ptr<I2CBusMutex> i2c_bus_lock(const CFPGA& fpga) {
    static std::mutex registry_mutex;
    static std::map<const CFPGA*, std::weak_ptr<I2CBusMutex>> registry;

    std::lock_guard<std::mutex> guard(registry_mutex);
    // Drop entries of buses nobody uses any more, so the map stays small.
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->second.expired())
            it = registry.erase(it);
        else
            ++it;
    }
    std::weak_ptr<I2CBusMutex>& slot = registry[&fpga];
    std::shared_ptr<I2CBusMutex> lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<I2CBusMutex>();
        slot = lock;
    }
    return lock;
}

} // namespace device
