#pragma once

#include <cstdint>

namespace udps {

class BufferPipeList;

// Pipe type 12: the client's buffered-data callbacks. `params` points at a
// zk_pipe_buffered_data_callbacks_params_t, which is copied. A missing record
// or `data` callback, or a version other than 0: error::Parameter.
int32_t open_buffered_data_callbacks_pipe(BufferPipeList& list, void* params);

} // namespace udps
