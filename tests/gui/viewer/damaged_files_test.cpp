// Opening a recording from the menu: the file is read in a child process
// first. Damaged files, one of which crashes libhdf5 itself, each give a
// message box that names the file and the reason and open no viewer; the
// program, its device connection and a running recording go on. The check's
// own outcomes (passed, crashed, hung, error, not started) each give their
// message.

#include "ViewerFiles.h"

#include "app/AppMediator.h"
#include "app/MainWidget.h"
#include "hdf5/PanelHDF5CamStream.h"
#include "hdf5/PanelHDF5Input.h"
#include "hdf5/RecordingCheck.h"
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

    // Picks `path` in the menu's open dialog and waits for the viewer or
    // the message box.
    Opened open_from_menu(const QString& path) {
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return viewers().size() > before || opened.boxes > 0; }, wait_limit_ms))
            << path.toStdString();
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
    const QString not_listed = QStringLiteral("The check reported: the list of its contents cannot be read.");
    struct Case {
        const char* file;
        QByteArray bytes; // empty with `fixture`
        QString fixture;
        QString reason;
    };
    const Case cases[] = {
        {"empty.h5", QByteArray(), QString(), not_opened},
        {"text.h5", QByteArray("not really HDF5\n"), QString(), not_opened},
        {"half.h5", good.left(good.size() / 2), QString(), not_opened},
        {"short_by_8.h5", good.left(good.size() - 8), QString(), not_opened},
        // The superblock's signature and its end-of-file address.
        {"signature.h5", overwritten(good, 0), QString(), not_opened},
        {"end_address.h5", overwritten(good, 40), QString(), not_opened},
        // The root group's index node and its name heap: the reader alone
        // would show an empty recording.
        {"root_index.h5", overwritten(good, good.indexOf("TREE")), QString(), not_listed},
        {"root_names.h5", overwritten(good, good.indexOf("HEAP")), QString(), not_listed},
        {"root_symbols.h5", overwritten(good, good.indexOf("SNOD")), QString(), not_listed},
        {"", QByteArray(), crashing_fixture, QStringLiteral("Reading it crashed the check.")},
    };
    for (const Case& c : cases) {
        const QString file = c.fixture.isEmpty() ? write_bytes(c.file, c.bytes) : c.fixture;
        SCOPED_TRACE(file.toStdString());
        const Opened opened = open_from_menu(file);
        EXPECT_EQ(opened.viewers, 0u);
        ASSERT_EQ(opened.boxes, 1);
        EXPECT_EQ(opened.title, "Open HDF5 file");
        EXPECT_EQ(opened.text, QStringLiteral("The file \"%1\" was not opened: the file is damaged or not a "
                                              "recording.\n\n%2")
                                   .arg(QDir::toNativeSeparators(file), c.reason));
    }
    // Still here, and an intact file still opens.
    const Opened after = open_from_menu(write_bytes("good.h5", good));
    EXPECT_EQ(after.boxes, 0);
    EXPECT_EQ(after.viewers, 1u);
}

// A device connected and a recording running while the file that crashes
// libhdf5 is opened: the recording goes on and keeps every frame.
TEST_F(OpenRecordingTest, CrashingFileLeavesTheConnectionAndTheRunningRecordingAlone) {
    window->initialize_action()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->is_connected(); }, wait_limit_ms));
    const int handle = *window->mediator()->tdc()->device_handle();
    PanelHDF5CamStream* recording = window->recording_panel();
    const QString recorded = qpath("recording.h5");
    recording->setFpath(recorded);
    recording->_output_file_changed();
    // The panel hears of the connection through the event queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recording->active_box()->isEnabled(); }, wait_limit_ms));
    recording->active_box()->click();
    ASSERT_TRUE(recording->recorder().is_active());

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
         {"-c", "exit 3", "sh"},
         RecordingCheck::Outcome::reported_error,
         "the file is damaged or not a recording.\n\nThe check reported: exit code 3."},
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
