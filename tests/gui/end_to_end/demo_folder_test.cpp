// The demo folder the run script starts the program in, written by its
// script into a fresh folder, over the real library: the region the Camera
// tab is told, the blob plug-in the device reports, and camera settings that
// outlive the program.

#include "camera/PanelCamera.h"
#include "tdc/Tdc.h"

#include "gui/support/EventLog.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class DemoFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QProcess script;
        script.start("sh", {ZK_SOURCE_DIR "/scripts/make-demo-folder.sh", folder.path()});
        ASSERT_TRUE(script.waitForFinished(60000));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        QObject::connect(&tdc, &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
        tdc.set_ini_file(folder.filePath("tdc_gpx3.ini"));
    }

    void connect_device() {
        tdc.connection_requested();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 60000))
            << log.events.join(" | ").toStdString();
        ASSERT_TRUE(tdc.device_handle());
    }

    QTemporaryDir folder;
    EventLog log;
    Tdc tdc;
};

TEST_F(DemoFolder, CameraTabIsToldTheRegionTheFramesAreBuiltOver) {
    connect_device();
    // The simulated device has no sensor to state a region, so its frames
    // span 4096 x 4096 pixels from 0, 0; the Camera tab's image window must
    // be that size, not one pixel.
    EXPECT_TRUE(log.events.contains("CameraROIChanged 0 4096 0 4096")) << log.events.join(" | ").toStdString();
    EXPECT_FALSE(log.events.join(" ").contains("Error")) << log.events.join(" | ").toStdString();
}

TEST_F(DemoFolder, AppliedCameraSettingsAreStoredAndComeBackAtTheNextStart) {
    connect_device();
    const CameraParams reported = tdc.read_camera_params();
    ASSERT_TRUE(reported.valid) << reported.error_text;
    EXPECT_EQ(reported.blob_algo_name, "trel30");

    QTemporaryDir settings_folder;
    ASSERT_TRUE(settings_folder.isValid());
    const QString settings_file = settings_folder.filePath("settings.conf");
    {
        PanelCamera panel(&tdc);
        panel.on_connected();
        panel.set_camera_params("single_slope_us=1234 frame_count=3");
        ASSERT_EQ(panel.normal_params().single_slope_us, 1234u);
        QSettings store(settings_file, QSettings::IniFormat);
        panel.save(store, QString());
        store.sync();
    }
    QTest::qWait(100);
    EXPECT_FALSE(log.events.join(" ").contains("Error")) << log.events.join(" | ").toStdString();

    QSettings store(settings_file, QSettings::IniFormat);
    EXPECT_EQ(store.value("camcfg_normal/blob_algo_name").toString().toStdString(), "trel30");
    PanelCamera next(&tdc);
    next.load(store, QString());
    const CameraParams& loaded = next.normal_params();
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.single_slope_us, 1234u);
    EXPECT_EQ(loaded.frame_count, 3u);
    EXPECT_EQ(loaded.blob_algo_name, "trel30");
}

} // namespace
