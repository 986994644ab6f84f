// Recording through the "Stream HDF5" panel over the real library and a
// simulated camera device: three measurements, each of one frame, read back
// with their frames and maps.

#include "hdf5/PanelHDF5CamStream.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"

#include "api/c_interface/SimulatedDevice.h"
#include "gui/main/MessageBoxCloser.h"
#include "gui/recording/RecordingReadBack.h"
#include "gui/support/EventLog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>

#include <memory>

namespace {

// The simulated device has no sensor region: its frames cover the whole grid.
constexpr int grid = 4096;

TEST(RecordingEndToEnd, ThreeMeasurementsRecordedThroughThePanelReadBackWithFramesAndMaps) {
    qRegisterMetaType<pHEvent>("pHEvent");
    QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
    SimulatedDeviceFiles files;
    // Start, frame start, ADC word, one word of four 8-bit pixels, line end,
    // frame end, time stamp, end.
    files.write("sim.txt", "FFFFFFFC\nFFFFFFF6\n00001234\n04030201\nFFFFFFF9\nFFFFFFF8\n0000BEEF\nFFFFFFF0\n");
    MessageBoxCloser boxes;
    EventLog log;
    AppMediator mediator;
    Tdc* tdc = mediator.tdc();
    QObject::connect(tdc, &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
    tdc->set_ini_file(QString::fromStdString(files.ini("", "SRM")));
    auto panel = std::make_unique<PanelHDF5CamStream>(&mediator);

    tdc->connection_requested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 20000))
        << log.events.join(" | ").toStdString();
    ASSERT_TRUE(tdc->device_handle());
    panel->enableBlobMode(tdc->blob_supported());
    panel->devConnected(*tdc->device_handle());

    const QString path = QString::fromStdString(files.path("three.h5"));
    panel->setFpath(path);
    panel->_output_file_changed();
    panel->comment_editor()->setPlainText("three on the simulator");
    ASSERT_TRUE(panel->active_box()->isEnabled());
    panel->active_box()->click();
    ASSERT_TRUE(panel->active_box()->isChecked());
    ASSERT_TRUE(panel->recorder().is_active());

    for (int n = 1; n <= 3; ++n) {
        log.events.clear();
        tdc->start_requested(100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("MeasurementFinished 1"); }, 20000))
            << n << ": " << log.events.join(" | ").toStdString();
    }
    // The panel counts them from its own queued events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->count_label().text() == "3"; }, 20000))
        << panel->count_label().text().toStdString();
    // The stop closes the pipes, which frees the frame the worker may still
    // be writing; so the stop waits until the third raw image (one byte per
    // pixel of the simulated device's whole grid) is in the file.
    const qint64 image_bytes = qint64(grid) * grid;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() >= 3 * image_bytes; }, 60000))
        << QFileInfo(path).size();
    panel->active_box()->click();
    EXPECT_FALSE(panel->recorder().is_active());
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join('\n').toStdString();

    log.events.clear();
    tdc->connection_requested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Disconnected"); }, 20000));
    panel->devDisconnected();

    const RecordingReadBack file(path);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.root_attribute("UserComment"), "three on the simulator");
    EXPECT_EQ(file.root_attribute("FormatVersion"), "1.1");
    const auto frames = file.frame_infos();
    ASSERT_EQ(frames.size(), 3u);
    for (uint32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(frames[n].idx, 0u) << n;
        EXPECT_EQ(frames[n].meas_idx, n) << n;
        EXPECT_EQ(frames[n].time_stamp, 0xBEEFu) << n;
        EXPECT_EQ(frames[n].adc, 0x9234u) << n; // the device sets the top bit
    }
    EXPECT_EQ(file.uint32s("mapMeasToFrameIndex"), (std::vector<uint32_t>{0, 1, 2}));
    const auto rois = file.rois();
    ASSERT_EQ(rois.size(), 3u);
    for (const auto& image_name : {"rawimg_000000000", "rawimg_000000001", "rawimg_000000002"}) {
        const auto image = file.image(image_name);
        ASSERT_EQ(image.dims.size(), 2u) << image_name;
        EXPECT_EQ(image.dims[0], rois[0].h) << image_name;
        EXPECT_EQ(image.dims[1], rois[0].w) << image_name;
        ASSERT_GE(image.pixels.size(), 4u) << image_name;
        EXPECT_EQ(std::vector<uint16_t>(image.pixels.begin(), image.pixels.begin() + 4),
                  (std::vector<uint16_t>{1, 2, 3, 4}))
            << image_name;
    }
    EXPECT_FALSE(file.has("rawimg_000000003"));
    for (const auto& roi : rois) {
        EXPECT_EQ(roi.w, uint32_t(grid));
        EXPECT_EQ(roi.h, uint32_t(grid));
    }
    if (tdc->blob_supported()) {
        EXPECT_EQ(file.uint64s("mapMeasToBlobIndex"), (std::vector<uint64_t>{0, 0, 0}));
    }
}

} // namespace
