// The viewer's open of a large recording leaves the program running: the
// window goes on taking events while the open waits for HDF5, and a
// recording in the same program goes on flushing while the open lists the
// file's members.

#include "gui/hdf5_input/H5FileBuilder.h"

#include "hdf5/HDF5Compat.h"
#include "hdf5/HDF5InputFile.h"
#include "hdf5/HDF5Lock.h"
#include "hdf5/HDF5OutputFile.h"
#include "hdf5/PanelHDF5Input.h"
#include "hdf5/RecordingCheck.h"
#include "hdf5/RecordingOpen.h"
#include "shell/AppMediator.h"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool instrumented = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool instrumented = true;
#else
constexpr bool instrumented = false;
#endif
#else
constexpr bool instrumented = false;
#endif

// Guards only.
constexpr int open_wait_ms = 600000;
constexpr auto held_lock_guard = std::chrono::seconds(60);

// A recording as the recorder writes it (its root group indexed by name),
// of one-pixel frames, each with its image.
void write_recording(const std::string& path, uint32_t frames) {
    HDF5OutputFile out;
    out.create(path);
    ASSERT_TRUE(out.is_open());
    const int info = out.create_dataset_frame_info("frameInfo", nullptr);
    const int map = out.create_dataset_uint32("mapMeasToFrameIndex", nullptr);
    std::vector<HDF5Types::FrameInfo> records(frames);
    for (uint32_t f = 0; f < frames; ++f) records[f] = {f, 0, f, 0, 0};
    const uint32_t first = 0;
    ASSERT_TRUE(out.append(info, records.data(), records.size()));
    ASSERT_TRUE(out.append(map, &first, 1));
    const uint16_t pixel = 7;
    for (uint32_t f = 0; f < frames; ++f) ASSERT_EQ(out.write_image(h5test::raw_image_name(f), 1, 1, &pixel), 0);
    ASSERT_TRUE(out.close());
}

PanelHDF5Input* reader_window() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* reader = qobject_cast<PanelHDF5Input*>(widget)) return reader;
    return nullptr;
}

// Holds HDF5 on a thread of its own until told to let go (or a guard ran
// out), as a recorder's long write would: the program's lock, and, where
// HDF5 is built thread-safe, the library's own, which it keeps while a
// listing calls back.
class HDF5Holder {
public:
    explicit HDF5Holder(const std::string& file) {
        thread_ = std::thread([this, file] {
            HDF5Lock lock;
            const hid_t h5 = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
            hsize_t index = 0;
            H5Literate2(h5, H5_INDEX_NAME, H5_ITER_NATIVE, &index, &HDF5Holder::hold, this);
            H5Fclose(h5);
        });
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait(guard, [this] { return held_; });
    }
    ~HDF5Holder() {
        release();
        thread_.join();
    }
    void release() {
        const std::lock_guard<std::mutex> guard(mutex_);
        release_ = true;
        changed_.notify_all();
    }

private:
    static herr_t hold(hid_t, const char*, const H5L_info2_t*, void* data) {
        auto* self = static_cast<HDF5Holder*>(data);
        std::unique_lock<std::mutex> guard(self->mutex_);
        self->held_ = true;
        self->changed_.notify_all();
        self->changed_.wait_for(guard, held_lock_guard, [self] { return self->release_; });
        return 1;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool release_ = false;
    std::thread thread_;
};

// A recording of 50 frames to open, and a file of one frame for another
// thread to hold HDF5 with, in a folder of their own.
struct RecordingAndHeldFile {
    RecordingAndHeldFile() {
        write_recording(recording, 50);
        write_recording(held, 1);
    }
    QTemporaryDir dir;
    const std::string recording = dir.filePath("run.h5").toStdString();
    const std::string held = dir.filePath("other.h5").toStdString();
};

// While another thread holds HDF5, the open of a checked recording waits
// for it off the window's thread: the window's timers go on firing. The
// check has ended when the program has let go of it (its deleteLater runs
// only once the handler of its end has returned, and the open begins in
// that handler). Then the open ends with the file.
TEST(RecordingOpenTest, WindowGoesOnWhileTheOpenWaitsForHDF5) {
    const RecordingAndHeldFile files;
    const std::string& file = files.recording;
    const std::string& other = files.held;
    AppMediator mediator;
    QWidget parent;

    int ticks_after_check = 0;
    bool check_over = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!check_over) check_over = mediator.findChild<RecordingCheck*>() == nullptr;
        if (check_over) ++ticks_after_check;
    });
    int ticks_while_held = 0;
    {
        HDF5Holder holder(other);
        timer.start();
        open_recording_viewer(&mediator, QString::fromStdString(file), &parent);
        // Old code: the window's thread waits for HDF5 in the open and no
        // tick comes until the guard lets the lock go.
        const bool ticked = QTest::qWaitFor([&] { return ticks_after_check >= 20; },
                                            int(std::chrono::milliseconds(held_lock_guard).count()));
        ticks_while_held = ticks_after_check;
        EXPECT_TRUE(ticked);
    }
    EXPECT_GE(ticks_while_held, 20);
    ASSERT_TRUE(QTest::qWaitFor([] { return reader_window() != nullptr; }, open_wait_ms));
    PanelHDF5Input* reader = reader_window();
    EXPECT_EQ(reader->file()->frame_count(), 50u);
    EXPECT_EQ(reader->file()->image_count(), 50u);
    delete reader;
}

// "Stop opening" in the progress dialog ends an open that waits for HDF5:
// no reader window follows, and no message.
TEST(RecordingOpenTest, StoppingTheOpenShowsNoWindow) {
    const RecordingAndHeldFile files;
    const std::string& file = files.recording;
    const std::string& other = files.held;
    AppMediator mediator;
    QWidget parent;
    {
        HDF5Holder holder(other);
        open_recording_viewer(&mediator, QString::fromStdString(file), &parent);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mediator.findChild<RecordingCheck*>() == nullptr; }, open_wait_ms));
        auto* dialog = parent.findChild<QProgressDialog*>(QStringLiteral("recording_open_progress"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(mediator.findChild<RecordingOpen*>(), nullptr);
        auto* stop = dialog->findChild<QPushButton*>();
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->text(), QStringLiteral("Stop opening"));
        stop->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return mediator.findChild<RecordingOpen*>() == nullptr; }, open_wait_ms));
    EXPECT_EQ(reader_window(), nullptr);
    EXPECT_EQ(parent.findChild<QProgressDialog*>(), nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<QMessageBox*>(widget));
}

// A recording flushes again and again while another thread opens a large
// recording: flushes complete while the open still lists the members (it
// holds HDF5 in short slices and lets a waiting flush in between), and the
// open finds every member.
TEST(RecordingOpenTest, ARecordingFlushesWhileTheOpenListsMembers) {
    QTemporaryDir dir;
    const uint32_t frames = instrumented ? 10000 : 30000;
    const std::string large = dir.filePath("large.h5").toStdString();
    write_recording(large, frames);
    const uint64_t members = uint64_t(frames) + 2;

    std::atomic<uint64_t> listed{0};
    std::atomic<bool> open_over{false};
    std::atomic<int> flushes_while_listing{0};
    std::atomic<int> flushes{0};
    std::thread recorder([&] {
        HDF5OutputFile out;
        out.create(dir.filePath("recording.h5").toStdString());
        const int info = out.create_dataset_frame_info("frameInfo", nullptr);
        HDF5Types::FrameInfo record{0, 0, 0, 0, 0};
        while (!open_over) {
            const uint64_t before = listed;
            if (!out.append(info, &record, 1) || !out.flush()) break;
            ++record.Idx;
            ++flushes;
            const uint64_t after = listed;
            // Begun and ended while the listing ran.
            if (before > 0 && after < members) ++flushes_while_listing;
        }
        out.close();
    });

    HDF5InputFile reader;
    const bool opened =
        reader.open(large, RecordingGaps(), [&](HDF5InputFile::OpenStep step, uint64_t done, uint64_t) {
            if (step == HDF5InputFile::OpenStep::listing) listed = done;
        });
    open_over = true;
    recorder.join();
    ASSERT_TRUE(opened);
    EXPECT_EQ(listed, members);
    EXPECT_EQ(reader.image_count(), frames);
    EXPECT_GT(flushes, 0);
    EXPECT_GE(flushes_while_listing, 3) << flushes << " flushes in all";
}

// A cancelled open ends early, with the file closed again: a recording can
// then have it.
TEST(RecordingOpenTest, ACancelledOpenLetsTheFileGo) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("run.h5").toStdString();
    write_recording(file, 5000);
    std::atomic<bool> cancel{false};
    HDF5InputFile reader;
    uint64_t last_listed = 0;
    EXPECT_FALSE(reader.open(
        file, RecordingGaps(),
        [&](HDF5InputFile::OpenStep step, uint64_t done, uint64_t) {
            if (step == HDF5InputFile::OpenStep::listing) last_listed = done;
            cancel = true;
        },
        &cancel));
    EXPECT_FALSE(reader.is_open());
    EXPECT_LT(last_listed, 5002u);
    HDF5OutputFile out;
    out.create(file);
    EXPECT_TRUE(out.is_open()) << out.failure_reason();
}

} // namespace
