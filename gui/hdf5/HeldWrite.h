#pragma once

#include <hdf5.h>

#include <vector>

// A write into the part of the file that the flush before refers to, held
// until the flush ends.
struct HeldWrite {
    H5FD_mem_t type;
    std::vector<unsigned char> bytes;
    haddr_t end(haddr_t start) const { return start + bytes.size(); }
};
