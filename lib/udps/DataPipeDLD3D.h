#pragma once

#include <cstdint>

#include "zkTDC1.h"

namespace udps {

class BufferPipeList;

struct BinningShifts {
    uint32_t x;
    uint32_t y;
    uint64_t t;
};

// log2 of each binning component, checked in the order x, y, t; a component
// of 0 or one that is not a power of two is refused (-41). A t binning of
// 2^32 or more is taken as a power of two up to 2^63.
BinningShifts binning_to_shifts(const zk3du_t& binning);

// Pipe type 4: DLD events counted into an x-y-t cube of the cell type (also
// weighted events and the FLIM pixel scaling). Refusals: binning (-41), a
// cube whose cell count or byte size does not fit (-7).
template <class Cell>
int32_t open_image_3d_pipe(BufferPipeList& list, void* params);

// Pipe type 5: the times of the DLD events inside an x-y-t window, and the
// time weights of the processing. Refusals as the 3D pipe.
template <class Cell>
int32_t open_sum_histo_pipe(BufferPipeList& list, void* params);

} // namespace udps
