#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "modules/module601/Options601.h"
#include "modules/module601/Usb3Bridge.h"

// Finds the device to open: every listed device that is not open already is
// opened in turn and checked against the configured manufacturer (from its
// chip configuration) and serial number (from the list), and closed again.
// The last one that passes wins. Empty when none passes, or when the list
// cannot be had or is empty.
std::optional<std::uint32_t> scan_devices(const std::shared_ptr<usb3::iBridge>& bridge, const Options601& options);
