// Time and memory of the viewer's two steps on a recording: the check
// (what tessel2vantorix_check_recording reads, here in this process) and
// the reader's open (what the viewer does once the check passed, on a
// thread of its own). Prints each step's wall time, the peak resident
// memory after it and the members. Given a folder, a recording of 1,000
// frames a second (8 x 8 x 8 bit, records appended by 128, a flush a
// second, as the recorder does) runs in this process while the file opens,
// and the longest any of its frames waited behind its time is printed: what
// the open holds a recording in the same program up. Not a test: run it by
// hand on a Release build, on a file of hdf5_recorder_memory ("keep as").
//
//   recording_open_benchmark <file.h5> [folder for the recording beside]

#include "hdf5/HDF5InputFile.h"
#include "hdf5/HDF5OutputFile.h"
#include "hdf5/RecordingWalk.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A frame each millisecond until told to stop.
struct RecordingBeside {
    uint64_t frames = 0;
    uint64_t flushes = 0;
    // Set once the file is created and the first frame written.
    std::atomic<bool> running{false};
    double longest_behind_ms = 0;
    bool failed = false;

    void run(const std::string& path, const std::atomic<bool>& stop) {
        HDF5OutputFile out;
        out.create(path);
        const int info = out.create_dataset_frame_info("frameInfo", nullptr);
        std::vector<HDF5Types::FrameInfo> batch;
        const std::vector<uint8_t> pixels(64, 9);
        const auto start = Clock::now();
        auto last_flush = start;
        while (!stop && !failed) {
            const auto due = start + std::chrono::milliseconds(frames);
            std::this_thread::sleep_until(due);
            char name[32];
            std::snprintf(name, sizeof name, "rawimg_%09llu", (unsigned long long)frames);
            failed = out.write_image(name, 8, 8, pixels.data()) != 0;
            batch.push_back({uint32_t(frames), 0, uint32_t(frames), 0, 0});
            if (batch.size() == 128) {
                failed = failed || !out.append(info, batch.data(), batch.size());
                batch.clear();
            }
            if (Clock::now() - last_flush >= std::chrono::seconds(1)) {
                failed = failed || !out.flush();
                last_flush = Clock::now();
                ++flushes;
            }
            longest_behind_ms =
                std::max(longest_behind_ms, std::chrono::duration<double, std::milli>(Clock::now() - due).count());
            ++frames;
            running = true;
        }
        out.close();
        running = true;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <recording.h5> [folder for the recording beside]\n", argv[0]);
        return 2;
    }
    auto start = Clock::now();
    const RecordingWalkResult walk = walk_recording(argv[1]);
    std::printf("check: %.1f s, peak %.0f MB resident%s%s\n", seconds_since(start), peak_resident_mb(),
                walk.problem.empty() ? "" : ", problem: ", walk.problem.c_str());
    if (!walk.problem.empty()) return 1;

    std::atomic<bool> stop{false};
    RecordingBeside beside;
    std::thread recorder;
    const std::string beside_path = argc == 3 ? std::string(argv[2]) + "/recording_open_benchmark_beside.h5" : "";
    if (argc == 3) {
        recorder = std::thread([&beside, &stop, &beside_path] { beside.run(beside_path, stop); });
        while (!beside.running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    start = Clock::now();
    uint64_t members = 0;
    double listed = 0;
    HDF5InputFile reader;
    bool opened = false;
    // On a thread of its own, as the viewer opens.
    std::thread([&] {
        opened = reader.open(argv[1], walk.gaps, [&](HDF5InputFile::OpenStep step, uint64_t, uint64_t total) {
            if (step != HDF5InputFile::OpenStep::describing || members != 0) return;
            members = total;
            listed = seconds_since(start);
        });
    }).join();
    const double open_seconds = seconds_since(start);
    stop = true;
    if (recorder.joinable()) recorder.join();
    if (argc == 3) std::remove(beside_path.c_str());
    std::printf("open: %.1f s (listing %.1f s), peak %.0f MB resident, %llu members, %u frames, %llu images%s\n",
                open_seconds, listed, peak_resident_mb(), (unsigned long long)members, reader.frame_count(),
                (unsigned long long)reader.image_count(), opened ? "" : ", failed");
    if (argc == 3)
        std::printf("recording beside: %llu frames, %llu flushes, longest %.0f ms behind its time%s\n",
                    (unsigned long long)beside.frames, (unsigned long long)beside.flushes, beside.longest_behind_ms,
                    beside.failed ? ", a write failed" : "");
    return opened && !beside.failed ? 0 : 1;
}
