// Time and memory of the viewer's two steps on a recording: the check
// (what tessel2vantorix_check_recording reads, here in this process) and
// the reader's open (what the viewer does once the check passed). Prints
// each step's wall time, the peak resident memory after it and the
// members. Not a test: run it by hand on a Release build, on a file of
// hdf5_recorder_memory ("keep as").
//
//   recording_open_benchmark <file.h5>

#include "hdf5/HDF5InputFile.h"
#include "hdf5/RecordingWalk.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {

double peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <recording.h5>\n", argv[0]);
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    const RecordingWalkResult walk = walk_recording(argv[1]);
    std::printf("check: %.1f s, peak %.0f MB resident%s%s\n", seconds_since(start), peak_resident_mb(),
                walk.problem.empty() ? "" : ", problem: ", walk.problem.c_str());
    if (!walk.problem.empty()) return 1;
    start = std::chrono::steady_clock::now();
    uint64_t members = 0;
    HDF5InputFile reader;
    const bool opened = reader.open(argv[1], walk.gaps, [&members](uint64_t, uint64_t total) { members = total; });
    std::printf("open: %.1f s, peak %.0f MB resident, %llu members, %u frames, %llu images%s\n", seconds_since(start),
                peak_resident_mb(), (unsigned long long)members, reader.frame_count(),
                (unsigned long long)reader.image_count(), opened ? "" : ", failed");
    return opened ? 0 : 1;
}
