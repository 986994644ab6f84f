#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace udps {

// The 32-byte little-endian header at the start of every camera frame.
struct CameraFrameHeader {
    uint32_t header_size; // always 32: the offset of the first pixel
    uint32_t frame_index; // within the measurement, from 0
    uint64_t time_stamp;
    uint16_t width;
    uint16_t height;
    uint16_t x_offset;
    uint16_t y_offset;
    uint16_t adc;
    uint8_t pixel_format; // 0: 8-bit pixels, 1: 16-bit pixels
    uint8_t flags;        // kPixelsFollow, kLastFrame
    uint8_t reserved[4];
};
static_assert(sizeof(CameraFrameHeader) == 32, "camera frame header must be 32 bytes");

// One camera frame as one block: the header, then width × height pixels row
// by row, the whole rounded up to a multiple of 8 bytes. The producer shares
// it with every pipe that keeps it and never writes it after handing it on.
struct CameraFrame {
    static constexpr uint8_t kPixelsFollow = 1;
    static constexpr uint8_t kLastFrame = 2;

    // A zeroed frame with room for its pixels (std::bad_alloc when there is
    // none).
    static std::shared_ptr<CameraFrame> allocate(uint16_t width, uint16_t height, uint8_t pixel_format);
    // A zeroed 32-byte frame without pixels.
    static std::shared_ptr<CameraFrame> allocate_header_only(uint16_t width, uint16_t height, uint8_t pixel_format);

    CameraFrameHeader& header() { return *reinterpret_cast<CameraFrameHeader*>(block.data()); }
    // The start of the block, as clients receive it.
    void* data() { return block.data(); }
    size_t size() const { return block.size() * sizeof(uint64_t); }
    // Null for a header-only frame.
    void* pixels();

    std::vector<uint64_t> block;
};

// The light-spot positions found in one frame: u32 offset of the first
// position (8), u32 count, then count pairs of 32-bit floats x and y.
struct BlobBlock {
    static std::shared_ptr<BlobBlock> allocate(uint32_t count);

    void set(uint32_t index, float x, float y);
    uint32_t count() const;
    void* data() { return block.data(); }

    std::vector<uint64_t> block;
};

} // namespace udps
