#pragma once

// The library's camera frame pipe, faked for the recorder's benchmarks: one
// frame (16 bits a pixel unless set) handed out over and over, `frames_per_measurement` to a
// measurement with the last one flagged as the library flags it, until
// `frames_left` runs out; then read time-outs until the recorder closes the
// pipe. It defines the library's pipe exports: include it in one file of a
// program only.

#include <zkTDC1.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fake_frame_pipe {

inline uint16_t width = 1920;
inline uint16_t height = 1440;
inline uint32_t frames_per_measurement = 100;
inline uint8_t pixel_format = ZK_PIXEL_FORMAT_16BIT;
inline constexpr int kFramePipe = 1;

// The library's buffer is already in memory, so handing it out costs
// nothing here either.
inline std::vector<unsigned char> frame_buffer;
inline std::atomic<long> frames_left{0};
inline std::atomic<bool> closed{false};
// Frames handed out since the count was last set to 0.
inline long frames_read = 0;
// Called before each read that may hand out a frame, with the frames handed
// out so far: every frame before has been taken by the recorder.
inline void (*before_read)(long frames_read) = nullptr;

inline void make_frame() {
    zk_camera_frame_header_t header{};
    header.header_size = sizeof header;
    header.width = width;
    header.height = height;
    header.pixel_format = pixel_format;
    header.flags = ZK_FRAME_PIXELS;
    const size_t bytes_per_pixel = pixel_format == ZK_PIXEL_FORMAT_8BIT ? 1 : 2;
    frame_buffer.resize(sizeof header + size_t(width) * height * bytes_per_pixel);
    std::memcpy(frame_buffer.data(), &header, sizeof header);
    for (size_t i = sizeof header; i < frame_buffer.size(); ++i) frame_buffer[i] = static_cast<unsigned char>(i * 7);
}

} // namespace fake_frame_pipe

// The library's pipe exports, as far as the recorder calls them.
extern "C" {
int zk_pipe_open2(int, int pipe_type, void*) {
    return pipe_type == ZK_PIPE_CAM_FRAMES ? fake_frame_pipe::kFramePipe : -9000;
}
int zk_pipe_close2(int, int) {
    fake_frame_pipe::closed = true;
    return 0;
}
int zk_pipe_read2(int, int, void** buffer, unsigned) {
    using namespace fake_frame_pipe;
    if (closed) return -10;
    if (before_read != nullptr) before_read(frames_read);
    // The recorder stops by a flag that it looks at between reads and
    // closes its pipes after that, so a read without a frame must end: a
    // time-out, as the library's read gives one.
    if (frames_left <= 0) {
        usleep(100);
        return -17;
    }
    const uint32_t index = uint32_t(frames_read++ % frames_per_measurement);
    std::memcpy(frame_buffer.data() + 4, &index, sizeof index);
    frame_buffer[27] =
        static_cast<unsigned char>(ZK_FRAME_PIXELS | (index + 1 == frames_per_measurement ? ZK_FRAME_LAST : 0));
    *buffer = frame_buffer.data();
    --frames_left;
    return 0;
}
void zk_get_err_msg(int code, char* buf) { std::snprintf(buf, ZK_ERR_MSG_MAX, "error %d", code); }
}
