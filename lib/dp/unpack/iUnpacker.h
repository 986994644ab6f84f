#pragma once

#include <cstddef>

namespace dp {

// Cuts a byte stream into words and drives the processing chain with them.
class iUnpacker {
public:
    virtual ~iUnpacker() = default;
    // Consumes whole words only and returns how many bytes that was; the
    // rest (less than one word) is the caller's to hand over again.
    virtual size_t unpack(const unsigned char* bytes, size_t count) = 0;
};

// What the control signs do to the unpacker's reading of the next words.
class iUnpackerControl {
public:
    virtual ~iUnpackerControl() = default;
    virtual void end_of_measure() = 0;
    // Back to ordinary data words.
    virtual void start_measure() = 0;
    // The next 64 words are statistics values.
    virtual void stat_begin() = 0;
    // The next RAM block (2048 32-bit values) follows.
    virtual void ram_begin() = 0;
    // The next word is a subdevice number.
    virtual void subdevice_number_follows() = 0;
    // Data words are line payload until line_end.
    virtual void line_start() = 0;
    virtual void line_end() = 0;
    // The next word is a timing word of a scan mark, dropped.
    virtual void pixel_begin_with_lsb() = 0;
    virtual void pixel_begin_with_msb() = 0;
    virtual void line_end_with_lsb() = 0;
    virtual void line_end_with_msb() = 0;
};

} // namespace dp
