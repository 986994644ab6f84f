// Recording throughput: full-sensor frames (1920 x 1440, 16 bits, raw images
// on) through a fake frame pipe into the recorder, against the same bytes
// written with plain sequential writes to the same folder. Both are timed
// from the start to the end of an fsync of the file. Not a test: run it by
// hand on a Release build.
//
//   hdf5_recorder_benchmark [folder] [frames] [frame batch] [measurement batch]

#include "hdf5/HDF5CamStream.h"

#include <zkTDC1.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint16_t width = 1920, height = 1440;
constexpr int frame_pipe = 1;

// The frame the pipe hands out, over and over: the library's buffer is
// already in memory, so handing it out costs nothing here either.
std::vector<unsigned char> frame_buffer;
std::atomic<long> frames_left{0};
std::atomic<bool> closed{false};
uint32_t frame_index = 0;

void make_frame() {
    zk_camera_frame_header_t header{};
    header.header_size = sizeof header;
    header.width = width;
    header.height = height;
    header.pixel_format = ZK_PIXEL_FORMAT_16BIT;
    header.flags = ZK_FRAME_PIXELS;
    frame_buffer.resize(sizeof header + size_t(width) * height * 2);
    std::memcpy(frame_buffer.data(), &header, sizeof header);
    for (size_t i = sizeof header; i < frame_buffer.size(); ++i) frame_buffer[i] = static_cast<unsigned char>(i * 7);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool fsync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

double plain_write(const std::string& path, long frames) {
    const size_t bytes = size_t(width) * height * 2;
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return -1;
    for (long n = 0; n < frames; ++n) {
        const unsigned char* p = frame_buffer.data() + sizeof(zk_camera_frame_header_t);
        size_t left = bytes;
        while (left > 0) {
            const ssize_t w = ::write(fd, p, left);
            if (w <= 0) {
                ::close(fd);
                return -1;
            }
            p += w;
            left -= size_t(w);
        }
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced ? seconds_since(start) : -1;
}

double record(const std::string& path, long frames, HDF5CamStream::Batches batches) {
    frames_left = frames;
    closed = false;
    frame_index = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        HDF5CamStream recorder(batches);
        recorder.set_device(0);
        HDF5CamStreamParams params;
        params.path = path;
        params.frames = true;
        recorder.set_params(params);
        if (!recorder.activate(true)) return -1;
        // The worker takes every frame, then waits in its read until the stop.
        while (frames_left > 0) usleep(1000);
        recorder.activate(false);
        if (recorder.failure() != HDF5CamStream::Failure::None) return -1;
    }
    if (!fsync_file(path)) return -1;
    return seconds_since(start);
}

} // namespace

// The library's pipe exports, as far as the recorder calls them.
extern "C" {
int zk_pipe_open2(int, int pipe_type, void*) { return pipe_type == ZK_PIPE_CAM_FRAMES ? frame_pipe : -9000; }
int zk_pipe_close2(int, int) {
    closed = true;
    return 0;
}
int zk_pipe_read2(int, int, void** buffer, unsigned) {
    for (;;) {
        if (closed) return -10;
        if (frames_left > 0) break;
        usleep(100);
    }
    // Frame index 0 every 100 frames: a measurement of 100 frames.
    const uint32_t index = frame_index++ % 100;
    std::memcpy(frame_buffer.data() + 4, &index, sizeof index);
    *buffer = frame_buffer.data();
    --frames_left;
    return 0;
}
void zk_get_err_msg(int code, char* buf) { std::snprintf(buf, ZK_ERR_MSG_MAX, "error %d", code); }
}

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const long frames = argc > 2 ? std::atol(argv[2]) : 500;
    HDF5CamStream::Batches batches;
    if (argc > 3) batches.frames = size_t(std::atol(argv[3]));
    if (argc > 4) batches.measurements = size_t(std::atol(argv[4]));
    make_frame();
    const double mb = double(frames) * width * height * 2 / 1e6;
    const std::string h5 = folder + "/hdf5_recorder_benchmark.h5", raw = folder + "/hdf5_recorder_benchmark.raw";

    // Plain first, recorder second, and once more each: the page cache's
    // state after the first file is then the same for both.
    double plain = 0, recorded = 0;
    for (int round = 0; round < 2; ++round) {
        const double p = plain_write(raw, frames);
        ::unlink(raw.c_str());
        const double r = record(h5, frames, batches);
        ::unlink(h5.c_str());
        if (p <= 0 || r <= 0) {
            std::fprintf(stderr, "a run failed (plain %.3f s, recorder %.3f s)\n", p, r);
            return 1;
        }
        plain = round == 0 ? p : std::min(plain, p);
        recorded = round == 0 ? r : std::min(recorded, r);
    }
    std::printf("%ld frames of %u x %u x 16 bit, %.0f MB, folder %s\n", frames, width, height, mb, folder.c_str());
    std::printf("plain writes : %8.1f MB/s %8.1f frames/s\n", mb / plain, frames / plain);
    std::printf("HDF5 recorder: %8.1f MB/s %8.1f frames/s (%.0f%% of plain)\n", mb / recorded, frames / recorded,
                100.0 * plain / recorded);
    return 0;
}
