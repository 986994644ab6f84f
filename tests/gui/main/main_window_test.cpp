// The main window against the fake library: the controls' state event by
// event, single measurements and sequences gated by the reports of the device
// and the image windows, image windows and their pipes, and the shut-down.

#include "app/DevStateLED.h"
#include "app/MainWidget.h"
#include "app/MainWidgetMenuBar.h"
#include "image/ImageWindow.h"
#include "image/PanelNewImage.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"
#include "utilities/PanelExposureAndFrames.h"

#include "FakeTdc.h"
#include "MessageBoxCloser.h"
#include "gui/support/EventLog.h"
#include "gui/support/MenuActions.h"
#include "gui/support/WorkingFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// An icon does not tell which file it came from, so its pixels are compared with the two pictures,
// both sides in the same format. A picture that fails to load is skipped, and "?" means that
// neither matched.
QString icon_name(const QAction* action) {
    const QImage shown = action->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    for (const char* name : {"connected", "disconnected"}) {
        const QImage picture = QImage(QString(":/rsrc/%1.png").arg(name)).convertToFormat(QImage::Format_ARGB32);
        if (!picture.isNull() && shown == picture) return name;
    }
    return "?";
}

// Initialize text | its icon | the four measurement actions and the
// exposure/frames panel | "Create" | lamp | status text | Counter max/counter.
QString state_of(const MainWidget& window) {
    // Each enabled action and the panel add 1, so 5 is "on" and 0 is "off". Anything between gives
    // "mixed", so a state test fails if only some of the controls were switched.
    int enabled = 0;
    for (const QAction* action : window.measurement_actions()) enabled += action->isEnabled();
    enabled += window.exposure_frames_panel().isEnabled();
    const QString measurement = enabled == 5 ? "on" : enabled == 0 ? "off" : "mixed";
    // The first arg() fills %1 to %4 in one go; each later one fills the lowest number still left.
    // The order of the calls is therefore the order of the fields.
    return QString("%1|%2|%3|create %4|lamp %5|%6|%7/%8")
        .arg(window.initialize_action()->text(), icon_name(window.initialize_action()), measurement,
             window.new_image_panel()->create_enabled() ? "on" : "off")
        .arg(window.lamp().state())
        .arg(window.status_label().text())
        .arg(window.counter().max())
        .arg(window.counter().counter());
}

// Counts from the fake's last reset, which is in SetUp(), so the tests compare totals for the
// whole test and not for a single step.
int count_calls(const std::string& name) {
    int n = 0;
    for (const auto& call : fake_tdc::call_names()) n += call == name;
    return n;
}

// Lists hidden windows too, and a closed one until it is deleted. The order need not be that of
// opening, so a test that wants a certain window among several has to search for it.
std::vector<ImageWindow*> image_windows() {
    std::vector<ImageWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ImageWindow*>(widget)) windows.push_back(window);
    return windows;
}

// The image record of the last image pipe the fake library opened.
zk_pipe_dld_image_xy_params_t last_image_record(int* pipe_type) {
    zk_pipe_dld_image_xy_params_t image{};
    // Later calls overwrite earlier ones, so the last image pipe remains. *pipe_type is written
    // only when one is found; callers set it to 0 beforehand to notice that none was.
    for (const auto& call : fake_tdc::calls()) {
        if (call.name != "zk_pipe_open2" || call.args.size() < 2) continue;
        if (call.args[1] == ZK_PIPE_DLD_IMAGE_XY) {
            std::memcpy(&image, call.record.data(), sizeof image);
        } else if (call.args[1] == ZK_PIPE_DLD_IMAGE_XY_EXT) {
            zk_pipe_dld_image_xy_ext_params_t ext{};
            std::memcpy(&ext, call.record.data(), sizeof ext);
            image = ext.image;
        } else {
            continue;
        }
        *pipe_type = int(call.args[1]);
    }
    return image;
}

class MainWindowTest : public ::testing::Test {
protected:
    // The stored settings are cleared before the window is built, because it reads them then;
    // every test starts from the defaults.
    void SetUp() override {
        fake_tdc::reset();
        QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
        window = std::make_unique<MainWidget>();
        tdc = window->mediator()->tdc();
        // Connected after the window, so an event in the log has reached the
        // window too.
        QObject::connect(tdc, &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
    }

    // Stops a running sequence first, so that no new cycle starts during the clean-up. The image
    // windows go before the main window, and the open devices are counted before the fake is
    // reset.
    void TearDown() override {
        window->try_to_stop();
        for (ImageWindow* image : image_windows()) delete image;
        window.reset();
        EXPECT_EQ(fake_tdc::open_devices(), 0);
        fake_tdc::reset();
    }

    // Returns at once if the event is already in the log. Before waiting for a second event of the
    // same text, clear the log or wait for a count instead.
    bool wait_for_event(const QString& event) {
        return QTest::qWaitFor([&] { return log.events.contains(event); }, 20000);
    }

    // For a disconnected window only, as the action works both ways. It returns a value, so it has
    // to use EXPECT_TRUE: the ASSERT macros need a void function. The log is emptied so that tests
    // start with the events after "Connected".
    int connect_device() {
        window->initialize_action()->trigger();
        EXPECT_TRUE(wait_for_event("Connected")) << log.events.join(" | ").toStdString();
        log.events.clear();
        return *tdc->device_handle();
    }

    // Bypasses the controller: the window reacts as if the event came from it, while the
    // controller itself still holds no device. The window has handled the event when this returns.
    void feed(pHEvent event) { window->cmd(std::move(event)); }

    // Declared before the window and so destroyed after it. Its timer fires inside a message box's
    // own event loop; without it the first box would block the test.
    MessageBoxCloser boxes;
    EventLog log;
    std::unique_ptr<MainWidget> window;
    Tdc* tdc = nullptr;
};

TEST_F(MainWindowTest, ControlsFollowTheDeviceEventsOneByOne) {
    EXPECT_EQ(window->windowTitle(), "Tessel2Vantorix");
    struct Step {
        const char* what;
        std::function<pHEvent()> event;
        const char* state;
    };
    // The steps build on each other, so their order matters and a new one changes what follows.
    // Once "idle" has set the lamp to 2, it stays there through the region event, the new
    // connection and the disconnecting, until "disconnected" puts it back to 0.
    const Step steps[] = {
        {"at start", nullptr, "&Initialize|disconnected|off|create off|lamp 0||0/0"},
        {"connecting", [] { return std::make_shared<HEventInitializing>(); },
         "&Initialize|disconnected|off|create off|lamp 0|initializing...|0/0"},
        {"connect failed", [] { return std::make_shared<HEventInitFailed>(); },
         "&Initialize|disconnected|on|create off|lamp 0||0/0"},
        {"connected", [] { return std::make_shared<HEventConnected>(); },
         "Deinitialize|connected|on|create on|lamp 0||1/1"},
        // Whatever was counted before, a connection counts the device alone.
        {"connected again", [] { return std::make_shared<HEventConnected>(); },
         "Deinitialize|connected|on|create on|lamp 0||1/1"},
        {"measuring", [] { return std::make_shared<HEventMeasurementStarted>(); },
         "Deinitialize|connected|on|create off|lamp 1||1/1"},
        // The device's report ends the cycle; without a device handle in the
        // controller the Counter starts from nothing.
        {"measurement finished", [] { return std::make_shared<HEventMeasurementFinished>(2, StatData()); },
         "Deinitialize|connected|on|create on|lamp 0||0/0"},
        {"idle", [] { return std::make_shared<HEventIdle>(); }, "Deinitialize|connected|on|create on|lamp 2||0/0"},
        {"camera region", [] { return std::make_shared<HEventCameraROIChanged>(1, 2, 3, 4); },
         "Deinitialize|connected|on|create on|lamp 2||0/0"},
        {"connected once more", [] { return std::make_shared<HEventConnected>(); },
         "Deinitialize|connected|on|create on|lamp 2||1/1"},
        {"disconnecting", [] { return std::make_shared<HEventDeinitializing>(); },
         "Deinitialize|connected|off|create on|lamp 2|deinitializing...|1/1"},
        // The device's share leaves; the cycle it ends does not enable
        // "Create" again.
        {"disconnected", [] { return std::make_shared<HEventDisconnected>(); },
         "Initialize|disconnected|off|create off|lamp 0||0/0"},
    };
    for (const Step& step : steps) {
        // The first step has no event and checks the window as it was built.
        if (step.event) feed(step.event());
        EXPECT_EQ(state_of(*window).toStdString(), step.state) << step.what;
    }
    EXPECT_TRUE(window->initialize_action()->isEnabled());
    // Still empty although three connections were fed, because no event loop has run up to here.
    // The refusals show up with the next feed(), whose box runs one.
    EXPECT_TRUE(boxes.boxes.isEmpty());

    const QString before = state_of(*window);
    feed(std::make_shared<HEventError>("Device", "Could not start acquisition\nDevice is not initialized"));
    // Each connection also made the camera panel send its settings, which the
    // controller, holding no device here, refused.
    QStringList expected;
    // Three is the number of HEventConnected steps in the table above; the two must be changed
    // together.
    for (int connection = 0; connection < 3; ++connection)
        expected << "Device: Cannot apply settings\nDevice is not initialized";
    // Fed first but listed last: the boxes of the refusals open on top of this one, and the closer
    // answers the topmost box first.
    expected << "Device: Could not start acquisition\nDevice is not initialized";
    EXPECT_EQ(boxes.boxes, expected);
    EXPECT_EQ(state_of(*window), before);
}

// The tool bar's starts are off without a device; the script's are not.
// At the width the window opens with, every read-out of the tool bar is in
// view, none in the overflow menu: the state text, the longest exposure the
// boxes show and the memory bar.
TEST_F(MainWindowTest, ToolBarShowsEveryReadOutAtTheDefaultWidth) {
    // The tool bar moves items to its overflow menu only when it is laid out, so the window has to
    // be shown and its events processed before anything is measured.
    window->show();
    QApplication::processEvents();
    window->findChild<PanelExposureAndFrames*>()->slot_update_exposure_and_frames(1234567, 1234567890);
    auto* bar = window->findChild<QToolBar*>("device_control_panel");
    ASSERT_TRUE(bar);
    for (const char* state : {"initializing...", "deinitializing..."}) {
        SCOPED_TRACE(state);
        if (QString(state) == "initializing...")
            feed(std::make_shared<HEventInitializing>());
        else
            feed(std::make_shared<HEventDeinitializing>());
        QApplication::processEvents();
        ASSERT_EQ(window->status_label().text(), state);
        // This is the name Qt gives the button that opens a tool bar's overflow menu. Either no
        // such button or a hidden one means that everything fits.
        auto* overflow = bar->findChild<QToolButton*>("qt_toolbar_ext_button");
        EXPECT_FALSE(overflow && overflow->isVisible())
            << "read-outs pushed into the overflow menu: window " << window->width() << ", bar " << bar->width()
            << ", bar wants " << bar->sizeHint().width() << ", window wants " << window->sizeHint().width();
        EXPECT_TRUE(window->status_label().isVisible());
        // Being visible is not enough: the label must also be at least as wide as its text, or the
        // state would be cut off.
        EXPECT_GE(window->status_label().width(),
                  window->status_label().fontMetrics().horizontalAdvance(window->status_label().text()));
        EXPECT_TRUE(window->exposure_frames_panel().isVisible());
    }
    window->hide();
}

TEST_F(MainWindowTest, AStartWithoutADeviceGivesOneBox) {
    QSignalSpy before_start(window.get(), &MainWidget::before_start_of_meas);
    const struct {
        const char* what;
        void (MainWidget::*start)();
        bool autorun;
    } starts[] = {{"single", &MainWidget::try_to_start, false}, {"sequence", &MainWidget::try_to_start_n, true}};
    // Both starts must end in the same single box. They differ only in autorun, which a sequence
    // switches on and leaves on even though the start was refused.
    for (const auto& start : starts) {
        boxes.boxes.clear();
        (window.get()->*start.start)();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.isEmpty(); }, 5000)) << start.what;
        // Gives a second box time to appear. The closer looks every 10 ms, so it has about 20
        // chances to note one before the list is compared.
        QTest::qWait(200);
        EXPECT_EQ(boxes.boxes, QStringList{"Device: Could not start acquisition\nDevice is not initialized"})
            << start.what << ": " << boxes.boxes.join(" | ").toStdString();
        EXPECT_EQ(window->autorun(), start.autorun) << start.what;
    }
    // Nothing went to a device; the settings wait for the next connection.
    EXPECT_EQ(before_start.count(), 0);
    EXPECT_TRUE(fake_tdc::call_names().empty());
    EXPECT_EQ(state_of(*window).toStdString(), "&Initialize|disconnected|off|create off|lamp 0||0/0");
}

TEST_F(MainWindowTest, InitializeConnectsAndDisconnectsTheDeviceThroughTheController) {
    // Holds the connection inside the library, so that the state in between can be examined for as
    // long as needed. With the gate open, "Connected" could arrive before the check of
    // "initializing...".
    fake_tdc::close_gate();
    window->initialize_action()->trigger();
    fake_tdc::wait_at_gate(1);
    ASSERT_TRUE(wait_for_event("Initializing"));
    EXPECT_EQ(state_of(*window), "&Initialize|disconnected|off|create off|lamp 0|initializing...|0/0");
    fake_tdc::open_gate();
    ASSERT_TRUE(wait_for_event("Connected")) << log.events.join(" | ").toStdString();
    EXPECT_EQ(state_of(*window), "Deinitialize|connected|on|create on|lamp 0||1/1");
    EXPECT_TRUE(window->is_connected());

    // Unlike the action, which switches back and forth, this asks for a given state. The single
    // init call counted below shows that it did nothing here.
    window->set_connected(true); // already connected: nothing to do
    window->initialize_action()->trigger();
    ASSERT_TRUE(wait_for_event("Disconnected"));
    // The log was not cleared after connecting, so this is the full order of events. The camera
    // region arrives before "Connected".
    EXPECT_EQ(log.events, (QStringList{"Initializing", "CameraROIChanged 0 1 0 1", "Connected", "Deinitializing",
                                       "Disconnected"}));
    EXPECT_EQ(state_of(*window), "Initialize|disconnected|off|create off|lamp 0||0/0");
    EXPECT_EQ(count_calls("zk_tdc_init_inifile"), 1);
    EXPECT_EQ(count_calls("zk_tdc_deinit2"), 1);

    // A refused connection reports its error and leaves the actions usable.
    log.events.clear();
    // The scripted negative result makes the connection fail. After the failure the text is
    // "Initialize" without the "&", which only a window that has not been connected yet still
    // shows.
    fake_tdc::script("zk_tdc_init_inifile", {-5});
    window->set_connected(true);
    ASSERT_TRUE(wait_for_event("InitFailed"));
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].startsWith("Device: Could not initialize device\n")) << boxes.boxes[0].toStdString();
    EXPECT_EQ(state_of(*window), "Initialize|disconnected|on|create off|lamp 0||0/0");
}

// The menu's measurement and restore entries (measurement, autorun, ini,
// normal, blob), each "on", "off" or "hidden".
QString menu_entries(MainWidget& window) {
    // A hidden entry counts as "hidden" whether it is enabled or not. One whose text is not found
    // gives "missing", so a renamed entry fails the comparison instead of being used as a null
    // pointer.
    QStringList states;
    for (const char* text :
         {"Start Single &Measurement", "Start Measurement &Autorun", "Restore CMOS parameters from ini file",
          "Restore Factory CMOS parameters (normal mode)", "Restore Factory CMOS parameters (blob mode)"}) {
        const QAction* action = menu_action(window, text);
        states << (!action ? "missing" : !action->isVisible() ? "hidden" : action->isEnabled() ? "on" : "off");
    }
    return states.join(" ");
}

TEST_F(MainWindowTest, MenuFollowsTheConnectionAndItsCommandsReachTheDevice) {
    WorkingFolder folder;
    ASSERT_TRUE(folder.write("factory_normal.cfg", "analog_gain=19"));
    ASSERT_TRUE(folder.write("factory_blob.cfg", "dif_min_top=4"));
    EXPECT_EQ(menu_entries(*window), "off off off off off");

    // A device without blobs: the blob-mode restore is hidden.
    fake_tdc::set_cam_properties(0, 0, 0, 0);
    menu_action(*window, "&Initialize")->trigger();
    ASSERT_TRUE(wait_for_event("Connected")) << log.events.join(" | ").toStdString();
    const int handle = *tdc->device_handle();
    EXPECT_EQ(menu_entries(*window), "on on on on hidden");
    // The menu entry keeps its text while connected; only the tool bar's action changes to
    // "Deinitialize".
    EXPECT_EQ(menu_action(*window, "&Initialize")->text(), "&Initialize");

    QSignalSpy before_start(window.get(), &MainWidget::before_start_of_meas);
    menu_action(*window, "Start Measurement &Autorun")->trigger();
    ASSERT_TRUE(wait_for_event("MeasurementStarted"));
    EXPECT_TRUE(window->autorun());
    EXPECT_EQ(before_start.count(), 1);
    // Autorun has to be off before the device ends the measurement, otherwise that end would start
    // the next cycle.
    window->try_to_stop();
    fake_tdc::complete(handle, 1);
    ASSERT_TRUE(wait_for_event("MeasurementFinished 1"));
    // Without this, the next wait for "MeasurementStarted" would be met by the event of the first
    // start.
    log.events.clear();
    menu_action(*window, "Start Single &Measurement")->trigger();
    ASSERT_TRUE(wait_for_event("MeasurementStarted"));
    EXPECT_FALSE(window->autorun());
    EXPECT_EQ(before_start.count(), 2);
    EXPECT_EQ(count_calls("zk_tdc_start_measure2"), 2);
    fake_tdc::complete(handle, 1);
    ASSERT_TRUE(wait_for_event("MeasurementFinished 1"));

    menu_action(*window, "&Initialize")->trigger();
    ASSERT_TRUE(wait_for_event("Disconnected"));
    // The blob entry stays hidden after disconnecting, since its visibility follows the last
    // device. It returns only when a device with blobs connects.
    EXPECT_EQ(menu_entries(*window), "off off off off hidden");

    // A device with blobs shows it again.
    log.events.clear();
    fake_tdc::set_cam_properties(0, 1, 1, 0);
    window->set_connected(true);
    ASSERT_TRUE(wait_for_event("Connected"));
    EXPECT_EQ(menu_entries(*window), "on on on on on");

    // Quit closes the window, which saves the settings and disconnects.
    log.events.clear();
    // The last line of this test checks the menu after the window has closed; all five entries are
    // off, and the blob entry is no longer hidden.
    menu_action(*window, "&Quit")->trigger();
    ASSERT_TRUE(wait_for_event("Disconnected"));
    EXPECT_EQ(QSettings("Vorland Quistek GmbH", "tessel2vantorix").value("first_start").toString(), "false");
    EXPECT_EQ(menu_entries(*window), "off off off off off");
}

TEST_F(MainWindowTest, SequencesRestartAfterEachCycleUntilStoppedOrAborted) {
    const int handle = connect_device();
    QSignalSpy before_start(window.get(), &MainWidget::before_start_of_meas);

    // A single measurement: the device's end completes the cycle, nothing
    // follows.
    window->measurement_actions()[0]->trigger();
    ASSERT_TRUE(wait_for_event("MeasurementStarted"));
    fake_tdc::complete(handle, 1);
    ASSERT_TRUE(wait_for_event("MeasurementFinished 1"));
    EXPECT_EQ(state_of(*window), "Deinitialize|connected|on|create on|lamp 0||1/1");
    EXPECT_FALSE(window->autorun());

    // A sequence restarts after every end, with the same fixed time.
    log.events.clear();
    window->measurement_actions()[1]->trigger();
    ASSERT_TRUE(wait_for_event("MeasurementStarted"));
    fake_tdc::complete(handle, 1);
    // Waits for a count because the first "MeasurementStarted" is already in the log; the second
    // can only come from the restart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.count("MeasurementStarted") == 2; }, 20000));
    EXPECT_TRUE(window->autorun());

    // Stop lets the running measurement end and starts nothing after it.
    window->measurement_actions()[2]->trigger();
    EXPECT_EQ(count_calls("zk_tdc_interrupt2"), 0);
    fake_tdc::complete(handle, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.count("MeasurementFinished 1") == 2; }, 20000));
    // An unwanted restart would come a little after the end, so the event loop gets 50 ms before
    // the starts are counted again.
    QTest::qWait(50);
    EXPECT_EQ(log.events.count("MeasurementStarted"), 2);

    // Abort also interrupts the device.
    window->measurement_actions()[1]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.count("MeasurementStarted") == 3; }, 20000));
    window->measurement_actions()[3]->trigger();
    EXPECT_EQ(count_calls("zk_tdc_interrupt2"), 1);
    EXPECT_FALSE(window->autorun());
    // The device's report decides which event follows: 1 ends as "MeasurementFinished 1", while
    // the 2 given here after the abort arrives as "Idle" and sets the lamp to 2.
    fake_tdc::complete(handle, 2);
    ASSERT_TRUE(wait_for_event("Idle"));
    QTest::qWait(50);
    EXPECT_EQ(log.events.count("MeasurementStarted"), 3);
    EXPECT_EQ(state_of(*window), "Deinitialize|connected|on|create on|lamp 2||1/1");

    // Only the user's starts are announced; every start asks for 1000 ms.
    EXPECT_EQ(before_start.count(), 3);
    for (const auto& call : fake_tdc::calls()) {
        if (call.name == "zk_tdc_start_measure2") {
            EXPECT_EQ(call.args, (std::vector<int64_t>{handle, 1000}));
        }
    }
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join(" | ").toStdString();
}

TEST_F(MainWindowTest, SequenceWaitsForTheDeviceAndOneDrawOfEveryImageWindow) {
    const int handle = connect_device();
    PipeImage2dParamsPOD pod;
    pod.xsize = 4;
    pod.ysize = 3;
    window->so_new_img2d(pod);
    window->so_new_img2d(pod);
    ASSERT_EQ(image_windows().size(), 2u);
    // The maximum is one report for the device and one for each image window, here 1 + 2. A cycle
    // is complete when the counter has gone from there down to 0.
    EXPECT_EQ(window->counter().max(), 3);
    const auto starts = [] { return count_calls("zk_tdc_start_measure2"); };

    // Both windows draw; the device has not ended: no restart.
    window->try_to_start_n();
    // The two draws take the counter from 3 to 1; the 1 left is the device, which ends only when
    // the test calls complete().
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->counter().counter() == 1; }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(starts(), 1);
    // The device's end completes the cycle; the next one starts and both
    // windows draw again.
    fake_tdc::complete(handle, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts() == 2; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->counter().counter() == 1; }, 20000));

    // A window opened meanwhile must report too; the device's end alone is
    // not enough.
    window->so_new_img2d(pod);
    ASSERT_EQ(image_windows().size(), 3u);
    EXPECT_EQ(window->counter().max(), 4);
    fake_tdc::complete(handle, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->counter().counter() == 1; }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(starts(), 2);
    // Closing it gives its report.
    ImageWindow* late = image_windows().back();
    // The list need not be in the order of opening, so the window with the greatest title in
    // string order is taken as the one opened last.
    for (ImageWindow* image : image_windows())
        if (image->windowTitle() > late->windowTitle()) late = image;
    late->close();
    // Closing takes the missing report off the counter, which reaches 0 and starts the third
    // cycle. The maximum then falls back from 4 to 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts() == 3; }, 20000));
    EXPECT_EQ(window->counter().max(), 3);
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join(" | ").toStdString();
}

TEST_F(MainWindowTest, ImageWindowsOpenTheirPipeWithTitleAndFrameRangeOfTheRecord) {
    connect_device();
    struct Case {
        int datasource;
        uint64_t tsize;
        int pipe_type;
        uint64_t pipe_tsize;
        const char* title;
    };
    // A tsize of 0 turns into the largest 64-bit value, while other values such as 7 or 100000
    // pass unchanged. Sources 1 and 2 need the extended pipe, which can name a source; 0 and 5
    // both get the plain pipe and the plain title.
    const Case cases[] = {
        {0, 0, ZK_PIPE_DLD_IMAGE_XY, ~uint64_t(0), "Image "},
        {1, 7, ZK_PIPE_DLD_IMAGE_XY_EXT, 7, "Image (Blobs) "},
        {2, 0, ZK_PIPE_DLD_IMAGE_XY_EXT, ~uint64_t(0), "Image (Raw) "},
        {5, 100000, ZK_PIPE_DLD_IMAGE_XY, 100000, "Image "},
    };
    int windows = 0;
    for (const Case& c : cases) {
        PipeImage2dParamsPOD pod;
        pod.xsize = 8;
        pod.ysize = 2;
        pod.datasource = c.datasource;
        pod.tsize = c.tsize;
        window->so_new_img2d(pod);
        ++windows;
        ASSERT_EQ(image_windows().size(), size_t(windows)) << c.datasource;
        int pipe_type = 0;
        const zk_pipe_dld_image_xy_params_t image = last_image_record(&pipe_type);
        EXPECT_EQ(pipe_type, c.pipe_type) << c.datasource;
        EXPECT_EQ(image.roi_size.t, c.pipe_tsize) << c.datasource;
        int titled = 0;
        for (ImageWindow* shown : image_windows()) {
            // "Image " is also the beginning of the other titles, so several windows may match in
            // one row. That is why the check asks for at least one.
            titled += shown->windowTitle().startsWith(c.title) && shown->isVisible();
        }
        EXPECT_GE(titled, 1) << c.title;
    }
    EXPECT_EQ(window->counter().max(), 1 + windows);

    // A refused pipe: the user is told, nothing is counted.
    fake_tdc::script("zk_pipe_open2", {-41});
    window->so_new_img2d(PipeImage2dParamsPOD());
    EXPECT_EQ(boxes.boxes, QStringList{"Error: Could not create image\ntext of -41"});
    EXPECT_EQ(image_windows().size(), size_t(windows));
    EXPECT_EQ(window->counter().max(), 1 + windows);
}

TEST_F(MainWindowTest, NextImageWindowTakesTheGeometryOfTheLastOneClosed) {
    connect_device();
    PipeImage2dParamsPOD pod;
    pod.xsize = 16;
    pod.ysize = 16;
    window->so_new_img2d(pod);
    ASSERT_EQ(image_windows().size(), 1u);
    ImageWindow* first = image_windows()[0];
    first->setGeometry(40, 50, 420, 330);
    // Read back instead of reusing the numbers set above, as the window system may have adjusted
    // them.
    const QRect closed_at = first->geometry();
    first->close();
    // close() alone is not enough: the second window is opened only when the first has been
    // deleted, so the single window checked below must be the new one.
    ASSERT_TRUE(QTest::qWaitFor([] { return image_windows().empty(); }, 20000));

    window->so_new_img2d(pod);
    ASSERT_EQ(image_windows().size(), 1u);
    EXPECT_EQ(image_windows()[0]->geometry(), closed_at);
}

TEST_F(MainWindowTest, ClosingWhileConnectedSavesTheSettingsAndDisconnects) {
    connect_device();
    window->setGeometry(30, 40, 700, 500);
    window->close();
    ASSERT_TRUE(wait_for_event("Disconnected"));
    // connect_device() emptied the log, so only the events caused by closing remain.
    EXPECT_EQ(log.events, (QStringList{"Deinitializing", "Disconnected"}));
    EXPECT_EQ(count_calls("zk_tdc_deinit2"), 1);

    QSettings store("Vorland Quistek GmbH", "tessel2vantorix");
    EXPECT_EQ(store.value("first_start").toString(), "false");
    // The window object outlives its closing, so its geometry can still be compared with the
    // stored numbers.
    const QRect geometry = window->geometry();
    EXPECT_EQ(store.value("geometry_x").toInt(), geometry.x());
    EXPECT_EQ(store.value("geometry_y").toInt(), geometry.y());
    EXPECT_EQ(store.value("geometry_width").toInt(), geometry.width());
    EXPECT_EQ(store.value("geometry_height").toInt(), geometry.height());
    // Only the presence of the image settings is checked, for both groups of keys, and not their
    // values.
    for (const char* prefix : {"image2d/", "image2up/"})
        for (const char* key : {"cxs", "cys", "bx", "bitsize", "datasource"})
            EXPECT_TRUE(store.contains(QString(prefix) + key)) << prefix << key;

    // The next start finds the window where it was.
    MainWidget next;
    EXPECT_EQ(next.geometry(), geometry);
}

TEST_F(MainWindowTest, ClosingWhileMeasuringLetsTheMeasurementRunAndThenDisconnects) {
    const int handle = connect_device();
    window->try_to_start_n();
    ASSERT_TRUE(wait_for_event("MeasurementStarted"));
    ASSERT_TRUE(tdc->is_measuring());
    window->close();
    // Checked directly after close(), before the event loop runs again: the sequence is already
    // off by then, so the running measurement is the last one.
    EXPECT_FALSE(window->autorun());
    ASSERT_TRUE(wait_for_event("Disconnected"));
    // Closing must not cut the measurement short, so there is no interrupt, and the device is
    // released exactly once.
    EXPECT_EQ(count_calls("zk_tdc_interrupt2"), 0);
    EXPECT_EQ(count_calls("zk_tdc_deinit2"), 1);
    EXPECT_EQ(fake_tdc::open_devices(), 0);
    (void)handle;
}

} // namespace
