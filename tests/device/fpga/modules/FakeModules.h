#pragma once

#include <link.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "device/fpga/CFPGA.h"
#include "device/fpga/FpgaFactory.h"
#include "device/fpga/FpgaProxy.h"
#include "device/fpga/FpgaProxy1.h"
#include "device/fpga/FpgaProxy2.h"
#include "core/Library.h"
#include "device/fpga/ModuleCache.h"

// Class numbers of the fake modules built beside the test program (see
// CMakeLists.txt and fake_module.c).
namespace fake {

constexpr int kEntry2Only = 90;        // 0.2.1, module_entry2
constexpr int kLikeModule45 = 91;      // 0.3.82, module_entry and module_entry1
constexpr int kLikeModule601 = 92;     // 0.4.0, all three tables
constexpr int kMajor1 = 93;            // 1.3.0, module_entry and module_entry1
constexpr int kMinor0 = 94;            // 0.0.9, module_entry
constexpr int kHandleForm = 95;        // 0.1.0, module_entry
constexpr int kMinor1WithEntry1 = 96;  // 0.1.9, module_entry and module_entry1
constexpr int kNoOptionalEntries = 97; // 0.2.0, module_entry1 and module_entry2 without set_callback/status_info
constexpr int kNoVersion = 98;         // no module_version, module_entry2
constexpr int kNegativePatch = 99;     // 0.2.-1, module_entry1 and module_entry2
constexpr int kMissing = 7;            // no such module anywhere

struct Counters {
    int creates;  // successful creates since the module was loaded
    int destroys; // destroy calls
    int live;     // devices open
    int overlaps; // register or data calls that overlapped on one device
};

inline Counters counters(const Library& module) {
    const auto read = module.get_function<void (*)(int*)>("fake_counters");
    int values[4] = {-1, -1, -1, -1};
    if (read) read(values);
    return {values[0], values[1], values[2], values[3]};
}

// 0: the last module init text given to create; 1: the last FPGA init text.
inline std::string last_init_text(const Library& module, int which) {
    const auto read = module.get_function<const char* (*)(int)>("fake_last_init_text");
    return read ? read(which) : "";
}

// Whether the process has the module of `class_number` mapped, without
// touching its reference count.
inline bool is_loaded(int class_number) {
    struct Search {
        std::string tail;
        bool found;
    } search{"/lib" + device::device_class_module_name(class_number) + ".so", false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* wanted = static_cast<Search*>(data);
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.size() >= wanted->tail.size() &&
                name.compare(name.size() - wanted->tail.size(), wanted->tail.size(), wanted->tail) == 0)
                wanted->found = true;
            return 0;
        },
        &search);
    return search.found;
}

// How a test opens a device: through the factory, or with one proxy chosen
// regardless of the module's exports.
enum class Form { Factory, Proxy, Proxy1, Proxy2 };

inline const char* form_name(Form form) {
    switch (form) {
    case Form::Factory: return "factory";
    case Form::Proxy: return "FpgaProxy";
    case Form::Proxy1: return "FpgaProxy1";
    case Form::Proxy2: return "FpgaProxy2";
    }
    return "?";
}

inline void PrintTo(Form form, std::ostream* out) { *out << form_name(form); }

inline std::unique_ptr<device::CFPGA> open(Form form, int class_number, const char* module_init = "sn",
                                           const char* fpga_init = "firmware") {
    switch (form) {
    case Form::Factory: return device::fpga_factory(static_cast<unsigned>(class_number), module_init, fpga_init);
    case Form::Proxy:
        return std::make_unique<device::FpgaProxy>(device::load_device_class_library(class_number), module_init,
                                                   fpga_init);
    case Form::Proxy1:
        return std::make_unique<device::FpgaProxy1>(device::load_device_class_library(class_number), module_init,
                                                    fpga_init);
    case Form::Proxy2:
        return std::make_unique<device::FpgaProxy2>(device::load_device_class_library(class_number), module_init,
                                                    fpga_init);
    }
    return nullptr;
}

} // namespace fake
