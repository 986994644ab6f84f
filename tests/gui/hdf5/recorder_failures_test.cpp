// Starts that cannot work, writes that fail, and a recorder that goes away
// or loses its device while it records.

#include "RecordingFixture.h"
#include "hdf5/OrderedCommitDriver.h"

#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>


namespace {

using Failure = HDF5CamStream::Failure;

class RecorderFailures : public RecordingFixture {
protected:
    int opened(int type) const {
        int n = 0;
        for (const auto& call : fake_tdc::calls())
            if (call.name == "zk_pipe_open2" && call.args.size() == 2 && call.args[1] == type) ++n;
        return n;
    }
    size_t open_camera_pipes() const {
        return fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES).size() +
               fake_tdc::open_pipes(handle, ZK_PIPE_CAM_BLOBS).size();
    }
    void write_marker(const std::string& file) {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    std::string contents(const std::string& file) {
        QFile f(QString::fromStdString(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }
    // Starts a recording of frames into `file`; `reports` counts the write
    // failures it reports.
    void start_frames_recording(HDF5CamStream& recorder, const std::string& file, std::atomic<int>& reports) {
        recorder.set_write_failed_handler([&reports] { ++reports; });
        recorder.set_device(handle);
        auto p = params(true, false);
        p.path = file;
        recorder.set_params(p);
        ASSERT_TRUE(recorder.activate(true));
    }
};

TEST_F(RecorderFailures, a_missing_folder_fails_the_start_and_releases_the_pipes) {
    HDF5CamStream recorder;
    recorder.set_device(handle);
    auto p = params(true, true);
    p.path = dir.filePath("no/such/folder/rec.h5").toStdString();
    recorder.set_params(p);
    EXPECT_FALSE(recorder.activate(true));
    EXPECT_TRUE(recorder.start_failed());
    EXPECT_EQ(recorder.failure(), Failure::FileCreate);
    EXPECT_EQ(recorder.error_text(), std::generic_category().message(ENOENT));
    EXPECT_FALSE(recorder.is_active());
    EXPECT_EQ(open_camera_pipes(), 0u);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(p.path)));

    // The next start gives its own verdict.
    recorder.set_params(params(true, false));
    EXPECT_TRUE(recorder.activate(true));
    EXPECT_FALSE(recorder.start_failed());
    EXPECT_EQ(recorder.failure(), Failure::None);
    EXPECT_EQ(recorder.error_text(), "");
    EXPECT_FALSE(recorder.activate(false));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path())));
}

TEST_F(RecorderFailures, a_start_with_nothing_to_record_is_refused_without_a_stale_file_failure) {
    HDF5CamStream recorder;
    recorder.set_device(handle);
    auto p = params(true, false);
    p.path = dir.filePath("missing/rec.h5").toStdString();
    recorder.set_params(p);
    ASSERT_FALSE(recorder.activate(true));
    ASSERT_TRUE(recorder.start_failed());

    recorder.set_params(params(false, false));
    EXPECT_FALSE(recorder.activate(true));
    EXPECT_FALSE(recorder.start_failed());
    EXPECT_EQ(recorder.failure(), Failure::NothingToRecord);
    EXPECT_EQ(opened(ZK_PIPE_CAM_FRAMES), 1); // only by the first start
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path())));
}

TEST_F(RecorderFailures, a_start_without_a_pipe_leaves_an_existing_file_unchanged) {
    struct Case {
        const char* what;
        int device;                    // -1: no device known
        std::vector<int> open_results; // scripted results of zk_pipe_open2
        bool blobs;
        int code;
        std::string text;
        int frame_pipes_opened;
    } cases[] = {
        {"no device", -1, {}, true, -10, "text of -10", 0},
        {"frame pipe refused", 0, {-9000}, true, -9000, "text of -9000", 1},
        {"blob pipe refused", 0, {5, -7}, true, -7, "text of -7", 1},
        {"frame pipe refused without blobs", 0, {-4}, false, -4, "text of -4", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_tdc::reset();
        handle = zk_tdc_init_inifile("tdc_gpx3.ini");
        write_marker(path());
        fake_tdc::script("zk_pipe_open2", c.open_results);
        HDF5CamStream recorder;
        recorder.set_device(c.device < 0 ? -1 : handle);
        recorder.set_params(params(true, c.blobs));
        EXPECT_FALSE(recorder.activate(true));
        EXPECT_FALSE(recorder.is_active());
        EXPECT_FALSE(recorder.start_failed());
        EXPECT_EQ(recorder.failure(), c.device < 0 ? Failure::NoDevice : Failure::PipeOpen);
        EXPECT_EQ(recorder.error_code(), c.code);
        EXPECT_EQ(recorder.error_text(), c.text);
        EXPECT_EQ(contents(path()), "keep me");
        EXPECT_EQ(opened(ZK_PIPE_CAM_FRAMES), c.frame_pipes_opened);
        EXPECT_EQ(open_camera_pipes(), 0u); // what was opened is closed again
    }
}

TEST_F(RecorderFailures, destroying_an_active_recorder_stops_and_joins_its_worker) {
    {
        HDF5CamStream recorder;
        recorder.set_device(handle);
        recorder.set_params(params(true, true));
        ASSERT_TRUE(recorder.activate(true));
        fake_tdc::CameraFrame frame;
        ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame));
        ASSERT_TRUE(fake_tdc::push_blob_block(handle, {{1, 2}}));
        ASSERT_TRUE(fake_tdc::wait_pipes_drained(handle, 60000));
    }
    EXPECT_EQ(open_camera_pipes(), 0u);
    const QJsonObject d = read_back(path())["datasets"].toObject();
    EXPECT_EQ(d["frameInfo"].toObject()["values"].toArray().size(), 1);
    EXPECT_EQ(d["blobs"].toObject()["values"].toArray().size(), 1);
}

TEST_F(RecorderFailures, a_new_connection_after_a_disconnect_records_with_fresh_pipes) {
    HDF5CamStream recorder;
    recorder.set_device(handle);
    recorder.set_params(params(true, true));
    ASSERT_TRUE(recorder.activate(true));
    const auto first_pipes = fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES);
    EXPECT_TRUE(recorder.device_disconnected());
    EXPECT_FALSE(recorder.is_active());
    EXPECT_FALSE(recorder.device_disconnected());
    zk_tdc_deinit2(handle);

    handle = zk_tdc_init_inifile("tdc_gpx3.ini");
    recorder.set_device(handle);
    ASSERT_TRUE(recorder.activate(true));
    const auto pipes = fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES);
    ASSERT_EQ(pipes.size(), 1u);
    EXPECT_NE(pipes, first_pipes);
    fake_tdc::CameraFrame frame;
    ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame));
    ASSERT_TRUE(fake_tdc::push_blob_block(handle, {{1, 2}, {3, 4}}));
    ASSERT_TRUE(fake_tdc::wait_pipes_drained(handle, 60000));
    EXPECT_FALSE(recorder.activate(false));
    const QJsonObject d = read_back(path())["datasets"].toObject();
    EXPECT_EQ(d["frameInfo"].toObject()["values"].toArray().size(), 1);
    EXPECT_EQ(d["blobs"].toObject()["values"].toArray().size(), 2);
}

// A full disk, stood for by a file-size limit: run in a child process (the
// limit is the process's), started by the test below.
TEST_F(RecorderFailures, DISABLED_full_disk_child) {
    const char* limit = std::getenv("ZK_FULL_DISK_LIMIT");
    const char* file = std::getenv("ZK_FULL_DISK_FILE");
    ASSERT_TRUE(limit && file);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    r.rlim_cur = r.rlim_max = rlim_t(std::atol(limit));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &r), 0);

    HDF5CamStream recorder;
    std::atomic<int> reports{0};
    ASSERT_NO_FATAL_FAILURE(start_frames_recording(recorder, file, reports));
    fake_tdc::CameraFrame frame;
    frame.width = 256;
    frame.height = 256;
    frame.pixel_format = 1;
    for (uint32_t i = 0; i < 120; ++i) { // 15 MB of pixels against an 8 MB limit
        frame.index = i;
        ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame));
    }
    // The worker stops at the first failed write and reports it once.
    for (int i = 0; i < 6000 && reports == 0; ++i) usleep(10000);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(recorder.failure(), Failure::FileWrite);
    EXPECT_TRUE(recorder.is_active()); // until its owner switches it off
    EXPECT_FALSE(recorder.activate(false));
    EXPECT_EQ(open_camera_pipes(), 0u);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(recorder.failure(), Failure::FileWrite);
    // The write that would pass the limit is refused as the system would.
    EXPECT_EQ(recorder.error_text(), std::generic_category().message(EFBIG));
}

TEST_F(RecorderFailures, a_full_disk_stops_the_recording_reports_it_and_keeps_what_was_written) {
    const std::string file = path("full.h5");
    const std::string limit = std::to_string(8 << 20);
    const pid_t child = spawn_test_child("RecorderFailures.DISABLED_full_disk_child",
                                         {"ZK_FULL_DISK_LIMIT=" + limit, "ZK_FULL_DISK_FILE=" + file});
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file stays: what was written before the failure is not removed.
    const QFileInfo info(QString::fromStdString(file));
    EXPECT_TRUE(info.exists());
    EXPECT_GT(info.size(), 0);
    EXPECT_GT(info.size(), 2 << 20); // the images that fitted
    EXPECT_LE(info.size(), 8 << 20);
    // and the file is whole: h5py reads it.
    const QJsonObject d = read_back(file)["datasets"].toObject();
    EXPECT_TRUE(d.contains("rawimg_000000000"));
    // The frame records of the recorded frames were written at the end.
    EXPECT_GE(d["frameInfo"].toObject()["values"].toArray().size(), 16);
}

// A disk made read-only while the recorder writes: from a moment on every
// write of the file fails. Run in a child process that ends normally, through
// HDF5's own clean-up at exit, started by the test below.
std::atomic<bool> read_only_disk{false};
int fail_when_read_only() { return read_only_disk ? EROFS : 0; }

TEST_F(RecorderFailures, DISABLED_read_only_disk_child) {
    const char* file = std::getenv("ZK_READ_ONLY_DISK_FILE");
    ASSERT_TRUE(file);
    set_ordered_commit_write_fault(fail_when_read_only);
    HDF5CamStream recorder;
    std::atomic<int> reports{0};
    ASSERT_NO_FATAL_FAILURE(start_frames_recording(recorder, file, reports));
    fake_tdc::CameraFrame frame;
    for (uint32_t i = 0; i < 3; ++i) {
        frame.index = i;
        ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame));
    }
    // The idle pipe lets the next flush come; these three frames are safe then.
    for (int i = 0; i < 6000 && recorder.flushed_frames() < 3; ++i) usleep(10000);
    ASSERT_EQ(recorder.flushed_frames(), 3u);

    read_only_disk = true;
    for (uint32_t i = 3; i < 6; ++i) {
        frame.index = i;
        ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame));
    }
    for (int i = 0; i < 6000 && reports == 0; ++i) usleep(10000);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(recorder.failure(), Failure::FileWrite);
    EXPECT_EQ(recorder.error_text(), std::generic_category().message(EROFS));
    EXPECT_FALSE(recorder.activate(false));
    EXPECT_EQ(open_camera_pipes(), 0u);
    // The disk stays read-only while the process ends.
}

TEST_F(RecorderFailures, a_read_only_disk_ends_the_recording_and_the_process_still_exits_cleanly) {
    const std::string file = path("read_only.h5");
    const pid_t child =
        spawn_test_child("RecorderFailures.DISABLED_read_only_disk_child", {"ZK_READ_ONLY_DISK_FILE=" + file});
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The file holds what the last flush before the failure wrote.
    const QJsonObject d = read_back(file)["datasets"].toObject();
    EXPECT_EQ(d["frameInfo"].toObject()["values"].toArray().size(), 3);
    EXPECT_TRUE(d.contains("rawimg_000000002"));
    EXPECT_FALSE(d.contains("rawimg_000000003"));
}

} // namespace
