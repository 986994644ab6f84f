// Memory of one long recording of small frames: 16-bit frames (32 x 32
// unless given; raw images on) through a fake frame pipe into the recorder,
// as fast as it takes them. Prints the process's resident memory and the
// bytes the allocator hands out at 10k, 100k, 250k, 500k, 750k and 1M frames (as
// far as the run goes), after the stop, and after the recorder is gone. Not
// a test: run it by hand on a Release build.
//
//   hdf5_recorder_memory [folder] [frames] [frames per measurement] [width]
//                        [height]

#include "FakeFramePipe.h"
#include "hdf5/HDF5CamStream.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace fake_frame_pipe;

std::vector<long> milestones;
size_t next_milestone = 0;
std::chrono::steady_clock::time_point started;

double resident_mb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Bytes handed out by malloc and not yet freed: what the program holds, as
// against what the allocator keeps from the system.
double allocated_mb() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
#else
    return -1;
#endif
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* when, long frames) {
    const double seconds = seconds_since(started);
    std::printf("%-22s %9ld frames %8.1f MB resident %8.1f MB allocated %7.1f s\n", when, frames, resident_mb(),
                allocated_mb(), seconds);
    std::fflush(stdout);
}

// The frame read before this one is recorded now.
void report_milestone(long frames) {
    if (next_milestone < milestones.size() && frames == milestones[next_milestone]) {
        report("recorded", frames);
        ++next_milestone;
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const long frames = argc > 2 ? std::max(1L, std::atol(argv[2])) : 1000000;
    width = 32;
    height = 32;
    frames_per_measurement = 10;
    before_read = report_milestone;
    if (argc > 3) frames_per_measurement = uint32_t(std::max(1L, std::atol(argv[3])));
    if (argc > 4) width = uint16_t(std::clamp(std::atol(argv[4]), 1L, 65535L));
    if (argc > 5) height = uint16_t(std::clamp(std::atol(argv[5]), 1L, 65535L));
    for (long m : {10000L, 100000L, 250000L, 500000L, 750000L, 1000000L})
        if (m < frames) milestones.push_back(m);
    milestones.push_back(frames);
    make_frame();
    const std::string path = folder + "/hdf5_recorder_memory.h5";

    std::printf("%ld frames of %u x %u x 16 bit, %u a measurement, folder %s\n", frames, width, height,
                unsigned(frames_per_measurement), folder.c_str());
    started = std::chrono::steady_clock::now();
    report("before", 0);
    frames_left = frames;
    double recording_seconds = 0;
    {
        HDF5CamStream recorder;
        recorder.set_device(0);
        HDF5CamStreamParams params;
        params.path = path;
        params.frames = true;
        recorder.set_params(params);
        if (!recorder.activate(true)) {
            std::fprintf(stderr, "the recording did not start\n");
            return 1;
        }
        while (frames_left > 0) usleep(1000);
        recorder.activate(false);
        recording_seconds = seconds_since(started);
        if (recorder.failure() != HDF5CamStream::Failure::None) {
            std::fprintf(stderr, "the recording failed\n");
            return 1;
        }
        report("after the stop", frames);
    }
    report("recorder gone", frames);
    struct stat info {};
    const double file_mb = ::stat(path.c_str(), &info) == 0 ? double(info.st_size) / 1e6 : -1;
    std::printf("%.0f frames/s, file %.1f MB\n", double(frames) / recording_seconds, file_mb);
    ::unlink(path.c_str());
    return 0;
}
