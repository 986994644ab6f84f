#pragma once

#include <cstdint>

namespace udps {

class BufferPipeList;

// Pipe types 1, 2, 3 and 11: DLD events counted into an x-y, x-t or y-t
// image of the cell type; the x-y images also take weighted events, camera
// frames and blobs and the FLIM pixel operations. `params` points at the
// 88-byte image record (type 11: the extended record with its image source).
// Refusals: a binning component of 0 (-41), a region whose cell count or
// byte size does not fit (-7), a type 11 source block of another version
// (result -9000).
template <class Cell>
int32_t open_image_xy_pipe(BufferPipeList& list, void* params);
template <class Cell>
int32_t open_image_xt_pipe(BufferPipeList& list, void* params);
template <class Cell>
int32_t open_image_yt_pipe(BufferPipeList& list, void* params);
template <class Cell>
int32_t open_image_xy_ext_pipe(BufferPipeList& list, void* params);

} // namespace udps
