#pragma once

#include "modules/module601/Usb3Bridge.h"

// Status codes of the bridge library that the module acts on or names.
namespace usb3 {

constexpr Status kOk = 0;
constexpr Status kInvalidHandle = 1;
constexpr Status kDeviceNotFound = 2;
constexpr Status kDeviceNotOpened = 3;
constexpr Status kIoError = 4;
constexpr Status kInvalidParameter = 6;
constexpr Status kNotSupported = 17;
constexpr Status kTimeout = 19;
constexpr Status kOtherError = 32;

} // namespace usb3

// The text of a status, "FT Unknown Status Code" for a code without one.
const char* ft_status_name(usb3::Status status);
