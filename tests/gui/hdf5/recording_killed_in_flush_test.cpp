// A recording killed at each write of one flush: every time, once the
// viewer's check has completed what the flush left half done, the file
// opens in the viewer's reader and in h5dump with every frame, image,
// record and blob of the flush before. The flushes chosen change the root
// group's name index (a new leaf, a split with a new root) and heap (a new
// block) as well as extend the record datasets. The recording runs in a
// child process (this test program, started with a filter that picks the
// disabled child test); the child dies at its n-th write to the file and
// says before how many frames its last completed flush held.

#include "RecordingFixture.h"

#include "hdf5/HDF5InputFile.h"
#include "hdf5/OrderedCommitDriver.h"
#include "hdf5/RecordingWalk.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using fake_tdc::BlobPosition;
using fake_tdc::CameraFrame;

struct Kind {
    const char* name;
    bool images;
    uint16_t width, height;
    uint32_t frames_per_measurement;
    uint32_t blobs_per_frame;
    // Frames recorded and flushed before the flush whose writes are cut.
    uint32_t before;
};

// One-frame measurements with 16 x 16 images: the flush of frame 41 splits
// the root group's name index (its only leaf becomes two under a new
// root). 128 x 96 images in 100-frame measurements: the flush of frame 32
// gives the group's name heap its first indirect block. Blobs only: the
// root group stays as it is, the records grow.
const Kind kinds[] = {
    {"one_frame", true, 16, 16, 1, 3, 41},
    {"long", true, 128, 96, 100, 2, 32},
    {"blobs_only", false, 64, 64, 1, 5, 40},
};

const Kind& kind_named(const std::string& name) {
    for (const Kind& kind : kinds)
        if (name == kind.name) return kind;
    return kinds[0];
}

CameraFrame frame_of(const Kind& kind, uint32_t number) {
    CameraFrame f;
    f.index = number % kind.frames_per_measurement;
    f.time_stamp = 1000 + number;
    f.width = kind.width;
    f.height = kind.height;
    f.x_offset = uint16_t(number / kind.frames_per_measurement);
    f.pixel_format = 1;
    f.seed = number;
    return f;
}

std::vector<BlobPosition> blobs_of(const Kind& kind, uint32_t number) {
    std::vector<BlobPosition> positions;
    for (uint32_t k = 0; k < kind.blobs_per_frame; ++k) positions.push_back({float(number), float(k)});
    return positions;
}

// The child's state for its write observer.
std::atomic<long> writes_left{0};
std::atomic<HDF5CamStream*> child_recorder{nullptr};
int child_report_fd = -1;

void die_at_nth_write() {
    if (writes_left.fetch_sub(1) != 1) return;
    char line[32];
    const int n = std::snprintf(line, sizeof line, "killed %u\n", unsigned(child_recorder.load()->flushed_frames()));
    if (::write(child_report_fd, line, size_t(n)) != n) _exit(3);
    _exit(0);
}

class RecordingKilledInFlush : public RecordingFixture {
protected:
    void push_frame(const Kind& kind, uint32_t number) {
        ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame_of(kind, number)));
        ASSERT_TRUE(fake_tdc::push_blob_block(handle, blobs_of(kind, number)));
    }

    static void wait_flushed(const HDF5CamStream& recorder, uint32_t frames) {
        for (int wait = 0; recorder.flushed_frames() < frames && wait < 6000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(recorder.flushed_frames(), frames);
    }

    // Whether every frame below `flushed` is in the file as recorded.
    static void expect_flushed_data(const Kind& kind, const std::string& file, uint32_t flushed) {
        HDF5InputFile reader;
        ASSERT_TRUE(reader.open(file));
        ASSERT_GE(reader.frame_count(), flushed);
        const uint32_t measurements = (flushed + kind.frames_per_measurement - 1) / kind.frames_per_measurement;
        ASSERT_GE(reader.measurement_count(), measurements);
        for (uint32_t m = 0; m < measurements; ++m) {
            EXPECT_EQ(reader.first_frame_of_measurement(m), m * kind.frames_per_measurement) << "measurement " << m;
            const auto roi = reader.measurement_roi(m);
            ASSERT_TRUE(roi.has_value());
            EXPECT_EQ(roi->x, m);
        }
        for (uint32_t f = 0; f < flushed; ++f)
            EXPECT_EQ(reader.measurement_of_frame(f), f / kind.frames_per_measurement) << "frame " << f;

        const uint64_t blobs = uint64_t(flushed) * kind.blobs_per_frame;
        ASSERT_GE(reader.blob_count(), blobs);
        const auto read = reader.read_blobs(HDF5InputFile::blobs, 0, blobs);
        ASSERT_EQ(read.size(), blobs);
        for (uint64_t b = 0; b < blobs; ++b) {
            const uint32_t frame = uint32_t(b / kind.blobs_per_frame);
            ASSERT_EQ(read[b].FrameIdx, frame) << "blob " << b;
            ASSERT_EQ(read[b].x, float(frame)) << "blob " << b;
            ASSERT_EQ(read[b].y, float(b % kind.blobs_per_frame)) << "blob " << b;
        }

        if (!kind.images) return;
        ASSERT_GE(reader.image_count(), flushed);
        for (uint32_t f = 0; f < flushed; ++f) {
            const auto image = reader.image_of_frame(f);
            ASSERT_TRUE(image.has_value()) << "frame " << f;
            const pData data = reader.read_image(*image);
            ASSERT_TRUE(data) << "frame " << f;
            const CameraFrame expected = frame_of(kind, f);
            const auto* pixels = reinterpret_cast<const uint16_t*>(data->data());
            int wrong = 0;
            for (int y = 0; y < kind.height; ++y)
                for (int x = 0; x < kind.width; ++x)
                    if (pixels[y * kind.width + x] != fake_tdc::camera_pixel(expected, x, y)) ++wrong;
            ASSERT_EQ(wrong, 0) << "frame " << f;
        }
    }
};

// The recording child. ZK_FLUSH_FILE: the file; ZK_FLUSH_KIND: a kind's
// name; ZK_FLUSH_KILL_AT: the write (from 1) after the kind's frames before
// were flushed at which the child dies; ZK_FLUSH_REPORT_FD: the pipe to the
// parent, which gets "killed <frames flushed>" or "done" when the flush
// completed first.
TEST_F(RecordingKilledInFlush, DISABLED_recording_child) {
    const char* file = std::getenv("ZK_FLUSH_FILE");
    const char* kind_name = std::getenv("ZK_FLUSH_KIND");
    const char* kill_at = std::getenv("ZK_FLUSH_KILL_AT");
    const char* fd_text = std::getenv("ZK_FLUSH_REPORT_FD");
    ASSERT_TRUE(file && kind_name && kill_at && fd_text);
    ASSERT_EQ(prctl(PR_SET_PDEATHSIG, SIGKILL), 0);
    const Kind& kind = kind_named(kind_name);
    child_report_fd = std::atoi(fd_text);

    // A flush after every frame: each frame's flush is one the parent can aim at.
    HDF5CamStream::Batches batches;
    batches.flush_interval = std::chrono::milliseconds(0);
    HDF5CamStream recorder(batches);
    child_recorder = &recorder;
    recorder.set_device(handle);
    auto p = params(kind.images, true, "killed in a flush");
    p.path = file;
    recorder.set_params(p);
    ASSERT_TRUE(recorder.activate(true));
    for (uint32_t n = 0; n < kind.before; ++n) push_frame(kind, n);
    ASSERT_TRUE(fake_tdc::wait_pipes_drained(handle, 60000));
    wait_flushed(recorder, kind.before);

    writes_left = std::atol(kill_at);
    set_ordered_commit_write_observer(die_at_nth_write);
    push_frame(kind, kind.before);
    ASSERT_TRUE(fake_tdc::wait_pipes_drained(handle, 60000));
    wait_flushed(recorder, kind.before + 1);
    set_ordered_commit_write_observer(nullptr);
    const std::string done = "done\n";
    ASSERT_EQ(::write(child_report_fd, done.data(), done.size()), ssize_t(done.size()));
    _exit(0);
}

// Runs the child; its report line, or empty when it gave none.
std::string record_until_write(const std::string& file, const Kind& kind, long kill_at) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const pid_t child = spawn_test_child("RecordingKilledInFlush.DISABLED_recording_child",
                                         {"ZK_FLUSH_FILE=" + file, std::string("ZK_FLUSH_KIND=") + kind.name,
                                          "ZK_FLUSH_KILL_AT=" + std::to_string(kill_at),
                                          "ZK_FLUSH_REPORT_FD=" + std::to_string(fds[1])});
    ::close(fds[1]);
    std::string line;
    char c = 0;
    while (child > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return line;
}

TEST_F(RecordingKilledInFlush, every_cut_of_a_flush_keeps_the_flush_before) {
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string file = path(std::string(kind.name) + ".h5");
        long cuts = 0;
        for (long kill_at = 1; kill_at < 1000; ++kill_at) {
            SCOPED_TRACE("killed at write " + std::to_string(kill_at));
            const std::string report = record_until_write(file, kind, kill_at);
            if (report == "done") break;
            unsigned flushed = 0;
            ASSERT_EQ(std::sscanf(report.c_str(), "killed %u", &flushed), 1) << "child said '" << report << "'";
            ASSERT_GE(flushed, kind.before);
            ++cuts;
            const RecordingWalkResult walk = walk_recording(file);
            EXPECT_EQ(walk.problem, "");
            expect_flushed_data(kind, file, flushed);
            if (HasFatalFailure()) return;
            // Any other reader walks the whole index and every object header.
            EXPECT_FALSE(run_tool("h5dump", {"-H", QString::fromStdString(file)}).isEmpty());
        }
        // The flush wrote something: the loop cut it somewhere.
        EXPECT_GT(cuts, 3);
    }
}

} // namespace
