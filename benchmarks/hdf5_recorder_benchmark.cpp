// Recording throughput: 16-bit frames (full sensor, 1920 x 1440, unless
// given; raw images on) through a fake frame pipe into the recorder, against
// the same pixel bytes written with plain sequential writes to the same
// folder. Both are timed from the start to the end of an fsync of the file,
// in turns, several times; the medians count. Not a test: run it by hand on
// a Release build.
//
//   hdf5_recorder_benchmark [folder] [frames] [runs] [frames per measurement]
//                           [width] [height]

#include "FakeFramePipe.h"
#include "hdf5/HDF5CamStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fake_frame_pipe;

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
    frames_read = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        HDF5CamStream recorder(batches);
        recorder.set_device(0);
        HDF5CamStreamParams params;
        params.path = path;
        params.frames = true;
        recorder.set_params(params);
        if (!recorder.activate(true)) return -1;
        // The worker takes every frame, then reads time-outs until the stop.
        while (frames_left > 0) usleep(1000);
        recorder.activate(false);
        if (recorder.failure() != HDF5CamStream::Failure::None) return -1;
    }
    if (!fsync_file(path)) return -1;
    return seconds_since(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const long frames = argc > 2 ? std::atol(argv[2]) : 500;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (argc > 4) frames_per_measurement = uint32_t(std::max(1L, std::atol(argv[4])));
    if (argc > 5) width = uint16_t(std::clamp(std::atol(argv[5]), 1L, 65535L));
    if (argc > 6) height = uint16_t(std::clamp(std::atol(argv[6]), 1L, 65535L));
    const HDF5CamStream::Batches batches;
    make_frame();
    const double mb = double(frames) * width * height * 2 / 1e6;
    const std::string h5 = folder + "/hdf5_recorder_benchmark.h5", raw = folder + "/hdf5_recorder_benchmark.raw";

    // Plain and recorder in turns, so that both meet the disk and the page
    // cache in the same states; the shared disk scatters single runs widely.
    std::vector<double> plain, recorded;
    for (int run = 0; run < runs; ++run) {
        const double p = plain_write(raw, frames);
        ::unlink(raw.c_str());
        const double r = record(h5, frames, batches);
        ::unlink(h5.c_str());
        if (p <= 0 || r <= 0) {
            std::fprintf(stderr, "a run failed (plain %.3f s, recorder %.3f s)\n", p, r);
            return 1;
        }
        std::printf("run %d: plain %8.1f MB/s, recorder %8.1f MB/s\n", run + 1, mb / p, mb / r);
        std::fflush(stdout);
        plain.push_back(p);
        recorded.push_back(r);
    }
    const double p = median(plain), r = median(recorded);
    std::printf("%ld frames of %u x %u x 16 bit, %u a measurement, %.0f MB, folder %s, medians of %d runs\n", frames,
                width, height, unsigned(frames_per_measurement), mb, folder.c_str(), runs);
    std::printf("plain writes : %8.1f MB/s %8.1f frames/s\n", mb / p, frames / p);
    std::printf("HDF5 recorder: %8.1f MB/s %8.1f frames/s (%.0f%% of plain)\n", mb / r, frames / r, 100.0 * p / r);
    return 0;
}
