#pragma once

#include "udps/CameraFrame.h"

#include <cstdint>
#include <memory>

namespace dp {

// The blob positions of the frame being read, gathered in place in the block
// that is handed on with the frame. The block starts with room for 32
// positions and doubles when full; a handed-on block is replaced by a fresh
// one of the same room, so the pipes keep theirs untouched.
class BlobAccumulator {
public:
    static constexpr uint32_t kInitialRoom = 32;

    BlobAccumulator();

    void add(float x, float y);
    uint32_t count() const { return count_; }
    uint32_t room() const { return room_; }

    // The gathered block with its header set, or null when there is none;
    // the accumulator starts over.
    std::shared_ptr<udps::BlobBlock> take();

private:
    void grow();

    std::shared_ptr<udps::BlobBlock> block_;
    uint32_t room_ = kInitialRoom;
    uint32_t count_ = 0;
};

} // namespace dp
