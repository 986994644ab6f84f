// Opening a recording from the menu: the file is read in a child process
// first. Damaged files, one of which crashes libhdf5 itself, each give a
// message box that names the file and the reason and open no viewer; the
// program, its device connection and a running recording go on. The check's
// own outcomes (passed, crashed, hung, error, not started) each give their
// message.

#include "ViewerFiles.h"

#include "app/MainWidget.h"
#include "hdf5/PanelHDF5CamStream.h"
#include "hdf5/PanelHDF5Input.h"
#include "hdf5/RecordingCheck.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"

#include "FakeCameraPipes.h"
#include "FakeTdc.h"
#include "gui/recording/RecordingReadBack.h"
#include "gui/support/MenuActions.h"
#include "gui/window/ModalAnswer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// A recording of 12 frames written with the tests' file builder, with the 8
// bytes at offset 120 (in the root group's object header) set to all ones;
// found by overwriting 8 bytes at each offset in turn. libhdf5 1.10 crashes
// inside H5Fopen on it (H5G_mkroot, H5O_msg_exists), and so does h5ls.
const QString crashing_fixture = QStringLiteral(ZK_VIEWER_FIXTURES_DIR "/root_header_overwritten.h5");

// A recording with a root attribute whose name runs past the end of the
// root's object header: libhdf5 reads beyond its buffer while it looks up
// "UserComment" (valgrind shows it) and then fails. The check's child makes
// that look-up, as the viewer's reader would, and the viewer never does.
const QString attribute_overread_fixture = QDir::cleanPath(
    QStringLiteral(ZK_VIEWER_FIXTURES_DIR "/../../hdf5_input/fixtures/attribute_name_runs_past_its_header.h5"));

// Guards only: a check of these small files ends long before.
constexpr int wait_limit_ms = 60000;

std::vector<PanelHDF5Input*> viewers() {
    std::vector<PanelHDF5Input*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* viewer = qobject_cast<PanelHDF5Input*>(widget)) found.push_back(viewer);
    return found;
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 8 bytes of all ones at `offset`.
QByteArray overwritten(QByteArray bytes, int offset) {
    if (offset >= 0 && offset + 8 <= bytes.size()) bytes.replace(offset, 8, QByteArray(8, '\xff'));
    return bytes;
}

class OpenRecordingTest : public ViewerFiles {
protected:
    void SetUp() override {
        fake_tdc::reset();
        QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
        window = std::make_unique<MainWidget>();
    }

    void TearDown() override {
        for (PanelHDF5Input* viewer : viewers()) delete viewer;
        window.reset();
        EXPECT_EQ(fake_tdc::open_devices(), 0);
        fake_tdc::reset();
    }

    // What one "Open HDF5" from the menu gave: viewer windows opened and
    // message boxes shown.
    struct Opened {
        size_t viewers = 0;
        int boxes = 0;
        QString title;
        QString text;
    };

    // Connects the simulated device and starts the window's recording into
    // `recorded`; `handle` is the device's.
    void connect_and_record(const QString& recorded, int& handle) {
        window->initialize_action()->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->is_connected(); }, wait_limit_ms));
        handle = *window->mediator()->tdc()->device_handle();
        PanelHDF5CamStream* recording = window->recording_panel();
        recording->setFpath(recorded);
        recording->_output_file_changed();
        // The panel hears of the connection through the event queue.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recording->active_box()->isEnabled(); }, wait_limit_ms));
        recording->active_box()->click();
        ASSERT_TRUE(recording->recorder().is_active());
    }

    // Picks `path` in the menu's open dialog and waits for the viewer or
    // the message box; with `notices`, for the viewer and that many boxes.
    Opened open_from_menu(const QString& path, int notices = 0) {
        Opened opened;
        const size_t before = viewers().size();
        ModalAnswer modal([&](QWidget* widget) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                dialog->selectFile(path);
                static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                ++opened.boxes;
                opened.title = box->windowTitle();
                opened.text = box->text();
            }
            widget->close();
        });
        QAction* open = menu_action(*window, QStringLiteral("Open &HDF5"));
        EXPECT_NE(open, nullptr);
        if (!open) return opened;
        open->trigger();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return notices == 0 ? viewers().size() > before || opened.boxes > 0
                                    : viewers().size() > before && opened.boxes >= notices;
            },
            wait_limit_ms))
            << path.toStdString();
        // A notice shown twice would come right after the first.
        QTest::qWait(50);
        opened.viewers = viewers().size() - before;
        return opened;
    }

    QString write_bytes(const std::string& name, const QByteArray& bytes) {
        QFile file(qpath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return qpath(name);
    }

    QByteArray standard_recording() {
        const std::string p = path("standard.h5");
        EXPECT_TRUE(h5test::StandardRecording().write(p));
        return file_bytes(QString::fromStdString(p));
    }

    std::unique_ptr<MainWidget> window;
};

TEST_F(OpenRecordingTest, IntactRecordingOpensTheViewer) {
    ASSERT_TRUE(h5test::StandardRecording().write(path("run.h5")));
    const Opened opened = open_from_menu(qpath("run.h5"));
    EXPECT_EQ(opened.boxes, 0) << opened.text.toStdString();
    ASSERT_EQ(opened.viewers, 1u);
    PanelHDF5Input* viewer = viewers().back();
    EXPECT_TRUE(viewer->file()->is_open());
    EXPECT_EQ(viewer->file()->measurement_count(), 3u);
    EXPECT_EQ(viewer->file()->image_count(), 20u);
    EXPECT_FALSE(viewer->testAttribute(Qt::WA_QuitOnClose));
}

TEST_F(OpenRecordingTest, DamagedFilesGiveTheMessageAndOpenNoViewer) {
    const QByteArray good = standard_recording();
    ASSERT_GT(good.size(), 2048);
    const QString not_opened = QStringLiteral("The check reported: it cannot be opened as an HDF5 file.");
    const QString no_frames = QStringLiteral("The check reported: it holds no readable frame records.");
    const auto cut = [](int size, int whole) {
        return QStringLiteral(
                   "The check reported: it is shorter than its recording left it (%1 of %2 bytes): it was "
                   "cut, by another program or a copy that stopped short.")
            .arg(size)
            .arg(whole);
    };
    struct Case {
        const char* file;
        QByteArray bytes; // empty with `fixture`
        QString fixture;
        QString reason;
        // Where a sanitizer watches the child, it stops the child at the
        // bad read itself.
        QString sanitized_reason = QString();
    };
    const Case cases[] = {
        {"empty.h5", QByteArray(), QString(), not_opened},
        {"text.h5", QByteArray("not really HDF5\n"), QString(), not_opened},
        // Cut files are named as such.
        {"half.h5", good.left(good.size() / 2), QString(), cut(good.size() / 2, good.size())},
        {"short_by_8.h5", good.left(good.size() - 8), QString(), cut(good.size() - 8, good.size())},
        // The superblock's signature and its end-of-file address.
        {"signature.h5", overwritten(good, 0), QString(), not_opened},
        {"end_address.h5", overwritten(good, 40), QString(), not_opened},
        // The root group's index node and its name heap: nothing of the
        // recording can be found, its frame records included.
        {"root_index.h5", overwritten(good, good.indexOf("TREE")), QString(), no_frames},
        {"root_names.h5", overwritten(good, good.indexOf("HEAP")), QString(), no_frames},
        {"root_symbols.h5", overwritten(good, good.indexOf("SNOD")), QString(), no_frames},
        {"", QByteArray(), crashing_fixture, QStringLiteral("Reading it crashed the check.")},
        {"", QByteArray(), attribute_overread_fixture,
         QStringLiteral("The check reported: its attributes cannot be read."),
         QStringLiteral("Reading it crashed the check.")},
    };
    for (const Case& c : cases) {
        const QString file = c.fixture.isEmpty() ? write_bytes(c.file, c.bytes) : c.fixture;
        SCOPED_TRACE(file.toStdString());
        const Opened opened = open_from_menu(file);
        EXPECT_EQ(opened.viewers, 0u);
        ASSERT_EQ(opened.boxes, 1);
        EXPECT_EQ(opened.title, "Open HDF5 file");
        const auto message = [&](const QString& reason) {
            return QStringLiteral("The file \"%1\" was not opened: the file is damaged or not a recording.\n\n%2")
                .arg(QDir::toNativeSeparators(file), reason);
        };
        EXPECT_TRUE(opened.text == message(c.reason) ||
                    (!c.sanitized_reason.isEmpty() && opened.text == message(c.sanitized_reason)))
            << opened.text.toStdString();
    }
    // Still here, and an intact file still opens.
    const Opened after = open_from_menu(write_bytes("good.h5", good));
    EXPECT_EQ(after.boxes, 0);
    EXPECT_EQ(after.viewers, 1u);
}

// Where the object of a root member starts, or -1.
qint64 object_address(const std::string& file, const std::string& member) {
    const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0) return -1;
    H5O_info_t info;
    const herr_t got = H5Oget_info_by_name2(f, member.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT);
    H5Fclose(f);
    return got < 0 ? -1 : qint64(info.addr);
}

// The superblock's end of allocation moved back to `end`, as a recorder
// killed before it rewrote the superblock leaves it: what was written behind
// lies in the file but beyond what the file declares.
QByteArray allocated_up_to(QByteArray bytes, qint64 end) {
    constexpr int end_address_offset = 40; // superblock version 0
    for (int i = 0; i < 8; ++i) bytes[end_address_offset + i] = char((quint64(end) >> (8 * i)) & 0xff);
    return bytes;
}

// Recordings cut off by a kill: each opens with what can be read, tells the
// user once how many members could not be read, and shows the frames whose
// images are gone as frames without an image.
TEST_F(OpenRecordingTest, KilledRecordingsOpenWithWhatCanBeRead) {
    RecordingContent content;
    content.meas_to_frame = {0, 10, 25};
    content.frames = 40;
    content.images = 40;
    content.rois = {{0, 0, 8, 4}, {0, 0, 8, 4}, {0, 0, 8, 4}};
    const std::string written = write("forty.h5", content);
    const QByteArray good = file_bytes(QString::fromStdString(written));
    const qint64 last_image = object_address(written, h5test::raw_image_name(39));
    ASSERT_GT(last_image, 0);

    // The map and the regions of a fourth measurement flushed, its frames not.
    RecordingContent longer_map = content;
    longer_map.meas_to_frame.push_back(45);
    longer_map.rois.push_back({0, 0, 8, 4});

    struct Case {
        const char* file;
        QByteArray bytes;
        int unreadable;  // members the notice counts
        uint64_t images; // raw images shown
        uint32_t measurements;
        std::vector<uint32_t> frames_without_image; // checked among frames 0 .. 39
    };
    const Case cases[] = {
        // The last image's name is in the index, its object behind the end.
        {"object_behind_end.h5", allocated_up_to(good, last_image), 1, 39, 3, {39}},
        // The index's last symbol node never reached the file: the names it
        // held cannot be found, the others are found by name.
        {"index_node_lost.h5", overwritten(good, good.lastIndexOf("SNOD")), -1, 0, 3, {}},
        {"map_longer_than_frames.h5", QByteArray(), 0, 40, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // One viewer at a time, so that the one open is this file's.
        for (PanelHDF5Input* viewer : viewers()) delete viewer;
        const QString file = c.bytes.isEmpty() ? QString::fromStdString(write(c.file, longer_map))
                                               : write_bytes(c.file, c.bytes);
        const Opened opened = open_from_menu(file, c.unreadable == 0 ? 0 : 1);
        ASSERT_EQ(opened.viewers, 1u) << opened.text.toStdString();
        const pHDF5InputFile reader = viewers().back()->file();
        ASSERT_TRUE(reader->is_open());
        EXPECT_EQ(reader->measurement_count(), c.measurements);
        EXPECT_EQ(reader->frame_count(), 40u);
        const size_t unreadable = reader->unreadable_members().size();
        if (c.unreadable == 0) {
            EXPECT_EQ(opened.boxes, 0) << opened.text.toStdString();
            EXPECT_EQ(unreadable, 0u);
            EXPECT_EQ(reader->image_count(), c.images);
            continue;
        }
        ASSERT_EQ(opened.boxes, 1);
        EXPECT_EQ(opened.title, "Open HDF5 file");
        if (c.unreadable > 0) {
            EXPECT_EQ(unreadable, size_t(c.unreadable));
            EXPECT_EQ(reader->image_count(), c.images);
        } else {
            // The names of the last frames' images were lost with their
            // node, every other image is shown.
            EXPECT_GT(unreadable, 0u);
            EXPECT_LT(unreadable, 40u);
            EXPECT_EQ(reader->image_count(), 40 - unreadable);
        }
        std::vector<uint32_t> without_image = c.frames_without_image;
        if (c.unreadable < 0)
            for (uint32_t f = uint32_t(40 - unreadable); f < 40; ++f) without_image.push_back(f);
        const QString count = unreadable == 1 ? QStringLiteral("1 member of")
                                              : QStringLiteral("%1 members of").arg(unreadable);
        EXPECT_EQ(opened.text,
                  QStringLiteral("%1 the file \"%2\" could not be read (it was probably cut off while it was "
                                 "recorded); %3 shown as missing.")
                      .arg(count, QDir::toNativeSeparators(file), unreadable == 1 ? "it is" : "they are"));
        // Each image still listed is the one of its frame, whole.
        for (uint32_t f = 0; f < 40; ++f) {
            const auto image = reader->image_of_frame(f);
            const bool missing = std::find(without_image.begin(), without_image.end(), f) != without_image.end();
            if (missing) {
                EXPECT_FALSE(image) << f;
            }
            if (!image) continue;
            const pData data = reader->read_image(*image);
            ASSERT_TRUE(data) << f;
            EXPECT_EQ(reinterpret_cast<const uint16_t*>(data->data())[0], RecordingContent::image_value(f));
        }
    }
}

// A device connected and a recording running while the file that crashes
// libhdf5 is opened: the recording goes on and keeps every frame.
TEST_F(OpenRecordingTest, CrashingFileLeavesTheConnectionAndTheRunningRecordingAlone) {
    const QString recorded = qpath("recording.h5");
    int handle = -1;
    ASSERT_NO_FATAL_FAILURE(connect_and_record(recorded, handle));
    PanelHDF5CamStream* recording = window->recording_panel();

    // Two measurements of two frames, the file opened between them.
    auto push = [&](uint32_t first, uint32_t count) {
        for (uint32_t n = first; n < first + count; ++n) {
            fake_tdc::CameraFrame frame;
            frame.index = n % 2;
            frame.time_stamp = 1000 + n;
            frame.pixel_format = 1;
            frame.seed = n;
            ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame));
        }
        ASSERT_TRUE(fake_tdc::wait_pipes_drained(handle, wait_limit_ms));
    };
    push(0, 2);
    const Opened opened = open_from_menu(crashing_fixture);
    EXPECT_EQ(opened.boxes, 1);
    EXPECT_TRUE(opened.text.endsWith("Reading it crashed the check.")) << opened.text.toStdString();
    EXPECT_TRUE(window->is_connected());
    EXPECT_TRUE(recording->recorder().is_active());
    push(2, 2);

    recording->active_box()->click();
    EXPECT_FALSE(recording->recorder().is_active());
    const RecordingReadBack file(recorded);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.length("frameInfo"), 4u);
    EXPECT_EQ(file.uint32s("mapMeasToFrameIndex"), (std::vector<uint32_t>{0, 2}));
    EXPECT_TRUE(file.has("rawimg_000000003"));
    window->initialize_action()->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->is_connected(); }, wait_limit_ms));
}

// A file that a recording of this program writes now is named as such, not
// as damaged (the check said "damaged or not a recording" before, and a user
// might throw a good recording away); the recording goes on.
TEST_F(OpenRecordingTest, FileBeingRecordedIsNamedSoAndNotDamaged) {
    const QString recorded = qpath("recording.h5");
    int handle = -1;
    ASSERT_NO_FATAL_FAILURE(connect_and_record(recorded, handle));
    PanelHDF5CamStream* recording = window->recording_panel();
    fake_tdc::CameraFrame frame;
    frame.pixel_format = 1;
    ASSERT_TRUE(fake_tdc::push_camera_frame(handle, frame));
    ASSERT_TRUE(fake_tdc::wait_pipes_drained(handle, wait_limit_ms));

    const Opened opened = open_from_menu(recorded);
    EXPECT_EQ(opened.viewers, 0u);
    EXPECT_EQ(opened.boxes, 1);
    EXPECT_TRUE(opened.text.contains("is being recorded now")) << opened.text.toStdString();
    EXPECT_FALSE(opened.text.contains("damaged")) << opened.text.toStdString();
    EXPECT_TRUE(recording->recorder().is_active());

    recording->active_box()->click();
    EXPECT_FALSE(recording->recorder().is_active());
    EXPECT_EQ(RecordingReadBack(recorded).length("frameInfo"), 1u);
    window->initialize_action()->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->is_connected(); }, wait_limit_ms));
}

// The check's verdicts, from stand-ins of the checking program.
TEST(RecordingCheckTest, EachOutcomeOfTheChildGivesItsMessage) {
    QTemporaryDir dir;
    const QString file = dir.filePath("run.h5");
    struct Case {
        const char* what;
        QString program;
        QStringList arguments;
        RecordingCheck::Outcome outcome;
        QString reason; // the message's last part; empty: no message
    };
    const QString sh = QStringLiteral("/bin/sh");
    const Case cases[] = {
        {"clean exit", sh, {"-c", "exit 0", "sh"}, RecordingCheck::Outcome::passed, QString()},
        {"problem on the last line",
         sh,
         {"-c", "echo console line >&2; echo no frames here >&2; exit 1", "sh"},
         RecordingCheck::Outcome::reported_error,
         "the file is damaged or not a recording.\n\nThe check reported: no frames here."},
        {"silent failure",
         sh,
         {"-c", "exit 5", "sh"},
         RecordingCheck::Outcome::reported_error,
         "the file is damaged or not a recording.\n\nThe check reported: exit code 5."},
        {"readable with gaps",
         sh,
         {"-c", "echo 1 member cannot be read >&2; exit 3", "sh"},
         RecordingCheck::Outcome::passed,
         QString()},
        {"being recorded",
         sh,
         {"-c", "echo it is being recorded now >&2; exit 4", "sh"},
         RecordingCheck::Outcome::being_recorded,
         "it is being recorded now (in this or another program).\n\nOpen it once the recording has stopped."},
        {"crash",
         sh,
         {"-c", "kill -SEGV $$", "sh"},
         RecordingCheck::Outcome::crashed,
         "the file is damaged or not a recording.\n\nReading it crashed the check."},
        {"hang",
         sh,
         {"-c", "exec sleep 600", "sh"},
         RecordingCheck::Outcome::timed_out,
         "the file is damaged or not a recording.\n\nThe check did not end within 1 s and was stopped."},
        {"no checking program",
         dir.filePath("missing_checker"),
         {},
         RecordingCheck::Outcome::not_started,
         "it could not be checked.\n\n" + QDir::toNativeSeparators(dir.filePath("missing_checker"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingCheck check(file);
        check.set_command(c.program, c.arguments);
        check.set_time_limit_ms(500);
        std::vector<RecordingCheck::Result> results;
        QObject::connect(&check, &RecordingCheck::finished,
                         [&](const RecordingCheck::Result& result) { results.push_back(result); });
        check.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, wait_limit_ms));
        // Once only, also for a child killed at the limit.
        QTest::qWait(50);
        ASSERT_EQ(results.size(), 1u);
        const RecordingCheck::Result result = results[0];
        EXPECT_EQ(result.outcome, c.outcome);
        const QString message = recording_check_message(file, result);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            continue;
        }
        const QString start = QStringLiteral("The file \"%1\" was not opened: ").arg(QDir::toNativeSeparators(file));
        EXPECT_TRUE(message.startsWith(start + c.reason)) << message.toStdString();
    }
}

} // namespace
