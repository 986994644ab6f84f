#pragma once

#include <cstdint>

namespace udps {

class BufferPipeList;

// Pipe type 6: the statistics block of every measurement, one buffer each.
// `params` points at a zk_pipe_statistics_params_t.
int32_t open_statistics_pipe(BufferPipeList& list, void* params);

} // namespace udps
