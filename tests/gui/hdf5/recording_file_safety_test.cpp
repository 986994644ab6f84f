// A recording's file is its own: a second recording to the same file, from
// this program or another one, is refused before it touches the file, and a
// recording whose path stops naming its file (the file deleted, its folder
// removed or moved, another file put in its place) or whose file another
// program cuts or writes over fails at its next flush with the reason, as a
// failed write does. All of it holds over the journalled driver and over
// HDF5's own, which builds against HDF5 1.12 and later use.

#include "RecordingFixture.h"

#include "hdf5/HDF5InputFile.h"
#include "hdf5/RecordingLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <hdf5.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Failure = HDF5CamStream::Failure;
using fake_tdc::CameraFrame;

const char* const in_use_text = "the file is being recorded now (in this or another program)";

CameraFrame frame_number(uint32_t number) {
    CameraFrame f;
    f.index = 0; // one frame a measurement
    f.width = 16;
    f.height = 8;
    f.seed = number;
    return f;
}

template <class Done>
bool wait_for(Done done) {
    for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// A start of a second recording on `file` (of the device `handle`, with
// `p` otherwise): refused, with the reason.
void expect_refused_recording(int handle, HDF5CamStreamParams p, const std::string& file) {
    HDF5CamStream second;
    second.set_device(handle);
    p.path = file;
    second.set_params(p);
    EXPECT_FALSE(second.activate(true));
    EXPECT_TRUE(second.start_failed());
    EXPECT_EQ(second.failure(), HDF5CamStream::Failure::FileCreate);
    EXPECT_EQ(second.error_text(), in_use_text);
    EXPECT_FALSE(second.is_active());
}

class RecordingFileSafety : public RecordingFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        HDF5OutputFile::use_hdf5_driver_for_tests(GetParam());
    }
    void TearDown() override {
        HDF5OutputFile::use_hdf5_driver_for_tests(false);
        RecordingFixture::TearDown();
    }

    // A flush right after each frame: the test knows when the file holds it.
    static HDF5CamStream::Batches quick_flushes() {
        HDF5CamStream::Batches batches;
        batches.flush_interval = std::chrono::milliseconds(0);
        return batches;
    }

    void start(HDF5CamStream& recorder, const std::string& file) {
        recorder.set_write_failed_handler([this] { ++reports; });
        recorder.set_device(handle);
        auto p = params(true, false);
        p.path = file;
        recorder.set_params(p);
        ASSERT_TRUE(recorder.activate(true)) << recorder.error_text();
    }

    // Frames [from, to), then waits until a flush holds them.
    void record_frames(const HDF5CamStream& recorder, uint32_t from, uint32_t to) {
        for (uint32_t n = from; n < to; ++n) ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame_number(n)));
        ASSERT_TRUE(wait_for([&] { return recorder.flushed_frames() >= to; }))
            << "flushed " << recorder.flushed_frames() << " of " << to;
    }

    void expect_refused_start(const std::string& file) {
        expect_refused_recording(handle, params(true, false), file);
    }

    // The file holds exactly `frames` frames with their images.
    static void expect_whole_recording(const std::string& file, int frames) {
        const QJsonObject back = read_back(file);
        const QJsonObject d = back["datasets"].toObject();
        EXPECT_EQ(d["frameInfo"].toObject()["values"].toArray().size(), frames);
        char last[32];
        std::snprintf(last, sizeof last, "rawimg_%09d", frames - 1);
        EXPECT_TRUE(d.contains(last)) << last;
        EXPECT_FALSE(back["root_attributes"].toArray().isEmpty()); // the root group with its "Date"
    }

    std::atomic<int> reports{0};
};

TEST_P(RecordingFileSafety, a_second_recorder_in_this_program_is_refused_and_the_running_file_stays_whole) {
    HDF5CamStream running(quick_flushes());
    ASSERT_NO_FATAL_FAILURE(start(running, path()));
    ASSERT_NO_FATAL_FAILURE(record_frames(running, 0, 3));
    const qint64 size = QFileInfo(QString::fromStdString(path())).size();

    expect_refused_start(path());

    EXPECT_GE(QFileInfo(QString::fromStdString(path())).size(), size);
    EXPECT_TRUE(running.is_active());
    ASSERT_NO_FATAL_FAILURE(record_frames(running, 3, 6));
    EXPECT_FALSE(running.activate(false));
    EXPECT_EQ(running.failure(), Failure::None);
    EXPECT_EQ(reports, 0);
    expect_whole_recording(path(), 6);
}

// The second program: tries to record into ZK_SECOND_FILE while the parent
// records there, and ends with the verdict of its checks.
class SecondProgram : public RecordingFixture {};
TEST_F(SecondProgram, DISABLED_second_program_child) {
    const char* file = std::getenv("ZK_SECOND_FILE");
    ASSERT_TRUE(file);
    if (std::getenv("ZK_SECOND_HDF5_DRIVER")) HDF5OutputFile::use_hdf5_driver_for_tests(true);
    expect_refused_recording(handle, params(true, false), file);
}

TEST_P(RecordingFileSafety, a_second_program_is_refused_and_the_running_file_stays_whole) {
    HDF5CamStream running(quick_flushes());
    ASSERT_NO_FATAL_FAILURE(start(running, path()));
    ASSERT_NO_FATAL_FAILURE(record_frames(running, 0, 3));
    const qint64 size = QFileInfo(QString::fromStdString(path())).size();

    std::vector<std::string> env{"ZK_SECOND_FILE=" + path()};
    if (GetParam()) env.push_back("ZK_SECOND_HDF5_DRIVER=1");
    const pid_t child = spawn_test_child("SecondProgram.DISABLED_second_program_child", env);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second program's start was not refused as it should be";

    EXPECT_GE(QFileInfo(QString::fromStdString(path())).size(), size);
    // A reader sees the flushed frames while the recording runs on.
    ASSERT_NO_FATAL_FAILURE(record_frames(running, 3, 6));
    EXPECT_FALSE(running.activate(false));
    EXPECT_EQ(running.failure(), Failure::None);
    EXPECT_EQ(reports, 0);
    expect_whole_recording(path(), 6);
}

TEST_P(RecordingFileSafety, a_start_on_a_file_open_for_reading_is_refused_and_leaves_it_whole) {
    {
        HDF5CamStream first(quick_flushes());
        ASSERT_NO_FATAL_FAILURE(start(first, path()));
        ASSERT_NO_FATAL_FAILURE(record_frames(first, 0, 4));
        EXPECT_FALSE(first.activate(false));
    }
    // As the viewer (or h5py, h5dump) opens a recording.
    const hid_t reader = H5Fopen(path().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(reader, 0);
    const qint64 size = QFileInfo(QString::fromStdString(path())).size();

    HDF5CamStream second;
    second.set_device(handle);
    second.set_params(params(true, false));
    EXPECT_FALSE(second.activate(true));
    EXPECT_EQ(second.failure(), Failure::FileCreate);
    EXPECT_EQ(second.error_text(), "the file is open in another program or in the viewer; close it there first");

    EXPECT_EQ(QFileInfo(QString::fromStdString(path())).size(), size);
    EXPECT_GE(H5Fclose(reader), 0);
    expect_whole_recording(path(), 4);
    // Once the reader has let it go, the file is recorded anew.
    HDF5CamStream third(quick_flushes());
    ASSERT_NO_FATAL_FAILURE(start(third, path()));
    ASSERT_NO_FATAL_FAILURE(record_frames(third, 0, 1));
    EXPECT_FALSE(third.activate(false));
    expect_whole_recording(path(), 1);
}

TEST_P(RecordingFileSafety, a_file_whose_path_no_longer_names_it_fails_the_recording_at_the_next_flush) {
    const QString folder = dir.filePath("session");
    const QString file = folder + "/rec.h5";
    const QString moved_folder = dir.filePath("moved");
    struct Case {
        const char* what;
        std::function<bool()> act;
        const char* reason;
    } cases[] = {
        {"file deleted", [&] { return QFile::remove(file); },
         "the file was deleted, or its folder removed, during the recording: what it held is lost"},
        {"folder removed", [&] { return QDir(folder).removeRecursively(); },
         "the file was deleted, or its folder removed, during the recording: what it held is lost"},
        {"file replaced",
         [&] {
             QFile other(folder + "/other.h5");
             if (!other.open(QIODevice::WriteOnly) || other.write("another file") != 12) return false;
             other.close();
             return std::rename((folder + "/other.h5").toLocal8Bit().constData(), file.toLocal8Bit().constData()) ==
                    0;
         },
         "another file took the file's place during the recording"},
        {"folder moved", [&] { return QDir().rename(folder, moved_folder); },
         "the file, or its folder, was moved or renamed during the recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        QDir(moved_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        reports = 0;
        HDF5CamStream recorder(quick_flushes());
        ASSERT_NO_FATAL_FAILURE(start(recorder, file.toStdString()));
        ASSERT_NO_FATAL_FAILURE(record_frames(recorder, 0, 2));
        EXPECT_EQ(reports, 0);

        ASSERT_TRUE(c.act());
        ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame_number(2)));
        EXPECT_TRUE(wait_for([&] { return reports > 0; })) << "no failure reported";
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(recorder.failure(), Failure::FileWrite);
        EXPECT_EQ(recorder.error_text(), c.reason);
        EXPECT_EQ(recorder.flushed_frames(), 2u); // the flush after the change did not count
        EXPECT_FALSE(recorder.activate(false));
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(recorder.failure(), Failure::FileWrite);
        // The file that took the recording's place is not written into.
        QFile left(file);
        if (left.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(left.readAll().toStdString(), "another file");
        }
    }
}

TEST_P(RecordingFileSafety, a_moved_recording_keeps_what_it_recorded) {
    const QString folder = dir.filePath("session");
    const QString moved = dir.filePath("moved");
    ASSERT_TRUE(QDir().mkpath(folder));
    HDF5CamStream recorder(quick_flushes());
    ASSERT_NO_FATAL_FAILURE(start(recorder, (folder + "/rec.h5").toStdString()));
    ASSERT_NO_FATAL_FAILURE(record_frames(recorder, 0, 2));
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame_number(2)));
    EXPECT_TRUE(wait_for([&] { return reports > 0; }));
    EXPECT_FALSE(recorder.activate(false));
    // The frame that came after the move went in at the close.
    expect_whole_recording((moved + "/rec.h5").toStdString(), 3);
}

// Another program that writes the file (h5py in append mode, which locks
// it exclusively) is named as such, not as a recording.
TEST_P(RecordingFileSafety, a_start_on_a_file_another_program_writes_names_that_program) {
    {
        HDF5CamStream first(quick_flushes());
        ASSERT_NO_FATAL_FAILURE(start(first, path()));
        ASSERT_NO_FATAL_FAILURE(record_frames(first, 0, 2));
        EXPECT_FALSE(first.activate(false));
    }
    const int writer = ::open(path().c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    HDF5CamStream second;
    second.set_device(handle);
    second.set_params(params(true, false));
    EXPECT_FALSE(second.activate(true));
    EXPECT_EQ(second.error_text(), "another program has the file open for writing; close it there first");
    ::close(writer);
    expect_whole_recording(path(), 2);
}

// Another program that cuts the file or copies another over it (the same
// file, other bytes) fails the recording at the next flush with words that
// say so; before, the recording reported success over a file that was not
// its own.
TEST_P(RecordingFileSafety, a_file_another_program_cuts_or_overwrites_fails_the_recording) {
    const std::string other = dir.filePath("other.h5").toStdString();
    {
        HDF5CamStream first(quick_flushes());
        ASSERT_NO_FATAL_FAILURE(start(first, other));
        ASSERT_NO_FATAL_FAILURE(record_frames(first, 0, 1));
        EXPECT_FALSE(first.activate(false));
    }
    struct Case {
        const char* what;
        std::function<bool()> act;
    } cases[] = {
        {"truncate -s 0", [&] { return ::truncate(path().c_str(), 0) == 0; }},
        {"cp other.h5 rec.h5",
         [&] {
             QFile from(QString::fromStdString(other)), to(QString::fromStdString(path()));
             if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::ReadWrite)) return false;
             const QByteArray bytes = from.readAll();
             return to.write(bytes) == bytes.size() && to.resize(bytes.size());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports = 0;
        HDF5CamStream recorder(quick_flushes());
        ASSERT_NO_FATAL_FAILURE(start(recorder, path()));
        ASSERT_NO_FATAL_FAILURE(record_frames(recorder, 0, 3));
        ASSERT_TRUE(c.act());
        ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame_number(3)));
        EXPECT_TRUE(wait_for([&] { return reports > 0; })) << "no failure reported";
        EXPECT_EQ(recorder.failure(), Failure::FileWrite);
        EXPECT_EQ(recorder.error_text(),
                  "another program cut the file short or wrote over it during the recording: what it holds is not "
                  "the recording");
        EXPECT_FALSE(recorder.activate(false));
    }
}

// The viewer's part: a program started with HDF5_USE_FILE_LOCKING=FALSE
// (which HDF5 reads once, when it starts) opens ZK_VIEWED_FILE, says so by
// creating ZK_VIEWER_READY, and keeps it open until ZK_VIEWER_DONE exists.
class ViewerProgram : public RecordingFixture {};
TEST_F(ViewerProgram, DISABLED_viewer_child) {
    const char* file = std::getenv("ZK_VIEWED_FILE");
    const char* ready = std::getenv("ZK_VIEWER_READY");
    const char* done = std::getenv("ZK_VIEWER_DONE");
    ASSERT_TRUE(file && ready && done);
    HDF5InputFile viewer;
    ASSERT_TRUE(viewer.open(file));
    QFile(ready).open(QIODevice::WriteOnly);
    EXPECT_TRUE(wait_for([&] { return QFile::exists(done); }));
    EXPECT_EQ(viewer.frame_count(), 3u);
}

// The viewer holds the file with a lock of its own: with HDF5's locking
// switched off (HDF5_USE_FILE_LOCKING=FALSE, common on network file
// systems) a recording still cannot replace a file open in the viewer, and
// the viewer cannot open a file that a recording writes. Before, the
// recording cut the viewed file and the viewer showed another recording's
// pixels.
TEST_P(RecordingFileSafety, the_viewers_lock_holds_without_hdf5_locking) {
    {
        HDF5CamStream first(quick_flushes());
        ASSERT_NO_FATAL_FAILURE(start(first, path()));
        ASSERT_NO_FATAL_FAILURE(record_frames(first, 0, 3));
        EXPECT_FALSE(first.activate(false));
    }
    const QString ready = dir.filePath("viewer_ready"), done = dir.filePath("viewer_done");
    const pid_t child =
        spawn_test_child("ViewerProgram.DISABLED_viewer_child",
                         {"HDF5_USE_FILE_LOCKING=FALSE", "ZK_VIEWED_FILE=" + path(),
                          "ZK_VIEWER_READY=" + ready.toStdString(), "ZK_VIEWER_DONE=" + done.toStdString()});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(wait_for([&] { return QFile::exists(ready); }));
    const qint64 size = QFileInfo(QString::fromStdString(path())).size();
    HDF5CamStream second;
    second.set_device(handle);
    second.set_params(params(true, false));
    EXPECT_FALSE(second.activate(true));
    EXPECT_EQ(second.error_text(), "the file is open in another program or in the viewer; close it there first");
    EXPECT_EQ(QFileInfo(QString::fromStdString(path())).size(), size);
    second.activate(false);
    QFile(done).open(QIODevice::WriteOnly);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the viewer did not read the file it opened";
    expect_whole_recording(path(), 3);

    HDF5CamStream recorder(quick_flushes());
    ASSERT_NO_FATAL_FAILURE(start(recorder, path()));
    ASSERT_NO_FATAL_FAILURE(record_frames(recorder, 0, 1));
    HDF5InputFile viewer;
    EXPECT_FALSE(viewer.open(path()));
    EXPECT_EQ(viewer.lock_error(), recording_file::being_recorded);
    EXPECT_FALSE(recorder.activate(false));
    expect_whole_recording(path(), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RecordingFileSafety, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "hdf5_driver" : "journalled_driver";
                         });

} // namespace
