#pragma once

#include "zkModule/FpgaIface.h"

// The entries of the object-form tables: the device is named by the pointer
// create handed out. A null device is refused with kInvalidHandle (destroy
// accepts it); any other pointer must be one that create returned and
// destroy has not freed yet.
namespace object_form {

int create(const char* init, void** device);
int destroy(void* device);
int fpga_init(void* device, const char* text);
int fpga_reset(void* device);
int reg_set(void* device, unsigned address, unsigned value);
int reg_get(void* device, unsigned address, unsigned* value);
int buffer_size(void* device);
int read_data(void* device, void* buffer, unsigned size);
int set_callback(void* device, void* context, FpgaCbf callback, int flags);

} // namespace object_form
