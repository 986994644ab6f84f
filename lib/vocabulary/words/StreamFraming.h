#pragma once

namespace vocabulary {

// Devices of these classes (device:dev_class) frame their stream in 16-bit
// units, which a processing reading the raw stream must take apart first.
inline bool frames_16_bit_units(int device_class) { return device_class == 1 || device_class == 3; }

} // namespace vocabulary
