#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/Library.h"

namespace device {

// "zkDeviceClass" + class number in decimal + "0": the module of class 45 is
// "zkDeviceClass450", of class 601 "zkDeviceClass6010".
std::string device_class_module_name(int class_number);

// Loaded transport modules by class number. The cache holds only weak
// references: a module stays loaded while some device of its class holds it,
// and a class asked for again while it is loaded gets the same load.
// Devices may be built on several client threads at once, so lookups are
// serialised.
class ModuleCache {
public:
    // error::NoLibrary when the module cannot be loaded.
    std::shared_ptr<Library> load(int class_number);

private:
    std::mutex mutex_;
    std::map<int, std::weak_ptr<Library>> modules_;
};

// The process-wide cache.
std::shared_ptr<Library> load_device_class_library(int class_number);

} // namespace device
