/*
 * Shares one loaded library per device class among all its devices, without keeping it loaded
 * itself.
 */
#include "device/fpga/ModuleCache.h"

namespace device {

std::string device_class_module_name(int class_number) {
    return "zkDeviceClass" + std::to_string(class_number) + "0";
}

std::shared_ptr<Library> ModuleCache::load(int class_number) {
    // Held during the load too, so two simultaneous requests for one class cannot both load it.
    std::lock_guard<std::mutex> lock(mutex_);
    std::weak_ptr<Library>& entry = modules_[class_number];
    if (auto loaded = entry.lock()) return loaded;
    auto library = std::make_shared<Library>(device_class_module_name(class_number).c_str());
    entry = library;
    return library;
}

std::shared_ptr<Library> load_device_class_library(int class_number) {
    static ModuleCache cache;
    return cache.load(class_number);
}

} // namespace device
