#pragma once

#include "modules/module601/Usb3Bridge.h"

// Logs the device, configuration and pipe descriptors of an opened device
// (debug level 3). A descriptor that cannot be read ends the dump.
void dump_descriptors(usb3::iBridge& bridge, usb3::Handle handle);
