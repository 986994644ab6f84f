// The device controller and an image pipe thread over the real library and
// a simulated camera device.

#include "image/PipeImage2d.h"
#include "tdc/Tdc.h"

#include "api/c_interface/SimulatedDevice.h"
#include "gui/support/EventLog.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

namespace {

// Takes one simulated frame from connection to disconnection. The controller supplies the device
// handle, the pipe thread built on it delivers the image through a signal, and disconnecting makes
// that thread close. The pipe must exist before the measurement starts.
TEST(CameraEndToEnd, ImageOfCameraPixelsArrivesAndTheThreadEndsAtDisconnect) {
    qRegisterMetaType<pData>("pData");
    SimulatedDeviceFiles files;
    // Start, frame start, ADC word, one word of four 8-bit pixels, line end,
    // frame end, time stamp, end.
    files.write("sim.txt", "FFFFFFFC\nFFFFFFF6\n00001234\n04030201\nFFFFFFF9\nFFFFFFF8\n0000BEEF\nFFFFFFF0\n");
    EventLog log;
    Tdc tdc;
    // Queued events reach the log only while this thread runs its event loop, as qWaitFor does.
    QObject::connect(&tdc, &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
    tdc.set_ini_file(QString::fromStdString(files.ini("", "SRM")));

    tdc.connection_requested();
    ASSERT_TRUE(log.wait_for(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 20000))
        << log.events.join(" | ").toStdString();
    ASSERT_TRUE(tdc.device_handle());

    PipeImage2dParamsPOD pod;
    pod.xsize = 8;
    pod.ysize = 2;
    pod.datasource = 2; // camera pixels: pipe type 11
    pod.bitsize = 2;
    int error = 0;
    std::unique_ptr<PipeImage2d> thread(create_image_pipe(tdc.device_handle(), PipeImage2dParams(pod), &error));
    ASSERT_TRUE(thread) << error;
    // Both spies are attached before the start, so no signal is missed.
    QSignalSpy images(thread.get(), &PipeImage2d::new_image);
    QSignalSpy closed(thread.get(), &PipeImage2d::closed);

    log.events.clear();
    tdc.start_requested(100);
    ASSERT_TRUE(images.wait(20000));
    const pData image = images.at(0).at(0).value<pData>();
    const auto* pixels = static_cast<const uint32_t*>(image->data());
    // 8 x 2 gives 16 pixels; the word 04030201 fills the first four from its low byte up, as 1, 2,
    // 3, 4.
    EXPECT_EQ(std::vector<uint32_t>(pixels, pixels + 16),
              (std::vector<uint32_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("MeasurementFinished 1"); }, 20000))
        << log.events.join(" | ").toStdString();
    EXPECT_FALSE(tdc.is_measuring());

    // Emptied so the exact comparison below sees only the events of disconnecting.
    log.events.clear();
    tdc.connection_requested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Disconnected"); }, 20000));
    EXPECT_EQ(log.events, (QStringList{"Deinitializing", "Disconnected"}));
    // The signal may already have come during the wait above, and wait() only notices new ones, so
    // the count is checked first.
    ASSERT_TRUE(closed.count() == 1 || closed.wait(20000));
    EXPECT_TRUE(thread->wait(20000));
}

} // namespace
