// The main window's "Camera" tab: the camera image buttons open images of
// the device's hardware region, the panel follows connection and region
// events, and the tool bar's exposure reaches the device before a start.

#include "app/MainWidget.h"
#include "camera/PanelCamera.h"
#include "camera/PanelCameraConfig.h"
#include "camera/PanelCameraROI.h"
#include "image/ImageWindow.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"
#include "utilities/PanelExposureAndFrames.h"

#include "FakeCamera.h"
#include "FakeTdc.h"
#include "MessageBoxCloser.h"
#include "gui/support/EventLog.h"
#include "gui/support/MenuActions.h"
#include "gui/support/WorkingFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// What last_opened_image() found: pipe_type stays 0 when no image pipe was opened, and source
// stays -1 for a plain pipe, whose record carries no source.
struct OpenedImage {
    int pipe_type = 0;
    int source = -1; // of type 11
    zk_pipe_dld_image_xy_params_t image{};
};

// Goes through every call the fake has recorded since its last reset and lets each later image
// pipe overwrite the earlier one, so the newest remains. Pipes of other types are skipped and
// leave the result as it was.
OpenedImage last_opened_image() {
    OpenedImage opened;
    for (const auto& call : fake_tdc::calls()) {
        if (call.name != "zk_pipe_open2" || call.args.size() < 2) continue;
        if (call.args[1] == ZK_PIPE_DLD_IMAGE_XY) {
            std::memcpy(&opened.image, call.record.data(), sizeof opened.image);
            opened.source = -1;
        } else if (call.args[1] == ZK_PIPE_DLD_IMAGE_XY_EXT) {
            zk_pipe_dld_image_xy_ext_params_t ext{};
            std::memcpy(&ext, call.record.data(), sizeof ext);
            opened.image = ext.image;
            zk_pipe_image_source_t source{};
            // Copies no more than was recorded; if the recorded source is shorter than the struct,
            // the rest keeps the zeros of its initialization.
            std::memcpy(&source, call.source.data(), std::min(sizeof source, call.source.size()));
            opened.source = source.source;
        } else {
            continue;
        }
        opened.pipe_type = int(call.args[1]);
    }
    return opened;
}

// Deletes the windows instead of closing them, so they are gone on return without the event loop
// running. topLevelWidgets() returns a list of its own, which the deletions do not change.
void close_image_windows() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ImageWindow*>(widget)) delete window;
}

class CameraTabTest : public ::testing::Test {
protected:
    // The fake device is set up before the window exists, since a connection reads its properties,
    // region and settings. The region's bounds are inclusive: 100 to 499 is 400 pixels wide and 50
    // to 349 is 300 high, the sizes the tests expect.
    void SetUp() override {
        fake_tdc::reset();
        fake_tdc::reset_camera();
        fake_tdc::set_cam_properties(0, 1, 1, 0);
        fake_tdc::set_cam_features(0xFFF);
        fake_tdc::set_cam_roi(0, 100, 499, 50, 349);
        // Settings the panel shows as they are, so that its first edit is
        // the only change.
        zk_CmosSmootherParameters cmos{};
        cmos.shutter_mode = 1;
        cmos.single_slope_us = 1000;
        cmos.frame_count = 1;
        cmos.white_pixel_min = 200;
        cmos.smoother_shift = 1;
        cmos.smoother_pixel_mask[2][2] = 1;
        fake_tdc::set_cmos_readback(cmos);
        zk_BlobParameters blob{};
        blob.unbinning = 1;
        fake_tdc::set_blob_readback(blob);
        // Must come before the window is built, which loads its settings from this store.
        // Otherwise a value saved by another test, such as the gain of 77 below, would show up
        // here.
        QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
        window = std::make_unique<MainWidget>();
        tdc = window->mediator()->tdc();
        // The connection is queued, so the log grows only while the event loop runs, for example
        // inside QTest::qWaitFor().
        QObject::connect(tdc, &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
    }

    // The open devices are counted after the window is destroyed and before the fake is reset, so
    // the check sees what the window left behind.
    void TearDown() override {
        close_image_windows();
        window.reset();
        EXPECT_EQ(fake_tdc::open_devices(), 0);
        fake_tdc::reset();
        fake_tdc::reset_camera();
    }

    // Triggers the same action that would also disconnect, so it is for a disconnected window
    // only. The log is emptied at the end so that later waits see only events that came after the
    // connection.
    void connect_device() {
        window->initialize_action()->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 20000));
        log.events.clear();
    }

    PanelCamera* camera() const { return window->camera_panel(); }
    QPushButton* button(const char* name) const { return camera()->findChild<QPushButton*>(name); }

    EventLog log;
    std::unique_ptr<MainWidget> window;
    // Taken from the first window's mediator in SetUp() and not renewed when a test builds a
    // second window.
    Tdc* tdc = nullptr;
};

TEST_F(CameraTabTest, CameraButtonsOpenImagesOfTheHardwareRegion) {
    struct Case {
        const char* button;
        int upscaling_index;
        unsigned xbin, ybin;
        unsigned xoffset, yoffset;
        int source; // ZK_IMAGE_SOURCE_*: 0 events, 1 camera pixels
        QString title;
    };
    // The upscaling index stands for a factor: 0 is 1, 1 is 2 and 2 is 4. For blob images it
    // becomes the binning; for the upscaled image it moves the offset so that the region's middle
    // stays in view. In x the middle is 100 + 200 = 300, times 2 is 600, less 200 gives 400; with
    // factor 1 it stays at 100.
    const Case cases[] = {
        {"image", 1, 1, 1, 0, 0, 1, "Image (Raw)"},
        {"blob_image", 1, 2, 2, 0, 0, 0, "Image (Blobs)"},
        {"blob_image", 2, 4, 4, 0, 0, 0, "Image (Blobs)"},
        // (100 + 400/2) * 2 - 400/2 and (50 + 300/2) * 2 - 300/2
        {"upscaled_image", 1, 1, 1, 400, 250, 0, "Image (Blobs)"},
        {"upscaled_image", 0, 1, 1, 100, 50, 0, "Image (Blobs)"},
    };
    connect_device();
    // The connection reported the device's region to the panel.
    EXPECT_EQ(camera()->config_panel()->findChild<QLineEdit*>("read_x_size")->text(), "400");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " " << c.upscaling_index);
        camera()->config_panel()->findChild<QComboBox*>("upscaling")->setCurrentIndex(c.upscaling_index);
        button(c.button)->click();
        // Read straight after the click with no event loop in between, so the button has to open
        // its pipe before click() returns.
        const OpenedImage opened = last_opened_image();
        EXPECT_EQ(opened.pipe_type, ZK_PIPE_DLD_IMAGE_XY_EXT);
        EXPECT_EQ(opened.source, c.source);
        // The size is the device's region in every row; binning and upscaling do not change it.
        EXPECT_EQ(opened.image.roi_size.x, 400u);
        EXPECT_EQ(opened.image.roi_size.y, 300u);
        EXPECT_EQ(opened.image.binning.x, c.xbin);
        EXPECT_EQ(opened.image.binning.y, c.ybin);
        EXPECT_EQ(opened.image.roi_offset.x, c.xoffset);
        EXPECT_EQ(opened.image.roi_offset.y, c.yoffset);
        ImageWindow* shown = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<ImageWindow*>(widget)) shown = w;
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->windowTitle().startsWith(c.title)) << shown->windowTitle().toStdString();
        // Leaves no image window for the next row, whose search above would otherwise be able to
        // find this one.
        close_image_windows();
    }
}

// Hands the event straight to the window, with no device connected. The four values all differ, so
// a swapped pair would be noticed.
TEST_F(CameraTabTest, RegionChangeEventReachesTheCurrentFields) {
    window->cmd(std::make_shared<HEventCameraROIChanged>(8, 640, 16, 480));
    uint v[4] = {};
    camera()->config_panel()->get_camera_hw_roi(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<uint>(v, v + 4), (std::vector<uint>{8, 640, 16, 480}));
}

TEST_F(CameraTabTest, PanelFollowsTheConnection) {
    EXPECT_FALSE(button("apply")->isEnabled());
    connect_device();
    EXPECT_TRUE(button("apply")->isEnabled());
    EXPECT_TRUE(camera()->connected());
    EXPECT_TRUE(camera()->normal_params().valid);
    // The same request serves both directions: made while a device is connected, it disconnects.
    tdc->connection_requested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Disconnected"); }, 20000));
    EXPECT_FALSE(button("apply")->isEnabled());
    EXPECT_FALSE(camera()->connected());
}

TEST_F(CameraTabTest, MenuRestoresReachTheCameraPanel) {
    WorkingFolder folder;
    ASSERT_TRUE(folder.write("factory_normal.cfg", "dif_min_top=0 dif_min_bottom=0 analog_gain=19"));
    ASSERT_TRUE(folder.write("factory_blob.cfg", "dif_min_top=4\ndif_min_bottom=5\nanalog_gain=9\n"));
    connect_device();
    auto* gain = camera()->findChild<QSpinBox*>("analog_gain");
    ASSERT_NE(gain, nullptr);
    const struct {
        const char* entry;
        int gain;
        bool blob_mode;
    } restores[] = {
        {"Restore Factory CMOS parameters (blob mode)", 9, true},
        {"Restore Factory CMOS parameters (normal mode)", 19, false},
        // The record the device reported at connection.
        {"Restore CMOS parameters from ini file", 0, false},
    };
    // The gain is set to 50 first, a value that none of the restores gives, so the expected number
    // proves that the entry did its work. The third restore gives 0 because the record from
    // SetUp() sets no gain.
    for (const auto& restore : restores) {
        gain->setValue(50);
        QAction* action = menu_action(*window, restore.entry);
        ASSERT_NE(action, nullptr) << restore.entry;
        ASSERT_TRUE(action->isEnabled()) << restore.entry;
        action->trigger();
        EXPECT_EQ(gain->value(), restore.gain) << restore.entry;
        EXPECT_EQ(camera()->blob_mode(), restore.blob_mode) << restore.entry;
    }
}

TEST_F(CameraTabTest, ToolBarExposureIsAppliedBeforeTheStart) {
    connect_device();
    QSpinBox* exposure = window->findChild<PanelExposureAndFrames*>()->findChildren<QSpinBox*>().value(0);
    ASSERT_NE(exposure, nullptr);
    exposure->setValue(4321);
    EXPECT_EQ(camera()->config_panel()->findChild<QSpinBox*>("single_slope")->value(), 4321);
    // Taken after the edit, so that calls[mark] is the first call made by the start itself. The
    // exposure must come there, directly followed by the start of the measurement.
    const size_t mark = fake_tdc::calls().size();
    window->try_to_start();
    const auto calls = fake_tdc::calls();
    ASSERT_GT(calls.size(), mark + 1);
    EXPECT_EQ(calls[mark].name, "zk_tdc_cam_set_exposure");
    EXPECT_EQ(calls[mark].args[1], 4321);
    EXPECT_EQ(calls[mark + 1].name, "zk_tdc_start_measure2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("MeasurementStarted"); }, 20000));
    // Ends the measurement and waits for it, so that TearDown() does not destroy the window in the
    // middle of one.
    fake_tdc::complete(*tdc->device_handle(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tdc->is_measuring(); }, 20000));
}

// The value goes from the panel to the store and into a second window, which shows it before any
// device is connected. The first window is closed, disconnected and destroyed before the second is
// built.
TEST_F(CameraTabTest, CameraSettingsSurviveARestart) {
    connect_device();
    camera()->config_panel()->findChild<QSpinBox*>("analog_gain")->setValue(77);
    button("apply")->click();
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Disconnected"); }, 20000));
    window.reset();
    window = std::make_unique<MainWidget>();
    EXPECT_EQ(camera()->config_panel()->findChild<QSpinBox*>("analog_gain")->value(), 77);
    EXPECT_EQ(QSettings("Vorland Quistek GmbH", "tessel2vantorix").value("camcfg_normal/analog_gain").toUInt(), 77u);
}

} // namespace
