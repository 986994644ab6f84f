/*
 * Turns a bridge status into text for the log through a table indexed by the status value itself.
 */
#include "modules/module601/FtStatus.h"

namespace {

// The position is the code, so the order must match the constants in FtStatus.h: entry 19 is
// FT_TIMEOUT and entry 32, the last, is FT_OTHER_ERROR. Inserting or removing an entry shifts all
// names after it.
const char* const kNames[] = {
    "FT_OK",
    "FT_INVALID HANDLE",
    "FT_DEVICE_NOT_FOUND",
    "FT_DEVICE_NOT_OPENED",
    "FT_IO_ERROR",
    "FT_INSUFFICIENT_RESOURCES",
    "FT_INVALID_PARAMETER",
    "FT_INVALID_BAUD_RATE",
    "FT_DEVICE_NOT_OPENED_FOR_ERASE",
    "FT_DEVICE_NOT_OPENED_FOR_WRITE",
    "FT_FAILED_TO_WRITE_DEVICE",
    "FT_EEPROM_READ_FAILED",
    "FT_EEPROM_WRITE_FAILED",
    "FT_EEPROM_ERASE_FAILED",
    "FT_EEPROM_NOT_PRESENT",
    "FT_EEPROM_NOT_PROGRAMMED",
    "FT_INVALID_ARGS",
    "FT_NOT_SUPPORTED",
    "FT_NO_MORE_ITEMS",
    "FT_TIMEOUT",
    "FT_OPERATION_ABORTED",
    "FT_RESERVED_PIPE",
    "FT_INVALID_CONTROL_REQUEST_DIRECTION",
    "FT_INVALID_CONTROL_REQUEST_TYPE",
    "FT_IO_PENDING",
    "FT_IO_INCOMPLETE",
    "FT_HANDLE_EOF",
    "FT_BUSY",
    "FT_NO_SYSTEM_RESOURCES",
    "FT_DEVICE_LIST_NOT_READY",
    "FT_DEVICE_NOT_CONNECTED",
    "FT_INCORRECT_DEVICE_PATH",
    "FT_OTHER_ERROR",
};

} // namespace

// Status is unsigned, so one upper bound is enough; 33 is the first code without a name.
const char* ft_status_name(usb3::Status status) {
    if (status < sizeof kNames / sizeof kNames[0]) return kNames[status];
    return "FT Unknown Status Code";
}
