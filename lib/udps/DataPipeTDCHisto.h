#pragma once

#include <cstdint>

#include "udps/LegacyHistoParams.h"

namespace udps {

class BufferPipeList;

// Pipe types 0 and 7: TDC hits counted by time into `size` cells of the cell
// type (type 7: behind an 8-byte header with the last tick's time stamp).
// `params` points at a zk_pipe_tdc_histo_params_t. Refusals: a binning that
// is not a power of two (-41); a type 7 size that leaves no room after the
// header (-7).
template <class Cell>
int32_t open_tdc_histo_pipe(BufferPipeList& list, void* params);
template <class Cell>
int32_t open_tdc_histo_time_stamp_pipe(BufferPipeList& list, void* params);

// The old interface's histogram pipes: buffers of `bins` uint32 cells, or of
// `bins` cells per channel of the mask. They hand over buffers like every
// buffered pipe but count nothing into them.
int32_t open_legacy_histo_together_pipe(BufferPipeList& list, const LegacyHistoParams& params);
int32_t open_legacy_histo_pipe(BufferPipeList& list, const LegacyHistoParamsExt& params);

} // namespace udps
