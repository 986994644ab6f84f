// The recording panel against the fake library: the switch rule, the two
// stream boxes, recording on and off with the measurement count, the
// failures it reports, settings, and its place in the main window.
#include "app/MainWidget.h"
#include "hdf5/PanelFreeDiskSpace.h"
#include "hdf5/PanelHDF5CamStream.h"
#include "hdf5/PanelOutputFile.h"
#include "hdf5/RecordingStopProgress.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"

#include "FakeCameraPipes.h"
#include "FakeTdc.h"
#include "RecordingReadBack.h"
#include "gui/main/MessageBoxCloser.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>

#include "zkTDC1.h"

namespace {

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The system's reason why a file cannot be created at path ("" when it can:
// then the file is removed again).
QString create_refusal(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(name.constData());
        return QString();
    }
    return QString::fromStdString(std::generic_category().message(errno));
}

// Not writable even for the superuser, whose folder permissions let
// everything through.
const QString unwritable_path = QStringLiteral("/proc/run.h5");

// Frame n of a synthetic measurement of `per_measurement` frames.
fake_tdc::CameraFrame frame(uint32_t n, uint32_t per_measurement = 2) {
    fake_tdc::CameraFrame f;
    f.index = n % per_measurement;
    f.time_stamp = 1000 + n;
    f.width = 8;
    f.height = 4;
    f.x_offset = 3;
    f.y_offset = 5;
    f.adc = uint16_t(n);
    f.pixel_format = 1;
    f.seed = n;
    return f;
}

class RecordingPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_tdc::reset();
        QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
        ASSERT_TRUE(dir.isValid());
        mediator = std::make_unique<AppMediator>();
        panel = std::make_unique<PanelHDF5CamStream>(mediator.get());
        handle = zk_tdc_init_inifile("fake.ini");
        ASSERT_GE(handle, 0);
    }

    void TearDown() override {
        panel.reset();
        for (int h : {handle, second_handle})
            if (h >= 0) zk_tdc_deinit2(h);
        EXPECT_EQ(fake_tdc::open_devices(), 0);
        fake_tdc::reset();
    }

    // As the main window does on a connection.
    void connect_device(int h, bool blob_mode = false) {
        panel->enableBlobMode(blob_mode);
        panel->devConnected(h);
    }

    // The path as if typed and the typing delay had run out.
    void set_path(const QString& path) {
        panel->setFpath(path);
        panel->_output_file_changed();
    }

    void click_switch() { panel->active_box()->click(); }

    // The panel shown and its path field holding the keyboard focus with its
    // text selected, ready to be typed over; null when it has no such field.
    QLineEdit* focused_path_field() {
        panel->show();
        QApplication::setActiveWindow(panel.get());
        auto* edit = panel->output_file_panel()->findChild<QLineEdit*>();
        if (edit == nullptr) return nullptr;
        edit->setFocus();
        if (!QTest::qWaitFor([&] { return edit->hasFocus(); }, 5000)) return nullptr;
        edit->selectAll();
        return edit;
    }
    void record_behind_a_slow_file(const QString& path);

    bool recording() const { return panel->active_box()->isChecked() && panel->recorder().is_active(); }

    bool settings_enabled() const {
        return panel->overwrite_box()->isEnabled() && panel->comment_editor()->isEnabled() &&
               panel->frames_box()->isEnabled() && panel->blobs_box()->isEnabled() &&
               panel->output_file_panel()->isEnabled();
    }

    // Pushes frames 0..count-1 and waits until the recorder has read them.
    void push_frames(int h, uint32_t count, bool blobs = false) {
        for (uint32_t n = 0; n < count; ++n) {
            ASSERT_TRUE(fake_tdc::push_camera_frame(h, frame(n)));
            if (blobs) {
                ASSERT_TRUE(fake_tdc::push_blob_block(h, {{1.5f, 2.5f}}));
            }
        }
        ASSERT_TRUE(fake_tdc::wait_pipes_drained(h, 20000));
    }

    QTemporaryDir dir;
    MessageBoxCloser boxes;
    std::unique_ptr<AppMediator> mediator;
    std::unique_ptr<PanelHDF5CamStream> panel;
    int handle = -1;
    int second_handle = -1;
};

TEST_F(RecordingPanelTest, SwitchIsUsableOnlyWhenConnectedWithAWritableFile) {
    write_file(dir.filePath("existing.h5"), "old");
    struct Case {
        const char* what;
        bool connected;
        const char* path; // in the test folder; empty: no path
        bool overwrite;
        bool enabled;
    };
    const Case cases[] = {
        {"nothing chosen", false, "", false, false},
        {"no device", false, "new.h5", false, false},
        {"connected, no path", true, "", false, false},
        {"connected, new file", true, "new.h5", false, true},
        {"connected, existing file", true, "existing.h5", false, false},
        {"connected, existing file, overwrite", true, "existing.h5", true, true},
        {"disconnected again, new file", false, "new.h5", false, false},
    };
    for (const Case& c : cases) {
        panel->overwrite_box()->setChecked(c.overwrite);
        // An emptied path is not taken at once; the connection applies the
        // rule again.
        set_path(*c.path ? dir.filePath(c.path) : QString());
        if (c.connected)
            connect_device(handle);
        else
            panel->devDisconnected();
        EXPECT_EQ(panel->active_box()->isEnabled(), c.enabled) << c.what;
        EXPECT_FALSE(panel->active_box()->isChecked()) << c.what;
    }
}

TEST_F(RecordingPanelTest, TickingOverwriteEnablesTheSwitchForAnExistingFile) {
    write_file(dir.filePath("existing.h5"), "old");
    connect_device(handle);
    set_path(dir.filePath("existing.h5"));
    EXPECT_FALSE(panel->active_box()->isEnabled());
    EXPECT_EQ(panel->output_file_panel()->status_label().text(), "file exists");
    panel->overwrite_box()->setChecked(true);
    EXPECT_TRUE(panel->active_box()->isEnabled());
    EXPECT_EQ(panel->output_file_panel()->status_label().text(), "file exists, will be overwritten");
    panel->overwrite_box()->setChecked(false);
    EXPECT_FALSE(panel->active_box()->isEnabled());
}

TEST_F(RecordingPanelTest, OneOfTheTwoStreamBoxesAlwaysStaysChecked) {
    QCheckBox* frames = panel->frames_box();
    QCheckBox* blobs = panel->blobs_box();
    EXPECT_TRUE(frames->isChecked());
    EXPECT_TRUE(blobs->isChecked());
    frames->click();
    EXPECT_FALSE(frames->isChecked());
    EXPECT_TRUE(blobs->isChecked());
    blobs->click(); // the last one checked: the other comes back
    EXPECT_FALSE(blobs->isChecked());
    EXPECT_TRUE(frames->isChecked());
    frames->click();
    EXPECT_FALSE(frames->isChecked());
    EXPECT_TRUE(blobs->isChecked());

    panel->show();
    panel->enableBlobMode(false);
    EXPECT_FALSE(blobs->isVisible());
    EXPECT_FALSE(panel->blob_mode());
    panel->enableBlobMode(true);
    EXPECT_TRUE(blobs->isVisible());
}

TEST_F(RecordingPanelTest, RecordingDisablesTheSettingsAndCountsFinishedMeasurements) {
    connect_device(handle);
    const QString path = dir.filePath("run.h5");
    set_path(path);
    panel->comment_editor()->setPlainText("first run");
    panel->slot_update_meas_count(7);
    click_switch();
    ASSERT_TRUE(recording());
    EXPECT_EQ(panel->count_label().text(), "0");
    EXPECT_FALSE(panel->overwrite_box()->isEnabled());
    EXPECT_FALSE(panel->comment_editor()->isEnabled());
    EXPECT_FALSE(panel->frames_box()->isEnabled());
    EXPECT_FALSE(panel->blobs_box()->isEnabled());
    EXPECT_FALSE(panel->output_file_panel()->isEnabled());
    EXPECT_TRUE(panel->active_box()->isEnabled());
    // The file now exists, but while recording the panel does not say so.
    EXPECT_EQ(panel->output_file_panel()->status_label().text(), "");
    // Only pipe 13: blob mode is off.
    EXPECT_EQ(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES).size(), 1u);
    EXPECT_TRUE(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_BLOBS).empty());

    panel->slot_cmd(std::make_shared<HEventMeasurementStarted>());
    EXPECT_FALSE(panel->active_box()->isEnabled());
    push_frames(handle, 6);
    panel->slot_cmd(std::make_shared<HEventMeasurementFinished>(1, StatData()));
    EXPECT_TRUE(panel->active_box()->isEnabled());
    EXPECT_EQ(panel->count_label().text(), "1");

    click_switch();
    EXPECT_FALSE(panel->active_box()->isChecked());
    EXPECT_FALSE(panel->recorder().is_active());
    EXPECT_TRUE(settings_enabled());
    EXPECT_TRUE(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES).empty());
    // The recorded file is now in the way of the next start.
    EXPECT_EQ(panel->output_file_panel()->status_label().text(), "file exists");
    EXPECT_FALSE(panel->active_box()->isEnabled());
    // Finished measurements are counted after the stop too.
    panel->slot_cmd(std::make_shared<HEventMeasurementFinished>(1, StatData()));
    EXPECT_EQ(panel->count_label().text(), "2");
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join('\n').toStdString();

    {
        // Closed again before the next start replaces it.
        const RecordingReadBack file(path);
        ASSERT_TRUE(file.is_open());
        EXPECT_EQ(file.root_attribute("UserComment"), "first run");
        EXPECT_EQ(file.uint32s("mapMeasToFrameIndex"), (std::vector<uint32_t>{0, 2, 4}));
        EXPECT_EQ(file.length("frameInfo"), 6u);
        EXPECT_TRUE(file.has("rawimg_000000005"));
        EXPECT_FALSE(file.has("blobs"));
    }

    // A new start counts from 0 again.
    panel->overwrite_box()->setChecked(true);
    click_switch();
    ASSERT_TRUE(recording());
    EXPECT_EQ(panel->count_label().text(), "0");
    click_switch();
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join('\n').toStdString();
}

TEST_F(RecordingPanelTest, AStopTellsWhenFewerMeasurementsReachedTheFileThanFinished) {
    const QString lost_one =
        "HDF5 Recording: Measurements finished while recording: 3\nMeasurements in the file: 2\n"
        "The frames of 1 measurement did not reach the file.";
    const struct {
        const char* what;
        uint32_t frames; // two per measurement
        int finished;    // measurement-finished events while recording
        bool disconnect; // stopped by a disconnection, else by the switch
        QString box;     // empty: none
    } table[] = {
        {"every finished measurement in the file", 4, 2, false, ""},
        {"a measurement still running at the stop", 6, 2, false, ""},
        {"frames of one finished measurement missing", 4, 3, false, lost_one},
        {"the same, stopped by a disconnection", 4, 3, true, lost_one},
        {"no frame at all", 0, 1, false,
         "HDF5 Recording: Measurements finished while recording: 1\nMeasurements in the file: 0\n"
         "The frames of 1 measurement did not reach the file."},
    };
    int run = 0;
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        connect_device(handle);
        set_path(dir.filePath(QStringLiteral("run%1.h5").arg(++run)));
        click_switch();
        ASSERT_TRUE(recording());
        push_frames(handle, row.frames);
        for (int i = 0; i < row.finished; ++i)
            panel->slot_cmd(std::make_shared<HEventMeasurementFinished>(1, StatData()));
        boxes.boxes.clear();
        if (row.disconnect)
            panel->devDisconnected();
        else
            click_switch();
        EXPECT_FALSE(panel->recorder().is_active());
        EXPECT_EQ(boxes.boxes.join('\n').toStdString(), row.box.toStdString());
    }
}

TEST_F(RecordingPanelTest, BlobsAreRecordedInBlobModeWithTheBlobBoxChecked) {
    connect_device(handle, true);
    const QString path = dir.filePath("blobs.h5");
    set_path(path);
    panel->frames_box()->click(); // blobs only
    click_switch();
    ASSERT_TRUE(recording());
    EXPECT_EQ(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_BLOBS).size(), 1u);
    push_frames(handle, 4, true);
    click_switch();
    const RecordingReadBack file(path);
    EXPECT_EQ(file.length("blobs"), 4u);
    EXPECT_EQ(file.length("frameInfo"), 4u);
    EXPECT_FALSE(file.has("rawimg_000000000"));
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join('\n').toStdString();
}

TEST_F(RecordingPanelTest, StartWithNothingToRecordIsRefusedWithoutABoxButSaysWhy) {
    // "stream images" off and blob mode off: the checked blob box does not
    // count. A failed start before must not be repeated either.
    connect_device(handle, false);
    // Whoever runs the test: the folder passes, the create fails.
    panel->output_file_panel()->set_folder_writable_check([](const QString&) { return true; });
    set_path(unwritable_path);
    click_switch();
    ASSERT_EQ(boxes.boxes.size(), 1);
    ASSERT_TRUE(boxes.boxes[0].startsWith("HDF5 Error: Unable to create HDF5 file: "))
        << boxes.boxes[0].toStdString();
    boxes.boxes.clear();

    const QString path = dir.filePath("run.h5");
    set_path(path);
    panel->frames_box()->click();
    ASSERT_FALSE(panel->frames_box()->isChecked());
    ASSERT_TRUE(panel->blobs_box()->isChecked());
    click_switch();
    EXPECT_FALSE(panel->active_box()->isChecked());
    EXPECT_FALSE(panel->recorder().is_active());
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join('\n').toStdString();
    // The switch springs back, and the panel says why.
    EXPECT_EQ(panel->outcome_label().text(),
              "Nothing to record: \"stream images\" is not ticked and this device gives no blob data.");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(settings_enabled());
    EXPECT_TRUE(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES).empty());
    EXPECT_TRUE(panel->active_box()->isEnabled());
}

TEST_F(RecordingPanelTest, UnwritableOutputFolderGivesTheCreateBoxAndNoFile) {
    write_file(dir.filePath("plain_file"), "x");
    struct Case {
        const char* what;
        QString path;
        bool folder_writable; // what the folder's permissions say
        const char* status;
        bool start_tried; // else the switch stays disabled
    };
    const Case cases[] = {
        {"missing folder", dir.filePath("missing/run.h5"), true, "folder does not exist", false},
        {"a file where the folder should be", dir.filePath("plain_file/run.h5"), true, "folder does not exist",
         false},
        // Said before the tick: no start, no box.
        {"read-only folder", dir.filePath("run.h5"), false, "folder is not writable", false},
        // Permissions cannot tell everything (the superuser, special file
        // systems): the create at the tick still says what went wrong.
        {"a folder that refuses the file itself", unwritable_path, true, "new file will be created", true},
    };
    connect_device(handle);
    for (const Case& c : cases) {
        boxes.boxes.clear();
        const bool writable = c.folder_writable;
        panel->output_file_panel()->set_folder_writable_check([writable](const QString&) { return writable; });
        set_path(c.path);
        EXPECT_EQ(panel->output_file_panel()->status_label().text(), c.status) << c.what;
        ASSERT_EQ(panel->active_box()->isEnabled(), c.start_tried) << c.what;
        click_switch();
        if (c.start_tried) {
            // The box names the file and the system's reason.
            const QString reason = create_refusal(c.path);
            ASSERT_FALSE(reason.isEmpty()) << c.what;
            EXPECT_EQ(boxes.boxes, QStringList{"HDF5 Error: Unable to create HDF5 file: " + c.path + ": " + reason})
                << c.what;
        } else {
            EXPECT_TRUE(boxes.boxes.isEmpty()) << c.what;
        }
        EXPECT_FALSE(QFile::exists(c.path)) << c.what;
        EXPECT_FALSE(panel->active_box()->isChecked()) << c.what;
        EXPECT_FALSE(panel->recorder().is_active()) << c.what;
        EXPECT_TRUE(settings_enabled()) << c.what;
        EXPECT_TRUE(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES).empty()) << c.what;
    }
}

TEST_F(RecordingPanelTest, ATypedPathTakesEffectWhenTheFieldIsLeft) {
    write_file(dir.filePath("existing.h5"), "old");
    connect_device(handle);
    set_path(dir.filePath("existing.h5"));
    ASSERT_EQ(panel->output_file_panel()->status_label().text(), "file exists");
    ASSERT_FALSE(panel->active_box()->isEnabled());

    QLineEdit* edit = focused_path_field();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, dir.filePath("new.h5"));
    QTest::keyClick(edit, Qt::Key_Tab);
    // At once, not after the typing delay.
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(panel->output_file_panel()->status_label().text(), "new file will be created");
    EXPECT_TRUE(panel->active_box()->isEnabled());
    EXPECT_EQ(panel->output_file_panel()->filePath(), dir.filePath("new.h5"));
}

// A folder typed as the path is said to be one while it is typed, with
// "overwrite" ticked too: the start would fail on it ("Is a directory").
TEST_F(RecordingPanelTest, AFolderTypedAsThePathIsSaidAtOnceAndCannotBeStarted) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("runs"));
    connect_device(handle);
    panel->overwrite_box()->setChecked(true);
    QLineEdit* edit = focused_path_field();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, dir.filePath("runs"));
    // Before the typing delay and before the field is left.
    EXPECT_EQ(panel->output_file_panel()->status_label().text(), "path is a folder");
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(panel->output_file_panel()->status_label().text(), "path is a folder");
    EXPECT_FALSE(panel->active_box()->isEnabled());
    click_switch();
    EXPECT_FALSE(recording());
    EXPECT_EQ(boxes.boxes.size(), 0) << boxes.boxes.join('\n').toStdString();
}

TEST_F(RecordingPanelTest, RefusedPipeGivesTheErrorBoxAndLeavesAnExistingFileUnchanged) {
    const QString path = dir.filePath("kept.h5");
    write_file(path, "recorded before");
    struct Case {
        const char* what;
        bool blobs;
        std::vector<int> open_results; // of zk_pipe_open2 in turn
        int device;                    // -1: the main window had no handle
        const char* code;              // in the box's text
    };
    const Case cases[] = {
        {"frame pipe refused", false, {-5}, handle, "error -5"},
        {"blob pipe refused", true, {40, -7}, handle, "error -7"},
        {"no device", false, {}, -1, "error "},
    };
    for (const Case& c : cases) {
        boxes.boxes.clear();
        fake_tdc::script("zk_pipe_open2", c.open_results);
        connect_device(c.device, c.blobs);
        panel->overwrite_box()->setChecked(true);
        set_path(path);
        ASSERT_TRUE(panel->active_box()->isEnabled()) << c.what;
        click_switch();
        ASSERT_EQ(boxes.boxes.size(), 1) << c.what;
        EXPECT_TRUE(boxes.boxes[0].startsWith("HDF5 Error: ")) << c.what;
        EXPECT_TRUE(boxes.boxes[0].contains(c.code)) << c.what << ": " << boxes.boxes[0].toStdString();
        EXPECT_EQ(file_bytes(path), "recorded before") << c.what;
        EXPECT_FALSE(panel->active_box()->isChecked()) << c.what;
        EXPECT_FALSE(panel->recorder().is_active()) << c.what;
        EXPECT_TRUE(settings_enabled()) << c.what;
        // Whatever was opened is closed again.
        EXPECT_TRUE(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES).empty()) << c.what;
        EXPECT_TRUE(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_BLOBS).empty()) << c.what;
    }
    // The library's own text of the code is shown.
    fake_tdc::script("zk_pipe_open2", {-5});
    connect_device(handle);
    boxes.boxes.clear();
    click_switch();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].contains("text of -5")) << boxes.boxes[0].toStdString();
}

TEST_F(RecordingPanelTest, AfterADisconnectDuringRecordingANewConnectionRecordsWithFreshPipes) {
    connect_device(handle);
    const QString first = dir.filePath("first.h5");
    set_path(first);
    click_switch();
    ASSERT_TRUE(recording());
    const std::vector<int> old_pipes = fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES);
    ASSERT_EQ(old_pipes.size(), 1u);
    push_frames(handle, 3);

    panel->devDisconnected();
    EXPECT_FALSE(panel->active_box()->isChecked());
    EXPECT_FALSE(panel->recorder().is_active());
    EXPECT_FALSE(panel->active_box()->isEnabled());
    EXPECT_TRUE(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES).empty());
    // The settings come back, and the file just recorded is guarded.
    EXPECT_TRUE(settings_enabled());
    EXPECT_EQ(panel->output_file_panel()->status_label().text(), "file exists");
    zk_tdc_deinit2(handle);
    handle = -1;
    EXPECT_EQ(RecordingReadBack(first).length("frameInfo"), 3u);

    second_handle = zk_tdc_init_inifile("fake.ini");
    ASSERT_GE(second_handle, 0);
    connect_device(second_handle);
    EXPECT_FALSE(panel->active_box()->isEnabled()); // "file exists"
    const QString second = dir.filePath("second.h5");
    set_path(second);
    click_switch();
    ASSERT_TRUE(recording());
    const std::vector<int> new_pipes = fake_tdc::open_pipes(second_handle, ZK_PIPE_CAM_FRAMES);
    ASSERT_EQ(new_pipes.size(), 1u);
    push_frames(second_handle, 5);
    click_switch();
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join('\n').toStdString();
    const RecordingReadBack file(second);
    EXPECT_EQ(file.length("frameInfo"), 5u);
    EXPECT_EQ(file.uint32s("mapMeasToFrameIndex"), (std::vector<uint32_t>{0, 2, 4}));
    EXPECT_EQ(RecordingReadBack(first).length("frameInfo"), 3u);
}

TEST_F(RecordingPanelTest, PanelDestroyedWhileRecordingEndsTheRecordingCleanly) {
    connect_device(handle);
    const QString path = dir.filePath("run.h5");
    set_path(path);
    click_switch();
    ASSERT_TRUE(recording());
    push_frames(handle, 2);
    panel.reset();
    EXPECT_TRUE(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES).empty());
    EXPECT_EQ(RecordingReadBack(path).length("frameInfo"), 2u);
}

TEST_F(RecordingPanelTest, SettingsRoundTripAndOneStreamBoxIsCheckedAfterLoading) {
    QSettings store(dir.filePath("settings.ini"), QSettings::IniFormat);
    const QString path = dir.filePath("run.h5");
    panel->setFpath(path);
    panel->overwrite_box()->setChecked(true);
    panel->comment_editor()->setPlainText("two\nlines");
    panel->frames_box()->click(); // images off, blobs on
    panel->save(store, "hdf5_cam_stream/");
    EXPECT_EQ(store.value("hdf5_cam_stream/basepath").toString(), path);
    EXPECT_EQ(store.value("hdf5_cam_stream/overwrite").toBool(), true);
    EXPECT_EQ(store.value("hdf5_cam_stream/usercomment").toString(), "two\nlines");
    EXPECT_EQ(store.value("hdf5_cam_stream/cam_frames_active").toBool(), false);
    EXPECT_EQ(store.value("hdf5_cam_stream/blobs_active").toBool(), true);

    PanelHDF5CamStream loaded(mediator.get());
    loaded.load(store, "hdf5_cam_stream/");
    EXPECT_EQ(loaded.output_file_panel()->filePath(), path);
    EXPECT_TRUE(loaded.overwrite_box()->isChecked());
    EXPECT_EQ(loaded.comment_editor()->toPlainText(), "two\nlines");
    EXPECT_FALSE(loaded.frames_box()->isChecked());
    EXPECT_TRUE(loaded.blobs_box()->isChecked());
    EXPECT_EQ(loaded.free_disk_space_panel()->reference_folder(), dir.path());

    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    PanelHDF5CamStream fresh(mediator.get());
    fresh.load(empty, "hdf5_cam_stream/");
    EXPECT_TRUE(fresh.frames_box()->isChecked());
    EXPECT_FALSE(fresh.blobs_box()->isChecked());
    EXPECT_FALSE(fresh.overwrite_box()->isChecked());
    EXPECT_EQ(fresh.output_file_panel()->filePath(), "");
    EXPECT_FALSE(fresh.active_box()->isEnabled());
}

// Behind a slow file: every read of the recorder takes this long, so frames
// pushed at once wait in the library's queue.
constexpr int slow_read_ms = 5;
constexpr uint32_t queued_frames = 400;

// Watches, from the event loop, for the stop's progress dialog: notes what
// it showed and, when asked, cuts the stop short once it has written a few
// frames.
class StopDialogWatcher {
public:
    explicit StopDialogWatcher(bool cut_short) : cut_short_(cut_short) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ++ticks;
            auto* dialog = qobject_cast<RecordingStopProgress*>(QApplication::activeModalWidget());
            if (!dialog) return;
            labels << dialog->labelText();
            if (cut_short_ && !pressed && dialog->value() >= 10) {
                auto* button = dialog->findChild<QPushButton*>();
                if (!button) return;
                button->click();
                pressed = true;
            }
        });
        timer_.start();
    }

    int ticks = 0; // timer events seen, so the event loop ran
    QStringList labels;
    bool pressed = false;

private:
    bool cut_short_;
    QTimer timer_;
};

// A recording to `path` behind a slow file, with every queued frame pushed
// at once.
void RecordingPanelTest::record_behind_a_slow_file(const QString& path) {
    fake_tdc::set_pipe_read_delay(slow_read_ms);
    connect_device(handle);
    set_path(path);
    click_switch();
    ASSERT_TRUE(recording());
    EXPECT_EQ(panel->waiting_label().text(), "0");
    for (uint32_t n = 0; n < queued_frames; ++n) ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame(n)));
}

TEST_F(RecordingPanelTest, FramesWaitingAreShownAndCountDownWhileTheRecorderCatchesUp) {
    record_behind_a_slow_file(dir.filePath("run.h5"));
    ASSERT_FALSE(HasFatalFailure());
    int first = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (first = panel->waiting_label().text().toInt()) > 0; }, 20000));
    EXPECT_LT(first, int(queued_frames));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->waiting_label().text().toInt() < first; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->waiting_label().text() == "0"; }, 20000));
    fake_tdc::set_pipe_read_delay(0);
    click_switch();
    EXPECT_EQ(RecordingReadBack(dir.filePath("run.h5")).length("frameInfo"), queued_frames);
}

TEST_F(RecordingPanelTest, AStopWithFramesWaitingWritesThemWhileTheEventLoopRuns) {
    const QString path = dir.filePath("run.h5");
    record_behind_a_slow_file(path);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->recorder().frames_waiting() > 0; }, 20000));

    const StopDialogWatcher watcher(false);
    click_switch();
    // The stop has ended, after the event loop ran through it and showed how
    // far the writing had come.
    EXPECT_FALSE(panel->recorder().is_active());
    EXPECT_FALSE(panel->active_box()->isChecked());
    EXPECT_TRUE(settings_enabled());
    EXPECT_GT(watcher.ticks, 0);
    ASSERT_FALSE(watcher.labels.isEmpty());
    EXPECT_TRUE(watcher.labels.last().startsWith("Writing the frames that were waiting"))
        << watcher.labels.last().toStdString();
    EXPECT_EQ(panel->recorder().frames_not_written(), 0u);
    EXPECT_EQ(panel->outcome_label().text(), "");
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join('\n').toStdString();
    const RecordingReadBack file(path);
    EXPECT_EQ(file.length("frameInfo"), queued_frames);
    EXPECT_EQ(file.length("mapMeasToFrameIndex"), queued_frames / 2);
}

TEST_F(RecordingPanelTest, AStopCutShortTellsHowManyWaitingFramesWereNotWritten) {
    const QString path = dir.filePath("run.h5");
    record_behind_a_slow_file(path);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->recorder().frames_waiting() > 0; }, 20000));

    const StopDialogWatcher watcher(true);
    click_switch();
    ASSERT_TRUE(watcher.pressed);
    EXPECT_FALSE(panel->recorder().is_active());
    EXPECT_TRUE(settings_enabled());
    // What reached the file is whole, and with what was not written makes
    // up every frame pushed.
    uint64_t written = 0;
    {
        const RecordingReadBack file(path);
        ASSERT_TRUE(file.is_open());
        written = file.length("frameInfo");
        EXPECT_EQ(file.length("mapMeasToFrameIndex"), (written + 1) / 2);
    }
    const uint64_t not_written = queued_frames - written;
    EXPECT_GT(not_written, 0u);
    EXPECT_EQ(panel->recorder().frames_not_written(), not_written);
    const QString told =
        QStringLiteral("The stop was cut short: %1 frames that were waiting were not written.").arg(not_written);
    EXPECT_EQ(boxes.boxes, QStringList{"HDF5 Recording: " + told});
    EXPECT_EQ(panel->outcome_label().text(), told);

    // The next recording starts with nothing left over.
    fake_tdc::set_pipe_read_delay(0);
    panel->overwrite_box()->setChecked(true);
    boxes.boxes.clear();
    click_switch();
    ASSERT_TRUE(recording()) << boxes.boxes.join('\n').toStdString();
    EXPECT_EQ(panel->outcome_label().text(), "");
    EXPECT_EQ(panel->recorder().frames_not_written(), 0u);
    click_switch();
}

TEST_F(RecordingPanelTest, FramesWithoutPixelsAreCountedAndRecordedWithoutTheirImages) {
    const struct {
        const char* what;
        bool images; // "stream images" checked, else blobs only
        const char* counted;
    } table[] = {
        {"images recorded", true, "2"},
        {"blobs only: no image was asked for", false, "0"},
    };
    int run = 0;
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        connect_device(handle, true);
        const QString path = dir.filePath(QStringLiteral("run%1.h5").arg(++run));
        set_path(path);
        if (panel->frames_box()->isChecked() != row.images) panel->frames_box()->click();
        click_switch();
        ASSERT_TRUE(recording());
        EXPECT_EQ(panel->without_pixels_label().text(), "0");
        for (uint32_t n = 0; n < 6; ++n) {
            fake_tdc::CameraFrame f = frame(n);
            // The library had no memory for the pixels of frames 2 and 3.
            f.pixels = n != 2 && n != 3;
            ASSERT_TRUE(fake_tdc::push_camera_frame(handle, f));
            ASSERT_TRUE(fake_tdc::push_blob_block(handle, {{1.5f, 2.5f}}));
        }
        ASSERT_TRUE(fake_tdc::wait_pipes_drained(handle, 20000));
        // Shown while recording, and still after the stop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->without_pixels_label().text() == row.counted; }, 5000))
            << panel->without_pixels_label().text().toStdString();
        click_switch();
        EXPECT_EQ(panel->without_pixels_label().text(), row.counted);
        const RecordingReadBack file(path);
        // Their records, measurement entries and blobs are kept: the blobs
        // refer to frames by number.
        EXPECT_EQ(file.length("frameInfo"), 6u);
        EXPECT_EQ(file.uint32s("mapMeasToFrameIndex"), (std::vector<uint32_t>{0, 2, 4}));
        EXPECT_EQ(file.length("blobs"), 6u);
        for (uint32_t n = 0; n < 6; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "rawimg_%09u", n);
            EXPECT_EQ(file.has(name), row.images && n != 2 && n != 3) << name;
        }
        panel->devDisconnected();
    }
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join('\n').toStdString();
}

// A full disk: a file-size limit in a child process (this program again, run
// for the case below alone) stands for it.
const char* const full_disk_child = "ZK_RECORDING_FULL_DISK_CHILD";

TEST_F(RecordingPanelTest, FullDiskChild) {
    const char* folder = std::getenv(full_disk_child);
    if (!folder) GTEST_SKIP() << "runs in the child of the full-disk case";
    connect_device(handle);
    const QString path = QDir(folder).filePath("full.h5");
    set_path(path);
    click_switch();
    ASSERT_TRUE(recording());
    // 64 KiB frames against a limit of 1 MiB: well past it.
    // The recording ends with the first failed write: the worker then reads
    // no more, and the panel's box comes instead.
    for (uint32_t n = 0; n < 64 && boxes.boxes.isEmpty(); ++n) {
        fake_tdc::CameraFrame f = frame(n);
        f.width = 256;
        f.height = 128;
        ASSERT_TRUE(fake_tdc::push_camera_frame(handle, f));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !boxes.boxes.isEmpty() || fake_tdc::wait_pipes_drained(handle, 10); }, 20000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.isEmpty(); }, 20000));
    // The file and the reason: the process's file-size limit stands for the
    // full disk.
    EXPECT_EQ(boxes.boxes, QStringList{"HDF5 Error: Unable to write HDF5 file: " + path + ": " +
                                       QString::fromStdString(std::generic_category().message(EFBIG))});
    EXPECT_FALSE(panel->active_box()->isChecked());
    EXPECT_FALSE(panel->recorder().is_active());
    EXPECT_TRUE(settings_enabled());
    EXPECT_TRUE(fake_tdc::open_pipes(handle, ZK_PIPE_CAM_FRAMES).empty());
    EXPECT_TRUE(QFile::exists(path));
    std::ofstream(QDir(folder).filePath("child_done").toStdString()) << "done";
}

TEST_F(RecordingPanelTest, CountsAfterAFailureChild) {
    const char* folder = std::getenv(full_disk_child);
    if (!folder) GTEST_SKIP() << "runs in the child of the full-disk case";
    connect_device(handle);
    const QString path = QDir(folder).filePath("full.h5");
    set_path(path);
    click_switch();
    ASSERT_TRUE(recording());
    // Two measurements reach the file with a flush.
    push_frames(handle, 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->recorder().flushed_frames() == 4; }, 20000));
    // From here the file may not grow much: the disk is full.
    const rlim_t room = rlim_t(QFileInfo(path).size()) + (64 << 10);
    const struct rlimit limit = {room, room};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (int i = 0; i < 5; ++i) panel->slot_cmd(std::make_shared<HEventMeasurementFinished>(1, StatData()));
    ASSERT_EQ(panel->count_label().text(), "5");
    // Then the disk is full: large frames of the running measurement.
    for (uint32_t n = 4; n < 68 && boxes.boxes.isEmpty(); ++n) {
        fake_tdc::CameraFrame f = frame(n);
        f.index = 1;
        f.width = 256;
        f.height = 128;
        ASSERT_TRUE(fake_tdc::push_camera_frame(handle, f));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !boxes.boxes.isEmpty() || fake_tdc::wait_pipes_drained(handle, 10); }, 20000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.isEmpty(); }, 20000));
    EXPECT_EQ(boxes.boxes, QStringList{"HDF5 Error: Unable to write HDF5 file: " + path + ": " +
                                       QString::fromStdString(std::generic_category().message(EFBIG)) +
                                       "\n\nMeasurements finished while recording: 5\nMeasurements in the file: 2\n"
                                       "The frames of 3 measurements did not reach the file."});
    EXPECT_EQ(panel->count_label().text(), "2");
    EXPECT_EQ(panel->outcome_label().text(),
              "Recording failed: 2 measurements in the file, 3 finished while recording did not reach it.");
    // Measurements go on; the count tells what the file holds.
    for (int i = 0; i < 2; ++i) panel->slot_cmd(std::make_shared<HEventMeasurementFinished>(1, StatData()));
    EXPECT_EQ(panel->count_label().text(), "2");
    EXPECT_FALSE(panel->recorder().is_active());
    EXPECT_EQ(RecordingReadBack(path).length("mapMeasToFrameIndex"), 2u);
    std::ofstream(QDir(folder).filePath("child_done").toStdString()) << "done";
}

// Runs one case of this program in a child whose files may not grow past
// `limit` bytes, and expects it to pass.
void run_with_full_disk(const char* test_name, rlim_t limit_bytes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string self = QFile::symLinkTarget("/proc/self/exe").toStdString();
    const std::string folder_path = folder.path().toStdString();
    const std::string filter = std::string("--gtest_filter=") + test_name;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls before the exec.
        struct rlimit limit = {limit_bytes, limit_bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        setenv(full_disk_child, folder_path.c_str(), 1);
        execl(self.c_str(), self.c_str(), filter.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(QFile::exists(folder.filePath("child_done")));
}

TEST(RecordingPanelFullDisk, FirstFailedWriteGivesTheWriteBoxAndTheSwitchGoesBack) {
    run_with_full_disk("RecordingPanelTest.FullDiskChild", 1 << 20);
}

TEST(RecordingPanelFullDisk, AfterAFailureTheCountTellsWhatReachedTheFileAndWhatDidNot) {
    // The child lowers the limit once its first measurements are flushed.
    run_with_full_disk("RecordingPanelTest.CountsAfterAFailureChild", RLIM_INFINITY);
}

TEST(MainWindowRecording, StreamTabHostsThePanelToldOfConnections) {
    fake_tdc::reset();
    QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
    QTemporaryDir dir;
    // Without a device behind the made-up connection, the camera panel's
    // settings are refused with a box.
    MessageBoxCloser boxes;
    MainWidget window;
    PanelHDF5CamStream* panel = window.recording_panel();
    ASSERT_NE(panel, nullptr);
    auto* tabs = qobject_cast<QTabWidget*>(window.centralWidget());
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), "Stream HDF5");
    EXPECT_EQ(tabs->widget(2), panel);

    panel->setFpath(dir.filePath("run.h5"));
    panel->_output_file_changed();
    EXPECT_FALSE(panel->active_box()->isEnabled());
    window.cmd(std::make_shared<HEventConnected>());
    EXPECT_TRUE(panel->active_box()->isEnabled());
    // The fake controller reports no blob support.
    EXPECT_FALSE(panel->blob_mode());
    // Measurement events reach the panel through the controller's signal.
    emit window.mediator()->tdc()->cmd(std::make_shared<HEventMeasurementFinished>(1, StatData()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->measurement_count() == 1; }, 20000));
    window.cmd(std::make_shared<HEventDisconnected>());
    EXPECT_FALSE(panel->active_box()->isEnabled());
    fake_tdc::reset();
}

} // namespace
