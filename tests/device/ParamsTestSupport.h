#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "config/IConfiguration.h"
#include "config/TypedConfiguration.h"
#include "device/DeviceParams.h"
#include "device/ReadConfiguration.h"

// Runs the configuration reader over a store filled in memory. A store
// without device:det_type gets "TDC", so that only the tests of the device
// type refusal need to name one.
namespace params_test {

using Entries = std::vector<std::pair<const char*, const char*>>;

struct Records {
    device::TdcParams tdc;
    device::DevParams dev;
    device::DldParams dld;
    device::DeviceSettings settings;
};

inline IConfiguration store_with(const Entries& entries, bool add_type = true) {
    IConfiguration store;
    for (const auto& [key, value] : entries) store.insert_if_absent(key, value);
    if (add_type) store.insert_if_absent("device:det_type", "TDC");
    return store;
}

// Reads into `records` as they are (tests may preset fields).
inline void read_into(Records& records, const Entries& entries, bool add_type = true) {
    const IConfiguration store = store_with(entries, add_type);
    const auto view = config::make_typed_config(store);
    read_configuration(store, *view, records.tdc, records.dev, records.dld, records.settings);
}

inline std::unique_ptr<Records> read(const Entries& entries) {
    auto records = std::make_unique<Records>();
    read_into(*records, entries);
    return records;
}

} // namespace params_test
