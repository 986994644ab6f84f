// Start scripts against the fake library: the prologue, what the script
// object's calls do and read, scripts that fail, and the watchdog that
// stops a script that never ends.

#include "app/MainWidget.h"
#include "app/MainWidgetMenuBar.h"
#include "camera/PanelCamera.h"
#include "image/ImageWindow.h"
#include "script/DlgEditScript.h"
#include "script/MainWidgetJS.h"
#include "script/ScriptRun.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"

#include "FakeTdc.h"
#include "gui/main/MessageBoxCloser.h"
#include "gui/window/ModalAnswer.h"
#include "gui/support/EventLog.h"
#include "gui/support/MenuActions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Adds up the comparisons, true counting as 1, so only exact names in the fake library's call list
// count.
int count_calls(const std::string& name) {
    int n = 0;
    for (const auto& call : fake_tdc::call_names()) n += call == name;
    return n;
}

// Finds the windows through QApplication because the tests keep no pointers to them.
// topLevelWidgets() returns a list of its own, so deleting a window does not disturb the loop.
void close_image_windows() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ImageWindow*>(widget)) delete window;
}

// Builds a new QSettings object for each call. Used as a temporary, it is destroyed at the end of
// the statement, which also writes out a change made through it.
QSettings store() { return QSettings("Vorland Quistek GmbH", "tessel2vantorix"); }

// Each test starts with empty settings and a reset fake library. SetUp makes no window, so that a
// test can store settings first; it must call make_window() or start_program_with() before run().
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_tdc::reset();
        QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
    }

    void TearDown() override {
        close_image_windows();
        window.reset();
        // Checked only after the main window is gone: whatever device a test opened must have been
        // closed by then, without the test having to disconnect.
        EXPECT_EQ(fake_tdc::open_devices(), 0);
        fake_tdc::reset();
        QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
    }

    // The main window as the program makes it, with this start script
    // stored; shown, so that the script runs after the first paint.
    void start_program_with(const QString& script) {
        {
            // The inner scope and sync() put the script into the store before the main window is
            // constructed.
            QSettings settings("Vorland Quistek GmbH", "tessel2vantorix");
            settings.setValue("config/start_script", script);
            settings.sync();
        }
        make_window();
        window->show();
        // ASSERT_TRUE returns from this helper only. The calling test goes on after a failure
        // here, though it is marked as failed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Long enough for the queued start-up call and a box's answer.
        QTest::qWait(300);
    }

    void make_window() {
        window = std::make_unique<MainWidget>();
        // The queued connection delivers events only while the test's event loop runs. A test must
        // therefore wait, for instance with qWaitFor, before it looks into the log.
        QObject::connect(window->mediator()->tdc(), &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
    }

    // Runs the text directly on the window's script object, without the stored start script and
    // without waiting for a paint. The window must exist.
    ScriptOutcome run(const QString& script, std::chrono::milliseconds limit = script_time_limit) {
        return run_script(*window->script_object(), script, limit);
    }

    // Answers message boxes and keeps their texts. It is optional so that a test can reset it and
    // deal with dialogs itself; after that, boxes-> must not be used.
    std::optional<MessageBoxCloser> boxes{std::in_place};
    // Declared before window, so it is destroyed after it and outlives the sender of its events.
    EventLog log;
    std::unique_ptr<MainWidget> window;
};

// A method stored in a plain variable loses its this, hence the bind(main) in each line. The
// properties become functions because they must be read anew at each call; a copied value would
// stay as it was when the prologue ran.
TEST(ScriptPrologue, BindsTheSevenFunctionsAndReadsTheTwoPropertiesOfTheGlobalObject) {
    EXPECT_EQ(MainWidgetJS::prologue("main").toStdString(),
              "connect = main.connect.bind(main);\n"
              "disconnect = main.disconnect.bind(main);\n"
              "start_single = main.start_single.bind(main);\n"
              "start_sequence = main.start_sequence.bind(main);\n"
              "set_camera_params = main.set_camera_params.bind(main);\n"
              "create_xy_image = main.create_xy_image.bind(main);\n"
              "set_superresolution = main.set_superresolution.bind(main);\n"
              "function connected() { return main.connected; }\n"
              "function error() { return main.error; }\n");
    EXPECT_EQ(MainWidgetJS::function_names().size(), 7);
    EXPECT_EQ(MainWidgetJS::property_names(), (QStringList{"connected", "error"}));
}

TEST_F(ScriptTest, ConnectedRightAfterConnectIsFalseBecauseTheConnectRunsInTheBackground) {
    make_window();
    // Throwing an Error is how these tests get a value out of a script: its text comes back in
    // outcome.message, and failed is true for that reason alone.
    const ScriptOutcome outcome = run("connect(); throw new Error('connected ' + connected());");
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.message, "Error: connected false");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 20000));
    EXPECT_TRUE(window->is_connected());
    EXPECT_EQ(run("throw new Error('connected ' + connected() + ' ' + main.connected);").message,
              "Error: connected true true");

    // A connect on a connected device does nothing; disconnect does.
    EXPECT_FALSE(run("connect();").failed);
    QTest::qWait(100);
    // A connect that started over would first have to close the device. No deinit here, and one
    // init in total below, show that the second call left it alone.
    EXPECT_EQ(count_calls("zk_tdc_deinit2"), 0);
    EXPECT_FALSE(run("disconnect();").failed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Disconnected"); }, 20000));
    EXPECT_EQ(count_calls("zk_tdc_init_inifile"), 1);
    EXPECT_EQ(count_calls("zk_tdc_deinit2"), 1);
    EXPECT_TRUE(boxes->boxes.isEmpty()) << boxes->boxes.join(" | ").toStdString();
}

TEST_F(ScriptTest, ErrorReadsTrueOnceAfterAFailedImageTextThenFalse) {
    make_window();
    // Reading the flag clears it. It is false before the bad text, true on the first read after it
    // and false on the second. The failed call does not end the script, or the throw would never
    // be reached.
    const ScriptOutcome outcome =
        run("var before = error(); create_xy_image('xsize=70000');"
            "throw new Error(before + ' ' + error() + ' ' + error());");
    EXPECT_EQ(outcome.message, "Error: false true false");
    EXPECT_EQ(boxes->boxes, QStringList{"Script error: Error in execution of script\nfunction create_xy_image\n"
                                        "malformed value for xsize"});
    // The failure opened no image pipe.
    EXPECT_EQ(count_calls("zk_pipe_open2"), 0);
}

TEST_F(ScriptTest, ImageWindowAndMeasurementsGoThroughTheMainWindow) {
    make_window();
    // Without a device the image pipe is refused with the main window's box;
    // that is no script error.
    EXPECT_EQ(run("create_xy_image(''); throw new Error('flag ' + error());").message, "Error: flag false");
    ASSERT_EQ(boxes->boxes.size(), 1);
    EXPECT_TRUE(boxes->boxes[0].startsWith("Error: Could not create image\n")) << boxes->boxes[0].toStdString();
    // Emptied so that the check at the end of the test covers only what happens once the device is
    // connected.
    boxes->boxes.clear();

    window->set_connected(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 20000));
    EXPECT_FALSE(run("create_xy_image('xsize=64 ysize=32 datasource=1');").failed);
    int images = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* image = qobject_cast<ImageWindow*>(widget)) {
            ++images;
            EXPECT_TRUE(image->windowTitle().startsWith("Image (Blobs)")) << image->windowTitle().toStdString();
        }
    EXPECT_EQ(images, 1);

    EXPECT_FALSE(run("start_single();").failed);
    // The two starts differ in autorun: a single measurement leaves it off and a sequence turns it
    // on.
    EXPECT_FALSE(window->autorun());
    EXPECT_FALSE(run("start_sequence();").failed);
    EXPECT_TRUE(window->autorun());
    // Ends the sequence, which would otherwise still be running when the window is destroyed.
    window->try_to_abort();
    EXPECT_TRUE(boxes->boxes.isEmpty()) << boxes->boxes.join(" | ").toStdString();
}

TEST_F(ScriptTest, CameraTextsAndTheBlobModeGoToTheCameraPanel) {
    make_window();
    PanelCamera* panel = window->camera_panel();
    // Before a connection the text is kept for it.
    EXPECT_EQ(run("set_camera_params('frame_count=3'); throw new Error('flag ' + error());").message,
              "Error: flag false");
    // The text is stored as written and not yet examined, so a script may set parameters before
    // the device is there.
    EXPECT_EQ(panel->pending_params_text(), "frame_count=3");
    EXPECT_FALSE(run("set_superresolution(true);").failed);
    EXPECT_TRUE(panel->blob_mode());
    EXPECT_FALSE(run("set_superresolution(false);").failed);
    EXPECT_FALSE(panel->blob_mode());

    window->set_connected(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 20000));
    // Only the box for the broken text below is to be counted.
    boxes->boxes.clear();
    // A broken text gets the panel's own box; the script's error flag is
    // not the panel's.
    EXPECT_EQ(run("set_camera_params('frame_count=many'); throw new Error('flag ' + error());").message,
              "Error: flag false");
    EXPECT_EQ(boxes->boxes, QStringList{"Error setting camera parameters: malformed value for frame_count"});
    // Neither the text kept from before the connection nor the rejected one may remain pending.
    EXPECT_TRUE(panel->pending_params_text().isEmpty());
}

TEST_F(ScriptTest, AStartWithoutADeviceGivesOneBox) {
    start_program_with("start_single();");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes->boxes.isEmpty(); }, 5000));
    // The first box ends the wait above at once; this pause gives a second one time to appear.
    QTest::qWait(300);
    EXPECT_EQ(boxes->boxes, QStringList{"Device: Could not start acquisition\nDevice is not initialized"})
        << boxes->boxes.join(" | ").toStdString();
}

TEST_F(ScriptTest, BlankStartScriptsAreNotRun) {
    for (const char* script : {"", " \n\t\n  ", "\n"}) {
        // The reset empties the call list for each script, and the window is destroyed at the end
        // of each round, so every script meets a newly started program.
        fake_tdc::reset();
        start_program_with(script);
        EXPECT_TRUE(boxes->boxes.isEmpty()) << boxes->boxes.join(" | ").toStdString();
        EXPECT_TRUE(fake_tdc::call_names().empty());
        window.reset();
    }
}

// JavaScript is parsed as a whole before any of it runs, so the unfinished last line also keeps
// the valid connect() in the first from running.
TEST_F(ScriptTest, AStartScriptWithASyntaxErrorRunsNothingAndShowsOneScriptErrorBox) {
    start_program_with("connect();\nstart_single();\nconnect(");
    ASSERT_EQ(boxes->boxes.size(), 1) << boxes->boxes.join(" | ").toStdString();
    EXPECT_TRUE(boxes->boxes[0].startsWith("Script error: SyntaxError")) << boxes->boxes[0].toStdString();
    QTest::qWait(100);
    EXPECT_EQ(count_calls("zk_tdc_init_inifile"), 0);
    EXPECT_TRUE(log.events.isEmpty()) << log.events.join(" | ").toStdString();
    // The program goes on, and the script ran once only.
    window->update();
    QTest::qWait(100);
    EXPECT_EQ(boxes->boxes.size(), 1);
}

TEST_F(ScriptTest, AStartScriptRunsOnceAfterTheFirstPaint) {
    start_program_with("connect();");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 20000));
    // Showing and repainting the window again brings further paints. A second run would not
    // necessarily show in the boxes, so the test counts the init calls.
    window->hide();
    window->show();
    window->repaint();
    QTest::qWait(100);
    EXPECT_EQ(count_calls("zk_tdc_init_inifile"), 1);
    EXPECT_TRUE(boxes->boxes.isEmpty()) << boxes->boxes.join(" | ").toStdString();
}

TEST_F(ScriptTest, ClosingKeepsTheStoredStartScript) {
    // The comment line and the final newline must come back unchanged, so the stored text is
    // compared as a whole.
    const QString script = "// mine\nconnect();\n";
    start_program_with(script);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 20000));
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Disconnected"); }, 20000));
    EXPECT_EQ(store().value("config/start_script").toString(), script);
}

TEST_F(ScriptTest, AScriptThatNeverEndsIsInterruptedByTheWatchdogAndTheBoxSaysSo) {
    make_window();
    // run() returns only when the script has ended, so without the watchdog this line would hang
    // the test. The limit of 300 ms keeps it short.
    const ScriptOutcome outcome = run("connect(); while (true) {}", 300ms);
    EXPECT_TRUE(outcome.failed);
    // The message has two parts: the engine's own word for the interruption and the reason with
    // the limit in it.
    EXPECT_TRUE(outcome.message.contains("Interrupted")) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.message.contains("stopped because it ran for more than 300 ms"))
        << outcome.message.toStdString();
    // What ran before the loop took effect, and the program goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 20000));
    // A fresh engine runs the next script.
    EXPECT_EQ(run("throw new Error('again');", 300ms).message, "Error: again");
}

TEST_F(ScriptTest, TimeInABoxTheScriptOpenedDoesNotCountAgainstTheWatchdog) {
    make_window();
    // This box is answered only well after the limit.
    boxes.reset();
    QStringList seen;
    QTimer late;
    late.setSingleShot(true);
    // More than three times the script's limit of 300 ms, so a watchdog that counted the time in
    // the box would have fired before the answer.
    late.setInterval(1000);
    QObject::connect(&late, &QTimer::timeout, [&] {
        // The timer fires inside the event loop of the open box, while the script is still waiting
        // in create_xy_image.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    late.start();
    // The loop after the box gives a late interruption something to strike. The message "ended
    // true" proves that the script ran to its end and that the bad image text set the error flag.
    const ScriptOutcome outcome =
        run("create_xy_image('xsize=70000'); var i = 0; while (i < 1000) ++i; throw new Error('ended ' + error());",
            300ms);
    EXPECT_EQ(outcome.message, "Error: ended true");
    EXPECT_EQ(seen.size(), 1);
}

TEST_F(ScriptTest, TheEditorOpensOnTheStartScriptAndStoresWhatItGives) {
    {
        QSettings settings("Vorland Quistek GmbH", "tessel2vantorix");
        settings.setValue("config/start_script", "connect();");
    }
    make_window();
    // The automatic answers are switched off because the editor is a modal window that ModalAnswer
    // is to handle.
    boxes.reset();
    QString title, seen, colour;
    // Opens the editor from the menu, notes what it shows, types the replacement and closes it
    // either way. The title, text and colour go to the outer variables for the checks after each
    // call.
    const auto edit = [&](const QString& replacement, bool accept) {
        ModalAnswer answer([&](QWidget* modal) {
            auto* editor = qobject_cast<DlgEditScript*>(modal);
            // Some other modal window is closed at once, so that the test fails on its checks and
            // does not hang.
            if (!editor) {
                modal->close();
                return;
            }
            title = editor->windowTitle();
            auto* field = editor->findChild<QPlainTextEdit*>();
            seen = field->toPlainText();
            // The script names stand out like the built-in names.
            const auto formats = field->document()->begin().layout()->formats();
            // The first format of the first line belongs to its first token, so the script must
            // begin with a known name. The colour is that of known identifiers.
            colour = formats.isEmpty() ? QString() : formats[0].format.foreground().color().name();
            field->setPlainText(replacement);
            accept ? editor->accept() : editor->reject();
        });
        menu_action(*window, "Edit &Startup Script")->trigger();
        // trigger() comes back only after the dialog has closed, so the answer can be counted
        // right away.
        EXPECT_EQ(answer.answered, 1);
    };

    edit("start_single();", true);
    EXPECT_EQ(title, "DldTessel2: Edit Startup Script");
    EXPECT_EQ(seen, "connect();");
    EXPECT_EQ(colour, "#c68500");
    EXPECT_EQ(window->menu_bar()->start_script(), "start_single();");
    EXPECT_EQ(store().value("config/start_script").toString(), "start_single();");

    // Cancelled: the text stays, and is stored again.
    store().remove("config/start_script");
    edit("disconnect();", false);
    EXPECT_EQ(seen, "start_single();");
    EXPECT_EQ(window->menu_bar()->start_script(), "start_single();");
    EXPECT_EQ(store().value("config/start_script").toString(), "start_single();");
    // Editing does not run the script.
    QTest::qWait(50);
    EXPECT_TRUE(fake_tdc::call_names().empty());
}

} // namespace
