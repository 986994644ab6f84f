#pragma once

#include <cstdint>

namespace udps {

class BufferPipeList;

// Pipe type 10: the client's user callbacks. `params` is the address of a
// variable that holds a pointer to a zk_pipe_user_callbacks_params_t; the
// record is copied. A null record: error::Parameter.
int32_t open_user_callbacks_pipe(BufferPipeList& list, void* params);

} // namespace udps
