// Frames and blob blocks of the fake library's camera pipes.

#include "FakeCameraPipes.h"

#include "FakeTdc.h"

#include <zkTDC1.h>

#include <cstring>

namespace fake_tdc {

// Lays out camera frames and blob blocks as bytes and passes them to queue_buffer, which puts them
// on the device's open pipe of the matching type. The push functions build on the two byte
// functions, and the pixel bytes come from camera_pixel, so a test can work out what a reader
// should get from position, seed and format alone.
uint16_t camera_pixel(const CameraFrame& frame, int x, int y) {
    const uint32_t value = uint32_t(x) + 7u * uint32_t(y) + 31u * frame.seed;
    return frame.pixel_format == 0 ? uint16_t(value & 0xFFu) : uint16_t(value);
}

std::vector<unsigned char> camera_frame_bytes(const CameraFrame& frame) {
    zk_camera_frame_header_t header{};
    header.header_size = sizeof header;
    header.frame_index = frame.index;
    header.time_stamp = frame.time_stamp;
    header.width = frame.width;
    header.height = frame.height;
    header.x_offset = frame.x_offset;
    header.y_offset = frame.y_offset;
    header.adc = frame.adc;
    header.pixel_format = frame.pixel_format;
    header.flags = frame.pixels ? ZK_FRAME_PIXELS : 0;
    const size_t bytes_per_pixel = frame.pixel_format == 0 ? 1 : 2;
    // Without pixels the buffer ends after the header. The default 4 x 2 frame adds 8 bytes in
    // format 0.
    const size_t count = frame.pixels ? size_t(frame.width) * frame.height : 0;
    std::vector<unsigned char> bytes(sizeof header + count * bytes_per_pixel);
    std::memcpy(bytes.data(), &header, sizeof header);
    unsigned char* out = bytes.data() + sizeof header;
    for (size_t i = 0; i < count; ++i) {
        // At width 4, i = 5 is pixel (1, 1), worth 8 with seed 0. A zero width makes count 0, so
        // the division never runs.
        const uint16_t value = camera_pixel(frame, int(i % frame.width), int(i / frame.width));
        std::memcpy(out + i * bytes_per_pixel, &value, bytes_per_pixel); // little-endian
    }
    return bytes;
}

std::vector<unsigned char> blob_block_bytes(const std::vector<BlobPosition>& positions) {
    zk_blob_block_header_t header{};
    header.first_offset = sizeof header;
    header.count = uint32_t(positions.size());
    std::vector<unsigned char> bytes(sizeof header + positions.size() * sizeof(zk_blob_position_t));
    std::memcpy(bytes.data(), &header, sizeof header);
    for (size_t i = 0; i < positions.size(); ++i) {
        const zk_blob_position_t p{positions[i].x, positions[i].y};
        std::memcpy(bytes.data() + sizeof header + i * sizeof p, &p, sizeof p);
    }
    return bytes;
}

bool push_camera_frame(int handle, const CameraFrame& frame) {
    return queue_buffer(handle, ZK_PIPE_CAM_FRAMES, camera_frame_bytes(frame));
}

bool push_blob_block(int handle, const std::vector<BlobPosition>& positions) {
    return queue_buffer(handle, ZK_PIPE_CAM_BLOBS, blob_block_bytes(positions));
}

// An empty vector becomes a null pointer in queue_buffer, unlike an empty position list, which
// still sends a head with count 0.
bool push_no_blob_block(int handle) { return queue_buffer(handle, ZK_PIPE_CAM_BLOBS, {}); }

} // namespace fake_tdc
