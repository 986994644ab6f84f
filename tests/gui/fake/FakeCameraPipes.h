#pragma once
// Synthetic camera data for the fake library's pipes 13 (camera frames) and
// 14 (blob blocks), laid out as the real library hands them out.

#include <cstdint>
#include <vector>

namespace fake_tdc {

struct CameraFrame {
    uint32_t index = 0; // within the measurement
    uint64_t time_stamp = 0;
    uint16_t width = 4, height = 2;
    uint16_t x_offset = 0, y_offset = 0;
    uint16_t adc = 0;
    uint8_t pixel_format = 0; // 0: 8 bits, 1: 16 bits, other values are unknown formats
    bool pixels = true;
    uint32_t seed = 0; // varies the pixel values from frame to frame
};

struct BlobPosition {
    float x = 0, y = 0;
};

// Pixel (x, y) of the frame as camera_frame_bytes writes it (cut to 8 bits
// for pixel format 0).
uint16_t camera_pixel(const CameraFrame& frame, int x, int y);
// The 32-byte frame header, then (with pixels) height rows of width pixels
// of one byte (format 0) or two (any other format).
std::vector<unsigned char> camera_frame_bytes(const CameraFrame& frame);
// The 8-byte block head, then the positions.
std::vector<unsigned char> blob_block_bytes(const std::vector<BlobPosition>& positions);

// Queues a frame on the device's open frame pipe; false when none is open.
bool push_camera_frame(int handle, const CameraFrame& frame);
// Queues a block on the device's open blob pipe; false when none is open.
bool push_blob_block(int handle, const std::vector<BlobPosition>& positions);
// Queues a null buffer on the blob pipe (a frame without blob block).
bool push_no_blob_block(int handle);

} // namespace fake_tdc
