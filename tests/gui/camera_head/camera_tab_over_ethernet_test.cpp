// The "Camera" tab over the real library, the Ethernet transport module and
// an emulated board with an IMX426 camera-head model on loopback: with a
// fresh settings store the tab takes the device's settings at connection,
// and an applied exposure reaches the head's registers at the next start.

#include "app/MainWidget.h"
#include "camera/PanelCamera.h"
#include "camera/PanelCameraConfig.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"

#include "gui/main/MessageBoxCloser.h"
#include "gui/support/EventLog.h"
#include "modules/module45/emulator/BoardEmulator.h"
#include "support/CameraHeadModel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

namespace {

// Capability words of a camera board with an IMX426-class sensor, and the
// register that holds the board's identity (as in the module's own tests).
constexpr uint32_t kCapabilities0 = 0x8000;
constexpr uint32_t kCapabilities1 = 0x8454;
constexpr uint32_t kCapabilities2 = 0x4C0F;
constexpr uint32_t kIdentityRegister = 4;
// The exposure time register of the head.
constexpr uint32_t kHeadExposure = 7;

class CameraTabOverEthernet : public ::testing::Test {
protected:
    CameraTabOverEthernet() : detector_(board45::Ipv4{{127, 0, 0, 2}}, 1) {
        board45::Board& board = detector_.board(0);
        board.set_register(0, kCapabilities0);
        board.set_identity(kCapabilities1);
        board.set_register(2, kCapabilities2);
        auto head = head_;
        board.set_register_hook(board45::RegisterHook{
            [](uint32_t address) { return CameraHeadModel::owns(address) || address == kIdentityRegister; },
            [head](uint32_t address, uint32_t value) {
                return address == kIdentityRegister || head->fpga_write(address, value);
            },
            [head](uint32_t address, uint32_t& value) {
                if (address != kIdentityRegister) return head->fpga_read(address, value);
                value = board45::kIdentity;
                return true;
            }});
        // Each measurement: start sign, end sign.
        board.queue_words_on_start({0xFFFFFFFC, 0xFFFFFFF0});
        ini_ = dir_.filePath("cam45.ini").toStdString();
        std::ofstream(ini_) << "[TDC]\nConfVsn=1\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=45\n"
                               "sn=\"127.0.0.2/1:HOSTIP=127.0.0.1\"\n[CMOS]\nCmosType=IMX426\n";
    }

    void SetUp() override {
        QSettings("Vorland Quistek GmbH", "tessel2vantorix").clear();
        window_ = std::make_unique<MainWidget>();
        tdc_ = window_->mediator()->tdc();
        tdc_->set_ini_file(QString::fromStdString(ini_));
        QObject::connect(tdc_, &Tdc::cmd, &log_, &EventLog::cmd, Qt::QueuedConnection);
    }

    void TearDown() override {
        if (window_->is_connected()) {
            tdc_->connection_requested();
            EXPECT_TRUE(QTest::qWaitFor([&] { return log_.events.contains("Disconnected"); }, 20000));
        }
        window_.reset();
    }

    bool wait_for(const QString& event) {
        return QTest::qWaitFor([&] { return log_.events.contains(event); }, 20000);
    }

    PanelCamera* camera() const { return window_->camera_panel(); }
    template <class T>
    T* control(const char* name) const {
        return camera()->findChild<T*>(name);
    }

    board45::Detector detector_;
    std::shared_ptr<CameraHeadModel> head_ = std::make_shared<CameraHeadModel>();
    QTemporaryDir dir_;
    std::string ini_;
    EventLog log_;
    std::unique_ptr<MainWidget> window_;
    Tdc* tdc_ = nullptr;
};

TEST_F(CameraTabOverEthernet, ConnectingFillsTheTabAndAnAppliedExposureReachesTheHeadAtTheNextStart) {
    MessageBoxCloser boxes;
    window_->initialize_action()->trigger();
    ASSERT_TRUE(wait_for("Connected")) << log_.events.join(" | ").toStdString();
    QCoreApplication::processEvents();
    ASSERT_TRUE(tdc_->device_handle());
    const int handle = *tdc_->device_handle();

    // What the device reports, read here through the same interface.
    zk_CmosSmootherParameters device{};
    ASSERT_EQ(zk_tdc_get_cmos_and_smoothers_params(handle, &device), 0);
    int features = 0;
    ASSERT_EQ(zk_tdc_cam_get_supported_features(handle, &features), 0);

    const CameraParams& read_back = camera()->device_params();
    ASSERT_TRUE(read_back.valid) << read_back.error_text;
    EXPECT_EQ(read_back.shutter_mode, device.shutter_mode);
    EXPECT_EQ(read_back.single_slope_us, uint32_t(device.single_slope_us));
    EXPECT_EQ(read_back.analog_gain, uint32_t(device.analog_gain));
    EXPECT_EQ(read_back.black_offset, uint32_t(device.black_offset));
    EXPECT_TRUE(camera()->normal_params().valid);
    EXPECT_FALSE(camera()->blob_mode());
    EXPECT_EQ(camera()->config_panel()->features(), features);
    EXPECT_EQ(control<QSpinBox>("single_slope")->value(), std::max(device.single_slope_us, 2));
    EXPECT_EQ(control<QSpinBox>("analog_gain")->value(), device.analog_gain);
    EXPECT_EQ(control<QSpinBox>("analog_gain")->isVisibleTo(camera()), (features & 0x10) != 0);
    EXPECT_EQ(control<QComboBox>("shutter_mode")->isVisibleTo(camera()), (features & 0x1) != 0);
    // The region the device uses, as the connection reported it.
    EXPECT_EQ(control<QLineEdit>("read_x_size")->text(), "800");
    EXPECT_EQ(control<QLineEdit>("read_y_size")->text(), "600");
    EXPECT_TRUE(control<QPushButton>("apply")->isEnabled());

    const uint32_t exposure = uint32_t(std::max(device.single_slope_us, 2)) + 1500;
    control<QSpinBox>("single_slope")->setValue(int(exposure));
    control<QPushButton>("apply")->click();
    // The sensor is programmed when a measurement starts.
    EXPECT_NE(head_->head(kHeadExposure), exposure);

    log_.events.clear();
    window_->try_to_start();
    ASSERT_TRUE(wait_for("MeasurementStarted")) << log_.events.join(" | ").toStdString();
    EXPECT_EQ(head_->head(kHeadExposure), exposure);
    ASSERT_TRUE(wait_for("MeasurementFinished 1")) << log_.events.join(" | ").toStdString();
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join(" | ").toStdString();
}

} // namespace
