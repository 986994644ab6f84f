#pragma once

#include <cstdint>

#include "core/pipes/LockedBytePipe.h"

// The byte pipe from the FPGA reader thread to the data-processing thread,
// sized by control:ReaderPipeSize. The reader is its only writer and waits
// for room (wait_for_room) instead of dropping data; the data processing is
// its only reader. `close` (also done by the destructor) makes every read
// return -10 and returns after a reader blocked inside has left.
class Pipe3 : public LockedBytePipe {
public:
    static constexpr uint64_t kDefaultSize = 0x8000000;

    explicit Pipe3(uint64_t requested_size) : LockedBytePipe(requested_size) {}
};
