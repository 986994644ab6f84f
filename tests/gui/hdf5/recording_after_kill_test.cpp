// A recording whose process is killed (SIGKILL) while it writes: the file
// still opens in the viewer's reader with every frame of its last flush.
// The recording runs in a child process (this test program, started with a
// filter that picks the disabled child test below); the child says over a
// pipe when the parent may kill it.

#include "RecordingFixture.h"

#include "hdf5/HDF5InputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>


namespace {

using fake_tdc::BlobPosition;
using fake_tdc::CameraFrame;

// Measurement 0 has 3 frames, measurement 1 has 200 (more than one batch of
// frame records); measurement 2 never ends.
constexpr uint32_t first_frames = 3, second_frames = 200;
constexpr uint32_t ended_frames = first_frames + second_frames;
constexpr uint32_t blobs_per_frame = 5;
// Measurement 2 runs on until the kill, or up to this many frames, after
// which the child waits for the kill without recording.
constexpr uint32_t most_frames = 4000;

CameraFrame frame_of(uint32_t measurement, uint32_t index, uint32_t number) {
    CameraFrame f;
    f.index = index;
    f.width = 128;
    f.height = 96;
    f.pixel_format = 1;
    f.x_offset = uint16_t(10 * measurement);
    f.y_offset = uint16_t(20 * measurement);
    f.seed = number; // each frame's pixels differ
    return f;
}

std::vector<BlobPosition> blobs_of(uint32_t number) {
    std::vector<BlobPosition> positions;
    for (uint32_t k = 0; k < blobs_per_frame; ++k) positions.push_back({float(number), float(k)});
    return positions;
}

class RecordingAfterKill : public RecordingFixture {
protected:
    // Queues frame `number` (index within its measurement, the last one of a
    // measurement flagged as the library flags it) and its blob block.
    void push_frame(uint32_t measurement, uint32_t index, uint32_t number, bool last) {
        std::vector<unsigned char> bytes = fake_tdc::camera_frame_bytes(frame_of(measurement, index, number));
        if (last) bytes[offsetof(zk_camera_frame_header_t, flags)] |= ZK_FRAME_LAST;
        ASSERT_TRUE(fake_tdc::queue_buffer(handle, ZK_PIPE_CAM_FRAMES, bytes));
        ASSERT_TRUE(fake_tdc::push_blob_block(handle, blobs_of(number)));
    }

    static void report(int fd, const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    }
};

// The recording child. ZK_KILL_FILE: the file; ZK_KILL_REPORT_FD: the pipe to
// the parent; ZK_KILL_NEXT_FRAMES: frames of measurement 2 taken in before
// the child says "writing".
TEST_F(RecordingAfterKill, DISABLED_recording_child) {
    const char* file = std::getenv("ZK_KILL_FILE");
    const char* fd_text = std::getenv("ZK_KILL_REPORT_FD");
    const char* next_text = std::getenv("ZK_KILL_NEXT_FRAMES");
    ASSERT_TRUE(file && fd_text && next_text);
    const int fd = std::atoi(fd_text);
    const uint32_t next_frames = uint32_t(std::atol(next_text));
    // A child whose parent went away does not wait for a kill.
    ASSERT_EQ(prctl(PR_SET_PDEATHSIG, SIGKILL), 0);

    HDF5CamStream recorder;
    recorder.set_device(handle);
    auto p = params(true, true, "killed");
    p.path = file;
    recorder.set_params(p);
    ASSERT_TRUE(recorder.activate(true));

    uint32_t number = 0;
    for (uint32_t i = 0; i < first_frames; ++i, ++number) push_frame(0, i, number, i + 1 == first_frames);
    for (uint32_t i = 0; i < second_frames; ++i, ++number) push_frame(1, i, number, i + 1 == second_frames);
    // The worker reads a frame only after it has written the one before, so
    // once the first frames of measurement 2 are taken, measurement 1 has
    // been written in full.
    for (uint32_t i = 0; i < next_frames; ++i, ++number) push_frame(2, i, number, false);
    ASSERT_TRUE(fake_tdc::wait_pipes_drained(handle, 60000));
    // The recorder flushes on time, about once a second.
    for (int wait = 0; recorder.flushed_frames() < number && wait < 600; ++wait) usleep(10000);
    ASSERT_EQ(recorder.flushed_frames(), number);
    report(fd, "writing");
    // Measurement 2 goes on until the parent kills this process.
    for (uint32_t i = next_frames; number < most_frames; ++number, ++i) {
        push_frame(2, i, number, false);
        if (i % 16 == 0) {
            ASSERT_TRUE(fake_tdc::wait_pipes_drained(handle, 60000));
        }
    }
    for (;;) pause();
}

// Starts the child, waits for its "writing", kills it with SIGKILL.
void record_and_kill(const std::string& file, uint32_t next_frames) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::fcntl(fds[0], F_SETFD, FD_CLOEXEC), 0);
    const pid_t child = spawn_test_child("RecordingAfterKill.DISABLED_recording_child",
                                         {"ZK_KILL_FILE=" + file, "ZK_KILL_REPORT_FD=" + std::to_string(fds[1]),
                                          "ZK_KILL_NEXT_FRAMES=" + std::to_string(next_frames)});
    ::close(fds[1]);
    ASSERT_GT(child, 0);

    // The first line, or end of file when the child ended without it.
    std::string line;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(line, "writing");
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
}

TEST_F(RecordingAfterKill, a_killed_recording_opens_with_every_measurement_that_had_ended) {
    struct Case {
        const char* what;
        uint32_t next_frames; // of measurement 2 taken in before the kill
        uint32_t next_kept;   // of them at least in the file: all, flushed before the kill
    } cases[] = {
        {"killed as the next measurement starts", 1, 1},
        {"killed after a batch of the next measurement", 150, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path(std::string("killed_") + std::to_string(c.next_frames) + ".h5");
        record_and_kill(file, c.next_frames);
        if (HasFatalFailure()) return;

        HDF5InputFile reader;
        ASSERT_TRUE(reader.open(file));
        EXPECT_EQ(reader.user_comment(), "killed");
        ASSERT_GE(reader.measurement_count(), c.next_kept > 0 ? 3u : 2u);
        ASSERT_GE(reader.frame_count(), ended_frames + c.next_kept);
        EXPECT_EQ(reader.first_frame_of_measurement(0), 0u);
        EXPECT_EQ(reader.first_frame_of_measurement(1), first_frames);
        EXPECT_EQ(reader.frames_in_measurement(0), first_frames);
        EXPECT_EQ(reader.frames_in_measurement(1), second_frames);
        for (uint32_t m = 0; m < 2; ++m) {
            const auto roi = reader.measurement_roi(m);
            ASSERT_TRUE(roi.has_value());
            EXPECT_EQ(roi->x, 10 * m);
            EXPECT_EQ(roi->y, 20 * m);
            EXPECT_EQ(roi->w, 128u);
            EXPECT_EQ(roi->h, 96u);
        }
        for (uint32_t f : {0u, first_frames - 1, first_frames, ended_frames - 1})
            EXPECT_EQ(reader.measurement_of_frame(f), f < first_frames ? 0u : 1u) << "frame " << f;
        if (c.next_kept > 0) {
            EXPECT_EQ(reader.first_frame_of_measurement(2), ended_frames);
            EXPECT_EQ(reader.measurement_of_frame(ended_frames + c.next_kept - 1), 2u);
        }

        // The raw image of every frame of the ended measurements, with its
        // pixels; the last one is checked in full.
        ASSERT_GE(reader.image_count(), ended_frames + c.next_kept);
        for (uint32_t f : {0u, ended_frames - 1}) {
            SCOPED_TRACE(f);
            const auto info = reader.image_info(f);
            EXPECT_EQ(info.pixel_format, 1);
            EXPECT_EQ(info.width, 128u);
            EXPECT_EQ(info.height, 96u);
            const pData image = reader.read_image(f);
            ASSERT_TRUE(image);
            const CameraFrame expected = frame_of(f < first_frames ? 0 : 1, 0, f);
            const auto* pixels = reinterpret_cast<const uint16_t*>(image->data());
            int wrong = 0;
            for (int y = 0; y < 96; ++y)
                for (int x = 0; x < 128; ++x)
                    if (pixels[y * 128 + x] != fake_tdc::camera_pixel(expected, x, y)) ++wrong;
            EXPECT_EQ(wrong, 0);
        }

        // Every blob of the ended measurements, with its frame.
        const uint64_t ended_blobs = uint64_t(ended_frames) * blobs_per_frame;
        ASSERT_GE(reader.blob_count(), ended_blobs);
        EXPECT_EQ(reader.read_u64(HDF5InputFile::map_meas_to_blob_index, 0, 2),
                  (std::vector<uint64_t>{0, uint64_t(first_frames) * blobs_per_frame}));
        const auto blobs = reader.read_blobs(HDF5InputFile::blobs, 0, ended_blobs);
        ASSERT_EQ(blobs.size(), ended_blobs);
        int wrong = 0;
        for (uint64_t b = 0; b < ended_blobs; ++b) {
            const uint32_t f = uint32_t(b / blobs_per_frame);
            if (blobs[b].FrameIdx != f || blobs[b].x != float(f) || blobs[b].y != float(b % blobs_per_frame)) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
