#pragma once

#include <cstdint>

namespace udps {

class BufferPipeList;

// Pipe types 13 and 14: every camera frame, or every frame's blob block
// (null for a frame without blobs), queued without limit until the client
// reads it. An item given out stays valid until the next read of the same
// pipe or its close. `params` is not read.
int32_t open_cam_frames_pipe(BufferPipeList& list, void* params);
int32_t open_cam_blobs_pipe(BufferPipeList& list, void* params);

} // namespace udps
