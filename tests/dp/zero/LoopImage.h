#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "udps/BufferPipeList.h"
#include "zkTDC1.h"

namespace zero_test {

// An x-y image fed by the loop, as the only pipe that takes events (a
// statistics pipe beside it takes none) or beside a second image, which
// makes the loop hand its events over as records.
class LoopImage {
public:
    LoopImage(const zk_pipe_dld_image_params_t& image, bool second_image) {
        zk_pipe_dld_image_params_t record = image;
        id_ = list_.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &record);
        zk_pipe_statistics_params_t statistics{};
        if (second_image)
            list_.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &record);
        else
            list_.open_pipe(ZK_PIPE_STATISTICS, &statistics);
        cells_ = size_t{image.roi_size.x} * image.roi_size.y;
    }

    udps::iProcessorDataOutput& output() { return list_; }

    // Every image handed over, one after the other.
    std::vector<uint32_t> images() {
        std::vector<uint32_t> out;
        void* buffer = nullptr;
        while (list_.read_pipe(id_, &buffer, 0) >= 0 && buffer != nullptr) {
            const auto* cells = static_cast<const uint32_t*>(buffer);
            out.insert(out.end(), cells, cells + cells_);
        }
        return out;
    }

private:
    udps::BufferPipeList list_;
    int32_t id_ = -1;
    size_t cells_ = 0;
};

} // namespace zero_test
