// Rate and memory of one long recording of small frames: frames (32 x 32 x
// 16 bit unless given; raw images on) through a fake frame pipe into the
// recorder, as fast as it takes them. Prints the process's resident memory,
// the bytes the allocator hands out and the rate since the line before at
// 10k, 100k, 250k, 500k and 750k frames and then every million (or every
// given number of frames), as far as the run goes; a line every 30 s when
// none came meanwhile (a recorder that slowed down shows there); then after
// the stop and after the recorder is gone. Not a test: run it by hand on a
// Release build.
//
//   hdf5_recorder_memory [folder] [frames] [frames per measurement] [width]
//                        [height] [bits per pixel, 8 or 16] [report every]
//                        [keep as]
//
// The file is removed at the end unless "keep as" names where to move it.

#include "FakeFramePipe.h"
#include "hdf5/HDF5CamStream.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace fake_frame_pipe;

std::vector<long> milestones;
size_t next_milestone = 0;
std::chrono::steady_clock::time_point started;
// The last line's time and frames, for the rate since; the worker thread
// and the main thread both print.
std::mutex report_mutex;
double last_seconds = 0;
long last_frames = 0;
std::atomic<long> frames_taken{0};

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
    std::lock_guard<std::mutex> lock(report_mutex);
    const double seconds = seconds_since(started);
    const double rate = seconds > last_seconds ? double(frames - last_frames) / (seconds - last_seconds) : 0;
    std::printf("%-22s %9ld frames %8.1f MB resident %8.1f MB allocated %8.1f s %9.0f frames/s\n", when, frames,
                resident_mb(), allocated_mb(), seconds, rate);
    std::fflush(stdout);
    last_seconds = seconds;
    last_frames = frames;
}

// The frame read before this one is recorded now.
void report_milestone(long frames) {
    frames_taken.store(frames, std::memory_order_relaxed);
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
    const int bits = argc > 6 && std::atoi(argv[6]) == 8 ? 8 : 16;
    pixel_format = bits == 8 ? ZK_PIXEL_FORMAT_8BIT : ZK_PIXEL_FORMAT_16BIT;
    const long every = argc > 7 ? std::max(0L, std::atol(argv[7])) : 0;
    const std::string keep_as = argc > 8 ? argv[8] : "";
    if (every > 0) {
        for (long m = every; m < frames; m += every) milestones.push_back(m);
    } else {
        for (long m : {10000L, 100000L, 250000L, 500000L, 750000L}) milestones.push_back(m);
        for (long m = 1000000L; m < frames; m += 1000000L) milestones.push_back(m);
        milestones.erase(std::remove_if(milestones.begin(), milestones.end(), [&](long m) { return m >= frames; }),
                         milestones.end());
    }
    milestones.push_back(frames);
    make_frame();
    const std::string path = folder + "/hdf5_recorder_memory.h5";

    std::printf("%ld frames of %u x %u x %d bit, %u a measurement, folder %s\n", frames, width, height, bits,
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
        double quiet_since = 0;
        while (frames_left > 0) {
            usleep(1000);
            const double seconds = seconds_since(started);
            double last = 0;
            {
                std::lock_guard<std::mutex> lock(report_mutex);
                last = std::max(last_seconds, quiet_since);
            }
            if (seconds - last >= 30) {
                report("still recording", frames_taken.load(std::memory_order_relaxed));
                quiet_since = seconds;
            }
        }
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
    if (keep_as.empty()) {
        ::unlink(path.c_str());
    } else if (std::rename(path.c_str(), keep_as.c_str()) != 0) {
        std::fprintf(stderr, "could not move the file to %s\n", keep_as.c_str());
        return 1;
    }
    return 0;
}
