// Kill campaign for recordings: the program's recorder runs in a child
// process, fed frames (and blobs) as fast as it takes them, and is killed
// with SIGKILL after a random delay; the file is then checked as the viewer
// checks it before opening, and every frame, image, record and blob of the
// last completed flush is compared with what was recorded. Seven kinds of
// recording take turns. Not a test: run it by hand; it prints a table of
// outcomes.
//
//   recording_kill_campaign [folder] [kills] [children at once] [seed]
//                           [longest delay in ms]

#include "hdf5/HDF5CamStream.h"
#include "hdf5/HDF5InputFile.h"
#include "hdf5/RecordingWalk.h"

#include <zkTDC1.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// One way of recording. The recorder process and the checker process both read the same entry and
// derive from it what frame n must hold, so no copy of the recorded data is kept.
struct Kind {
    const char* name;
    uint16_t width, height;
    uint8_t pixel_format; // 0 8 bits, 1 16 bits
    bool images, blobs;
    uint32_t blobs_per_frame;
    uint32_t frames_per_measurement; // 0: 1 to 300, varying
    bool every_third_without_pixels;
};

const Kind kinds[] = {
    {"64x64 u16, one-frame measurements, 3 blobs", 64, 64, 1, true, true, 3, 1, false},
    {"16x16 u8, one-frame measurements", 16, 16, 0, true, false, 0, 1, false},
    {"128x96 u16, 100-frame measurements, blobs", 128, 96, 1, true, true, 2, 100, false},
    {"blobs only", 64, 64, 1, false, true, 4, 1, false},
    {"64x48 u8, every third frame without pixels", 64, 48, 0, true, false, 0, 5, true},
    {"640x480 u16, 10-frame measurements", 640, 480, 1, true, false, 0, 10, false},
    {"32x32 u16, 1-300 frames a measurement", 32, 32, 1, true, false, 0, 0, false},
};

// Depends on the measurement number alone, so the feeding side and the check agree without sharing
// anything. In the varying kind, measurement 0 has 1 frame, measurement 1 has 7919 % 300 + 1 =
// 120, measurement 2 has 239.
uint32_t measurement_length(const Kind& kind, uint32_t m) {
    return kind.frames_per_measurement ? kind.frames_per_measurement : 1 + (m * 7919u) % 300;
}

// Frame n's measurement and index within it.
std::pair<uint32_t, uint32_t> place_of(const Kind& kind, uint32_t n) {
    // Walks from measurement 0, taking off whole measurements until the rest fits. With 100 frames
    // a measurement, frame 250 gives {2, 50}; in the varying kind, frame 121 gives {2, 0}, after 1
    // + 120 frames.
    uint32_t m = 0;
    while (n >= measurement_length(kind, m)) n -= measurement_length(kind, m++);
    return {m, n};
}

// In the kind that leaves pixels out, these are frames 2, 5, 8 and so on.
bool has_pixels(const Kind& kind, uint32_t n) { return !(kind.every_third_without_pixels && n % 3 == 2); }

// A pattern that shifts by 31 from one frame to the next, so an image stored under a neighbouring
// frame's number is noticed. Frame 10 at x 2, y 3 gives 310 + 14 + 39 = 363, which an 8-bit kind
// cuts to 107.
uint16_t pixel(const Kind& kind, uint32_t n, int x, int y) {
    const uint16_t value = uint16_t(n * 31 + uint32_t(x) * 7 + uint32_t(y) * 13);
    return kind.pixel_format == 0 ? uint16_t(value & 0xFF) : value;
}

// The child's frame source.
const Kind* source_kind = nullptr;
// The parent never feeds a recorder, so each forked child inherits these counters at zero and its
// recording begins at frame 0.
uint32_t next_frame = 0;
uint32_t measurement_start = 0, measurement = 0;
std::vector<unsigned char> frame_buffer, blob_buffer;
std::atomic<bool> pipes_closed{false};

// Builds frame n and its blobs in the two global buffers. Frames must be asked for in order from
// 0: the measurement moves on by at most one per call, and only so does it match what place_of
// works out from n alone.
void make_frame(uint32_t n) {
    const Kind& kind = *source_kind;
    if (n - measurement_start >= measurement_length(kind, measurement)) {
        measurement_start = n;
        ++measurement;
    }
    zk_camera_frame_header_t header{};
    header.header_size = sizeof header;
    header.frame_index = n - measurement_start;
    header.time_stamp = 1000 + n;
    header.width = kind.width;
    header.height = kind.height;
    // The measurement number travels as the region's x offset, which lets the check tell one
    // measurement's region from another's. Only its low 16 bits fit, hence the mask in check.
    header.x_offset = uint16_t(measurement);
    header.pixel_format = kind.pixel_format;
    header.flags = has_pixels(kind, n) ? ZK_FRAME_PIXELS : 0;
    const size_t bytes_per_pixel = kind.pixel_format ? 2 : 1;
    // A frame without pixels is the header alone. With them, a 64x48 8-bit frame adds 3072 bytes
    // and a 64x64 16-bit frame 8192.
    frame_buffer.assign(
        sizeof header + (has_pixels(kind, n) ? size_t(kind.width) * kind.height * bytes_per_pixel : 0), 0);
    std::memcpy(frame_buffer.data(), &header, sizeof header);
    if (has_pixels(kind, n))
        for (int y = 0; y < kind.height; ++y)
            for (int x = 0; x < kind.width; ++x) {
                const uint16_t value = pixel(kind, n, x, y);
                unsigned char* at = frame_buffer.data() + sizeof header +
                                    (size_t(y) * kind.width + x) * bytes_per_pixel;
                if (bytes_per_pixel == 2)
                    std::memcpy(at, &value, 2);
                else
                    *at = uint8_t(value);
            }
    // The blob block starts with two 32-bit fields, the offset of the first position and the
    // number of positions, so the positions begin at byte 8. A kind with no blobs leaves just
    // these 8 bytes.
    const uint32_t offset = 8, count = kind.blobs_per_frame;
    blob_buffer.assign(offset + count * sizeof(zk_blob_position_t), 0);
    std::memcpy(blob_buffer.data(), &offset, 4);
    std::memcpy(blob_buffer.data() + 4, &count, 4);
    for (uint32_t k = 0; k < count; ++k) {
        // x carries the frame and y the blob's place within it, from which check can recognise
        // each blob by its running number.
        const zk_blob_position_t position{float(n), float(k)};
        std::memcpy(blob_buffer.data() + offset + k * sizeof position, &position, sizeof position);
    }
}

// What the parent learns from a child: its recording's completed flushes.
struct Shared {
    // Lives in memory shared between the processes, so the last values stored outlast the killed
    // child.
    std::atomic<uint32_t> flushes;
    std::atomic<uint32_t> flushed_frames;
};

// Runs in the child and never returns: it ends by the parent's SIGKILL, or through _exit, which
// skips the exit handlers and stdio buffers inherited from the parent.
[[noreturn]] void record(const Kind& kind, const std::string& path, Shared* shared) {
    source_kind = &kind;
    HDF5CamStream recorder;
    recorder.set_device(0);
    HDF5CamStreamParams params;
    params.path = path;
    params.frames = kind.images;
    params.blobs = kind.blobs;
    recorder.set_params(params);
    if (!recorder.activate(true)) _exit(2);
    for (;;) {
        // Polled, so at the kill the stored count may lag behind the file. That is why check
        // accepts more frames than it was told of.
        shared->flushed_frames = recorder.flushed_frames();
        shared->flushes = recorder.completed_flushes();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The values serve as the checker's exit status, as the index into outcome_names and as the column
// in the counts. A new outcome goes before kinds_of, with its text at the same place in
// outcome_names and in the heading main prints.
enum Outcome {
    before_first_flush,
    intact,
    flushed_data_missing,
    refused_data_lost,
    refused_intact,
    crashed,
    kinds_of
};
const char* const outcome_names[] = {
    "killed before the first flush",
    "opens, every flushed frame, record, blob and pixel there",
    "opens but flushed data is missing",
    "refused by the check, flushed data lost",
    "refused by the check, flushed data intact",
    "the check or the reader crashed",
};

// The file against the frames of its last completed flush; runs in a
// process of its own, so that a crash of libhdf5 is counted, not suffered.
Outcome check(const Kind& kind, const std::string& path, uint32_t flushes, uint32_t flushed) {
    // Until a flush has completed there is nothing the file must hold, so it is not even opened.
    if (flushes == 0) return before_first_flush;
    // As the viewer opens it: the check first, then the reader, which
    // leaves alone what the check could not read.
    const RecordingWalkResult walk = walk_recording(path);
    const std::string& problem = walk.problem;
    HDF5InputFile reader;
    const bool opens = reader.open(path, walk.gaps);
    // Ends the check at the first mismatch. The same mismatch counts as missing data if the walk
    // found no problem, and as lost data if it did.
    auto fail = [&](const char* what, uint64_t at) {
        std::fprintf(stderr, "%s: %s at %llu (flushed %u frames)%s%s\n", path.c_str(), what, (unsigned long long)at,
                     flushed, problem.empty() ? "" : "; check: ", problem.c_str());
        return problem.empty() ? flushed_data_missing : refused_data_lost;
    };
    if (!opens) return fail("the reader cannot open it", 0);
    if (reader.frame_count() < flushed) return fail("frames missing", reader.frame_count());
    uint32_t measurements = 0;
    for (uint32_t n = 0; n < flushed; ++n) {
        const auto [m, index] = place_of(kind, n);
        // The measurement's map entry and region are compared once, at its first frame. With 10
        // frames a measurement and 25 flushed, this happens at frames 0, 10 and 20, and at least 3
        // measurements must exist at the end.
        if (index == 0) {
            if (reader.first_frame_of_measurement(m) != n) return fail("measurement map wrong", m);
            const auto roi = reader.measurement_roi(m);
            if (!roi || roi->x != (m & 0xFFFF) || roi->w != kind.width) return fail("measurement region wrong", m);
            measurements = m + 1;
        }
        if (reader.measurement_of_frame(n) != m) return fail("frame record wrong", n);
        if (!kind.images) continue;
        const auto image = reader.image_of_frame(n);
        // Fails both ways: for a lost image, and for one attached to a frame that was sent without
        // pixels.
        if (image.has_value() != has_pixels(kind, n)) return fail("image missing or extra", n);
        if (!image) continue;
        const pData data = reader.read_image(*image);
        if (!data) return fail("image unreadable", n);
        for (int y = 0; y < kind.height; ++y)
            for (int x = 0; x < kind.width; ++x) {
                const size_t i = size_t(y) * kind.width + x;
                const uint16_t value = kind.pixel_format ? reinterpret_cast<const uint16_t*>(data->data())[i]
                                                         : reinterpret_cast<const uint8_t*>(data->data())[i];
                if (value != pixel(kind, n, x, y)) return fail("pixel wrong", n);
            }
    }
    if (reader.measurement_count() < measurements) return fail("measurements missing", reader.measurement_count());
    if (kind.blobs) {
        // Blobs are numbered through the whole recording. With 3 per frame, blob 7 must belong to
        // frame 2 and have x 2 and y 1.
        const uint64_t blobs = uint64_t(flushed) * kind.blobs_per_frame;
        const auto read = reader.read_blobs(HDF5InputFile::blobs, 0, blobs);
        if (read.size() != blobs) return fail("blobs missing", read.size());
        for (uint64_t b = 0; b < blobs; ++b)
            if (read[b].FrameIdx != b / kind.blobs_per_frame || read[b].x != float(b / kind.blobs_per_frame) ||
                read[b].y != float(b % kind.blobs_per_frame))
                return fail("blob wrong", b);
    }
    return problem.empty() ? intact : refused_intact;
}

// A slot records, is killed at its time, then has its file checked in a
// process of its own (so that a crash of libhdf5 is counted, not suffered,
// and the other slots are killed on time meanwhile).
struct Run {
    // At most one of the two is above zero, and that tells main whether the slot is recording or
    // being checked.
    pid_t recorder = -1, checker = -1;
    size_t kind = 0;
    std::string path;
    Shared* shared = nullptr;
    std::chrono::steady_clock::time_point kill_at;
};

} // namespace

// The library's pipe exports, as far as the recorder calls them: frames
// come as fast as the recorder takes them.
extern "C" {
int zk_pipe_open2(int, int pipe_type, void*) { return pipe_type == ZK_PIPE_CAM_FRAMES ? 1 : 2; }
int zk_pipe_close2(int, int) {
    pipes_closed = true;
    return 0;
}
// Reading a frame also prepares its blobs, so a blob read relies on a frame read before it and
// returns the blobs of the latest frame. The buffers are reused: the next frame read overwrites
// both.
int zk_pipe_read2(int, int pipe, void** buffer, unsigned) {
    if (pipes_closed) return -10;
    if (pipe == 1) {
        make_frame(next_frame++);
        *buffer = frame_buffer.data();
    } else {
        *buffer = blob_buffer.data();
    }
    return 0;
}
void zk_get_err_msg(int code, char* buf) { std::snprintf(buf, ZK_ERR_MSG_MAX, "error %d", code); }
}

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const long kills = argc > 2 ? std::atol(argv[2]) : 1000;
    const int at_once = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    // Each start takes the next delay and the next kind, so the same seed and longest delay give
    // the same sequence of both, whichever slot a start lands in.
    std::mt19937 random(argc > 4 ? unsigned(std::atol(argv[4])) : 1u);
    const int longest_ms = argc > 5 ? std::max(1, std::atoi(argv[5])) : 4000;
    std::uniform_int_distribution<int> delay_ms(0, longest_ms);

    // Mapped as shared before any fork; in ordinary memory a child's counts would stay in its own
    // copy.
    auto* shared = static_cast<Shared*>(mmap(nullptr, sizeof(Shared) * size_t(at_once), PROT_READ | PROT_WRITE,
                                             MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED) return 1;
    std::vector<Run> runs(static_cast<size_t>(at_once));
    std::vector<std::vector<long>> counts(std::size(kinds), std::vector<long>(kinds_of, 0));
    long started = 0, ended = 0;

    auto start = [&](size_t slot) {
        Run& run = runs[slot];
        run.kind = size_t(started) % std::size(kinds);
        run.path = folder + "/kill_campaign_" + std::to_string(slot) + ".h5";
        ::unlink(run.path.c_str());
        run.shared = &shared[slot];
        // The slot is used again and again. Without the reset, a recording killed before its first
        // flush would be judged by the counts of the one before. It has to happen before the fork,
        // or it could wipe out the new child's counts.
        run.shared->flushes = 0;
        run.shared->flushed_frames = 0;
        // Counted from before the fork, so the delay includes the recorder's start and short ones
        // can hit the creation of the file.
        run.kill_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms(random));
        run.recorder = fork();
        if (run.recorder == 0) record(kinds[run.kind], run.path, run.shared);
        ++started;
    };
    for (size_t slot = 0; slot < runs.size() && started < kills; ++slot) start(slot);
    while (ended < kills) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (size_t slot = 0; slot < runs.size(); ++slot) {
            Run& run = runs[slot];
            if (run.recorder > 0 && std::chrono::steady_clock::now() >= run.kill_at) {
                ::kill(run.recorder, SIGKILL);
                int status = 0;
                // Waits until the recorder is really gone; only then are its counts final and the
                // file no longer being written.
                waitpid(run.recorder, &status, 0);
                run.recorder = -1;
                const uint32_t flushes = run.shared->flushes, flushed = run.shared->flushed_frames;
                run.checker = fork();
                if (run.checker == 0) _exit(check(kinds[run.kind], run.path, flushes, flushed));
            } else if (run.checker > 0) {
                int status = 0;
                // Only polls, because a blocking wait for one long check would delay the kills due
                // in the other slots.
                if (waitpid(run.checker, &status, WNOHANG) != run.checker) continue;
                run.checker = -1;
                // A checker ended by a signal, or by a status that is no outcome, counts as
                // crashed.
                const bool clean = WIFEXITED(status) && WEXITSTATUS(status) < kinds_of;
                ++counts[run.kind][clean ? size_t(WEXITSTATUS(status)) : size_t(crashed)];
                ::unlink(run.path.c_str());
                if (++ended % 50 == 0) std::fprintf(stderr, "%ld of %ld kills checked\n", ended, kills);
                // Once the wanted number of recordings has been started, a finished slot stays
                // idle while the others run out.
                if (started < kills) start(slot);
            }
        }
    }

    std::printf("%ld kills, %d at once, delays 0 to %d ms\n\n", kills, at_once, longest_ms);
    std::printf("| outcome | count |\n|---|---|\n");
    for (int o = 0; o < kinds_of; ++o) {
        long total = 0;
        for (const auto& kind : counts) total += kind[size_t(o)];
        std::printf("| %s | %ld |\n", outcome_names[o], total);
    }
    std::printf("\nby kind (before first flush / intact / missing / refused lost / refused intact / crashed):\n");
    for (size_t k = 0; k < std::size(kinds); ++k) {
        std::printf("  %-45s", kinds[k].name);
        for (long c : counts[k]) std::printf(" %5ld", c);
        std::printf("\n");
    }
    return 0;
}
