// The camera panel over the device controller and the fake library: what
// reaches the device when settings are applied, switched, given as text,
// restored, or taken over at a connection.

#include "camera/PanelCamera.h"
#include "camera/PanelCameraConfig.h"
#include "tdc/Tdc.h"

#include "FakeCamera.h"
#include "FakeTdc.h"
#include "gui/main/MessageBoxCloser.h"
#include "gui/support/EventLog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// The settings the device holds after the calls logged since `from`.
struct DeviceSettings {
    int full_applies = 0;     // zk_tdc_set_cmos_and_smoothers_params
    int exposure_applies = 0; // zk_tdc_cam_set_exposure
    int blob_names = 0;       // zk_tdc_set_blob
    // Holds the last full record with any later exposure call laid over it. If only exposure calls
    // are in the range, every field but exposure and frame count stays zero.
    zk_CmosSmootherParameters cmos{};
    zk_BlobParameters blob{};
    std::string blob_name;
};

// Replays the fake library's call log in order, so a later call overrides an earlier one as it
// would in the device. From 0 it gives the state after the whole test so far; from a mark it shows
// what was sent since then, and the counters cover that range only.
DeviceSettings device_settings(size_t from = 0) {
    DeviceSettings device;
    const auto calls = fake_tdc::calls();
    for (size_t i = from; i < calls.size(); ++i) {
        const auto& call = calls[i];
        if (call.name == "zk_tdc_set_cmos_and_smoothers_params") {
            ++device.full_applies;
            // The log keeps the structure as raw bytes, so it is copied back instead of cast. The
            // copy relies on the record being at least as long as the structure.
            std::memcpy(&device.cmos, call.record.data(), sizeof device.cmos);
        } else if (call.name == "zk_tdc_cam_set_exposure") {
            ++device.exposure_applies;
            // An exposure call replaces just these two fields and leaves the gains, offsets and
            // smoothers from the last full record in place.
            device.cmos.single_slope_us = int32_t(call.args[1]);
            device.cmos.frame_count = int32_t(call.args[2]);
        } else if (call.name == "zk_tdc_set_blob_parameters") {
            std::memcpy(&device.blob, call.record.data(), sizeof device.blob);
        } else if (call.name == "zk_tdc_set_blob") {
            ++device.blob_names;
            device.blob_name.assign(call.record.begin(), call.record.end());
        }
    }
    return device;
}

// Several values are picked to need correction: 3000000 us is above the one second that blob mode
// allows, and 0 frames has to become 1. The gain of 12 tells device values apart from those the
// tests enter.
zk_CmosSmootherParameters device_readback() {
    zk_CmosSmootherParameters cmos{};
    cmos.shutter_mode = 1;
    cmos.single_slope_us = 3000000;
    cmos.frame_count = 0;
    cmos.analog_gain = 12;
    cmos.digital_gain = 1.0;
    cmos.black_offset = 30;
    cmos.white_pixel_min = 200;
    cmos.smoother_shift = 1;
    cmos.smoother_pixel_mask[2][2] = 1;
    cmos.smoother_shift2 = 1;
    cmos.smoother_pixel_mask2[2][2] = 1;
    return cmos;
}

// Public: the table cases edit the panel through the fixture.
class CameraPanelTest : public ::testing::Test {
public:
    void SetUp() override {
        // The fake library keeps its state outside the fixture, so the log, scripted results and
        // camera data are cleared before each test sets its own.
        fake_tdc::reset();
        fake_tdc::reset_camera();
        // The second and third arguments decide whether the blob controls and the upscaled image
        // button show; both are on here. BlobControlsFollowTheDevice varies them.
        fake_tdc::set_cam_properties(0, 1, 1, 0);
        fake_tdc::set_cam_features(0x7FF);
        fake_tdc::set_cmos_readback(device_readback());
        zk_BlobParameters blob{};
        blob.unbinning = 2;
        // Thresholds 7 and 8 mark the device's blob record. Tests recognise blob mode by a top
        // threshold of 7 at the device, and normal mode by 0.
        blob.blob_dif_min_top = 7;
        blob.blob_dif_min_bottom = 8;
        fake_tdc::set_blob_readback(blob);
        tdc = std::make_unique<Tdc>();
        panel = std::make_unique<PanelCamera>(tdc.get());
        // The connection is queued, so events reach the log only while the event loop runs. Tests
        // must wait or process events before looking at the log.
        QObject::connect(tdc.get(), &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
    }

    void TearDown() override {
        // The panel holds a plain pointer to the controller, so it has to go first. Destroying the
        // controller must also close the device, which the check on open devices confirms, even
        // for tests that end while connected.
        panel.reset();
        tdc.reset();
        EXPECT_EQ(fake_tdc::open_devices(), 0);
        fake_tdc::reset();
        fake_tdc::reset_camera();
    }

    // The device controller connects; the panel is not told yet.
    void connect_device() {
        // The same request connects and disconnects, depending on the current state, so this
        // helper must start from a disconnected controller.
        tdc->connection_requested();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Connected"); }, 20000));
        // Clearing the log lets a later wait for "Connected" or an error see only events from
        // after this point.
        log.events.clear();
    }

    // As the main window does at HEventConnected; returns the log mark
    // before the panel's calls.
    size_t connect_panel() {
        connect_device();
        // The mark is taken after the controller's own connection calls, so what follows it comes
        // from the panel taking over the device.
        const size_t mark = fake_tdc::calls().size();
        panel->on_connected();
        panel->set_controls_enabled(true);
        return mark;
    }

    // Events that reached the log by now.
    QStringList events() {
        // Lets queued events be delivered first; without this the log could lack events that were
        // already sent.
        QCoreApplication::processEvents();
        return log.events;
    }

    template <class T>
    T* control(const char* name) {
        // Searches the configuration panel only, while button() searches the whole camera panel.
        return panel->config_panel()->findChild<T*>(name);
    }
    QPushButton* button(const char* name) { return panel->findChild<QPushButton*>(name); }

    // What the controls would give if they were applied now, which can differ from the stored
    // record of the mode until apply() is called.
    CameraParams shown() {
        CameraParams record;
        panel->config_panel()->read_params(record);
        return record;
    }

    // Goes through the real button. A click on a disabled button does nothing, so the controls
    // have to be enabled first, as connect_panel() does.
    void apply() { button("apply")->click(); }

    EventLog log;
    std::unique_ptr<Tdc> tdc;
    std::unique_ptr<PanelCamera> panel;
};

TEST_F(CameraPanelTest, ApplyCorrectsWhatTheDeviceCannotTake) {
    struct Case {
        const char* what;
        bool blob_mode;
        // The table's lambdas capture nothing and get the fixture as an argument, so its members
        // have to be public.
        std::function<void(CameraPanelTest&)> edit;
        std::function<void(const DeviceSettings&, const CameraParams&)> expect;
    };
    const Case cases[] = {
        {"exposure below 2 becomes 2", false,
         [](CameraPanelTest& t) {
             CameraParams r = t.shown();
             r.single_slope_us = 1;
             t.panel->config_panel()->show_params(r);
         },
         [](const DeviceSettings& d, const CameraParams& shown) {
             EXPECT_EQ(d.cmos.single_slope_us, 2);
             EXPECT_EQ(shown.single_slope_us, 2u);
         }},
        {"blob mode takes at most one second", true,
         [](CameraPanelTest& t) { t.control<QSpinBox>("single_slope")->setValue(2000000); },
         [](const DeviceSettings& d, const CameraParams& shown) {
             // The limit is applied both to what is sent and to what is shown: 2000000 us becomes
             // 1000000 us in both, so the user sees the value in use.
             EXPECT_EQ(d.cmos.single_slope_us, 1000000);
             EXPECT_EQ(shown.single_slope_us, 1000000u);
         }},
        {"normal mode keeps long exposures", false,
         [](CameraPanelTest& t) { t.control<QSpinBox>("single_slope")->setValue(2000000); },
         [](const DeviceSettings& d, const CameraParams& shown) {
             EXPECT_EQ(d.cmos.single_slope_us, 2000000);
             EXPECT_EQ(shown.single_slope_us, 2000000u);
         }},
        {"normal mode finds no blobs", false,
         [](CameraPanelTest& t) {
             t.control<QSpinBox>("dif_min_top")->setValue(5);
             t.control<QSpinBox>("dif_min_bottom")->setValue(7);
             t.control<QComboBox>("upscaling")->setCurrentIndex(3);
         },
         [](const DeviceSettings& d, const CameraParams& shown) {
             // Normal mode sends zero thresholds and unbinning 1 whatever was entered, and the
             // controls are reset to match.
             EXPECT_EQ(d.blob.blob_dif_min_top, 0);
             EXPECT_EQ(d.blob.blob_dif_min_bottom, 0);
             EXPECT_EQ(d.blob.unbinning, 1);
             EXPECT_EQ(shown.dif_min_top, 0u);
             EXPECT_EQ(shown.dif_min_bottom, 0u);
             EXPECT_EQ(shown.unbinning, 1u);
         }},
        {"blob mode keeps its thresholds", true,
         [](CameraPanelTest& t) {
             t.control<QSpinBox>("dif_min_top")->setValue(5);
             t.control<QSpinBox>("dif_min_bottom")->setValue(7);
         },
         [](const DeviceSettings& d, const CameraParams&) {
             EXPECT_EQ(d.blob.blob_dif_min_top, 5);
             EXPECT_EQ(d.blob.blob_dif_min_bottom, 7);
         }},
    };
    connect_panel();
    int gain = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changing the mode can send settings of its own, so the mark further down is taken only
        // after the mode and the edits are in place.
        panel->set_blob_mode(c.blob_mode);
        // Something new in every case, so that each Apply sends.
        control<QSpinBox>("analog_gain")->setValue(++gain);
        c.edit(*this);
        const size_t mark = fake_tdc::calls().size();
        apply();
        c.expect(device_settings(), shown());
        // One Apply makes one call, either the full record or the exposure alone. The sum accepts
        // both but catches a click that sends nothing or sends twice.
        EXPECT_EQ(device_settings(mark).full_applies + device_settings(mark).exposure_applies, 1);
        // The panel must be clean even where values were corrected. If the uncorrected values were
        // kept as applied, it would be dirty straight after an Apply.
        EXPECT_FALSE(panel->config_panel()->is_dirty());
    }
}

TEST_F(CameraPanelTest, ParameterTextChoosesTheModeByItsBlobThresholds) {
    struct Case {
        const char* what;
        bool start_blob;
        int start_top;
        QString text;
        bool blob, smoothing;
    };
    // The text is laid over the shown values first and the thresholds then decide: either one
    // above 0 gives blob mode, both at 0 give normal mode. A text that names no threshold thus
    // depends on the shown ones, as the last case with 4 shows.
    const Case cases[] = {
        {"a top threshold switches to blob mode", false, 0, "dif_min_top=3", true, true},
        {"a bottom threshold switches to blob mode", false, 0, "DIF_MIN_BOTTOM=2", true, true},
        {"no thresholds switch to normal mode", true, 0, "analog_gain=5", false, false},
        {"thresholds cleared switch to normal mode", true, 4, "dif_min_top=0;dif_min_bottom=0", false, false},
        {"shown thresholds keep blob mode", true, 4, "analog_gain=6", true, true},
    };
    connect_panel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel->set_blob_mode(c.start_blob);
        // Smoothing starts at the opposite of the expected state, so the check below passes only
        // if the text really switched it.
        panel->config_panel()->set_smoothing(!c.smoothing);
        control<QSpinBox>("dif_min_top")->setValue(c.start_top);
        control<QSpinBox>("dif_min_bottom")->setValue(0);
        panel->set_camera_params(c.text);
        EXPECT_EQ(panel->blob_mode(), c.blob);
        EXPECT_EQ(panel->config_panel()->is_smoothing(), c.smoothing);
        // The applied values must land in the record of the mode the text chose, not of the mode
        // that was on before.
        const CameraParams& mode_record = c.blob ? panel->blob_params() : panel->normal_params();
        EXPECT_TRUE(mode_record.same_as(shown()));
        EXPECT_FALSE(panel->config_panel()->is_dirty());
    }
    // Checks the last case at the device: gain 6 from the text, and threshold 4 taken from the
    // controls although the text does not name it.
    EXPECT_EQ(device_settings().cmos.analog_gain, 6);
    EXPECT_EQ(device_settings().blob.blob_dif_min_top, 4);
}

TEST_F(CameraPanelTest, TextBeforeConnectingIsAppliedOverTheModeRecordAtTheConnection) {
    panel->set_camera_params("analog_gain=7 frame_count=4");
    // Without a connection the text is kept as written and nothing is sent. The later text with
    // gain 8 replaces this one and is not added to it.
    EXPECT_EQ(panel->pending_params_text(), "analog_gain=7 frame_count=4");
    EXPECT_EQ(device_settings().full_applies, 0);

    connect_device();
    // Connected, but the panel has not taken over yet: still kept.
    panel->set_camera_params("analog_gain=8 frame_count=4");
    EXPECT_EQ(device_settings().full_applies, 0);

    const size_t mark = fake_tdc::calls().size();
    panel->on_connected();
    const DeviceSettings device = device_settings(mark);
    EXPECT_EQ(device.full_applies, 1); // the text over the record, not the record first
    EXPECT_EQ(device.cmos.analog_gain, 8);
    EXPECT_EQ(device.cmos.frame_count, 4);
    // The text names only gain and frame count, so exposure and black offset come from the record
    // taken from the device at this connection.
    EXPECT_EQ(device.cmos.single_slope_us, 3000000); // the rest from the device's read-back
    EXPECT_EQ(device.cmos.black_offset, 30);
    EXPECT_TRUE(panel->pending_params_text().isEmpty());
    EXPECT_TRUE(panel->connected());
}

TEST_F(CameraPanelTest, FirstConnectionTakesBothModeRecordsFromTheDevice) {
    const size_t mark = connect_panel();
    EXPECT_TRUE(panel->device_params().valid);
    EXPECT_EQ(panel->device_params().single_slope_us, 3000000u);

    // The normal record is the device's with corrections: 0 frames becomes 1, and the thresholds 7
    // and 8 and unbinning 2 become 0, 0 and 1. The exposure of 3000000 us stays, as this mode has
    // no one-second limit.
    const CameraParams& normal = panel->normal_params();
    ASSERT_TRUE(normal.valid);
    EXPECT_EQ(normal.single_slope_us, 3000000u);
    EXPECT_EQ(normal.frame_count, 1u);
    EXPECT_EQ(normal.analog_gain, 12u);
    EXPECT_EQ(normal.dif_min_top, 0u);
    EXPECT_EQ(normal.dif_min_bottom, 0u);
    EXPECT_EQ(normal.unbinning, 1u);

    // The blob record comes from the same read-back but keeps thresholds 7 and 8, and its exposure
    // is cut from 3000000 to 1000000 us.
    const CameraParams& blob = panel->blob_params();
    ASSERT_TRUE(blob.valid);
    EXPECT_EQ(blob.single_slope_us, 1000000u);
    EXPECT_EQ(blob.frame_count, 1u);
    EXPECT_EQ(blob.dif_min_top, 7u);
    EXPECT_EQ(blob.dif_min_bottom, 8u);
    EXPECT_EQ(blob.blob_algo_name, "trel30");

    // Normal mode is shown and sent, with the blob plug-in named once.
    EXPECT_FALSE(panel->blob_mode());
    const DeviceSettings device = device_settings(mark);
    // Both records are filled at this connection, but only the one for the shown mode is sent, in
    // a single full call.
    EXPECT_EQ(device.full_applies, 1);
    EXPECT_EQ(device.cmos.single_slope_us, 3000000);
    EXPECT_EQ(device.blob_name, "trel30");
    EXPECT_EQ(shown().single_slope_us, 3000000u);
    EXPECT_EQ(shown().analog_gain, 12u);
    EXPECT_FALSE(panel->config_panel()->is_dirty());
    EXPECT_EQ(panel->config_panel()->features(), 0x7FF);
}

TEST_F(CameraPanelTest, StoredRecordsAreKeptAtTheConnection) {
    // The folder is declared before the store, so it is destroyed after it. QSettings writes
    // pending changes in its destructor and needs the folder to exist then.
    QTemporaryDir dir;
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    connect_panel();
    control<QSpinBox>("analog_gain")->setValue(99);
    apply();
    panel->save(store, QString());
    EXPECT_EQ(store.value("camcfg_normal/analog_gain").toUInt(), 99u);
    EXPECT_FALSE(store.value("blob_mode").toBool());
    EXPECT_FALSE(store.value("smoothing_enabled").toBool());
    // The first panel and controller are torn down completely, so the value found later can come
    // only from the store.
    panel.reset();
    tdc.reset();

    tdc = std::make_unique<Tdc>();
    QObject::connect(tdc.get(), &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
    panel = std::make_unique<PanelCamera>(tdc.get());
    // Loading has to come before connecting. A mode that already has a record keeps it, and only
    // one without a record takes the device's.
    panel->load(store, QString());
    EXPECT_EQ(control<QSpinBox>("analog_gain")->value(), 99);
    const size_t mark = connect_panel();
    // The device still reports a gain of 12, so 99 shows that the stored record was sent and not
    // overwritten by the read-back.
    EXPECT_EQ(device_settings(mark).cmos.analog_gain, 99);
    EXPECT_EQ(panel->normal_params().analog_gain, 99u);
}

TEST_F(CameraPanelTest, FailedReadBackStillSendsTheResetRecordAndTheRefusalIsReported) {
    // Both the read and the following write fail. The panel then has no valid record for either
    // mode but still makes one full call, with an exposure of 0.
    fake_tdc::script("zk_tdc_get_cmos_and_smoothers_params", {-7});
    fake_tdc::script("zk_tdc_set_cmos_and_smoothers_params", {-7});
    const size_t mark = connect_panel();
    EXPECT_FALSE(panel->device_params().valid);
    EXPECT_FALSE(panel->normal_params().valid);
    EXPECT_FALSE(panel->blob_params().valid);
    const DeviceSettings device = device_settings(mark);
    EXPECT_EQ(device.full_applies, 1);
    EXPECT_EQ(device.cmos.single_slope_us, 0);
    // The refusal arrives as a queued event, so the test waits for it and then checks that it is
    // the only one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !log.events.isEmpty(); }, 20000));
    ASSERT_EQ(log.events.size(), 1);
    EXPECT_TRUE(log.events[0].startsWith("Error Device: Cannot apply settings\n")) << log.events[0].toStdString();
}

TEST_F(CameraPanelTest, BlobControlsFollowTheDevice) {
    struct Case {
        int blob, srm;
        bool stored_blob_mode;
    };
    // The first case matters most: blob mode is stored, but the device has no blob support, so the
    // panel must come up in normal mode with the blob controls hidden.
    const Case cases[] = {{0, 0, true}, {0, 0, false}, {1, 0, true}, {1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blob << c.srm << c.stored_blob_mode);
        fake_tdc::set_cam_properties(0, c.blob, c.srm, 0);
        QTemporaryDir dir;
        QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
        store.setValue("blob_mode", c.stored_blob_mode);
        // A new panel per case keeps the records of the last one from being reused, while the
        // controller stays the same for all cases.
        panel = std::make_unique<PanelCamera>(tdc.get());
        panel->load(store, QString());
        connect_panel();
        EXPECT_EQ(button("blob_mode")->isVisibleTo(panel.get()), c.blob == 1);
        EXPECT_EQ(button("blob_image")->isVisibleTo(panel.get()), c.blob == 1);
        EXPECT_EQ(button("upscaled_image")->isVisibleTo(panel.get()), c.srm == 1);
        EXPECT_EQ(control<QSpinBox>("dif_min_top")->isVisibleTo(panel.get()), c.blob == 1);
        EXPECT_EQ(panel->blob_mode(), c.blob == 1 && c.stored_blob_mode);
        // The record sent is the shown mode's.
        EXPECT_EQ(device_settings().blob.blob_dif_min_top, panel->blob_mode() ? 7 : 0);
        tdc->connection_requested();
        // The next case connects again through the same request, which must find the device fully
        // disconnected or it would not start a new connection.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Disconnected"); }, 20000));
        panel->set_controls_enabled(false);
        panel->on_disconnect();
        log.events.clear();
    }
}

TEST_F(CameraPanelTest, ReturningToBlobModeShowsTheValuesLeftBehind) {
    connect_panel();
    panel->set_blob_mode(true);
    // The edit stays in the controls and is not sent. Leaving the mode must save it in the blob
    // record, or the return further down would show the device's 12 again.
    control<QSpinBox>("analog_gain")->setValue(33); // never applied
    EXPECT_TRUE(panel->config_panel()->is_dirty());
    button("blob_mode")->click();
    EXPECT_FALSE(panel->blob_mode());
    EXPECT_FALSE(panel->config_panel()->is_smoothing());
    // Normal mode shows its own record with the device's gain of 12, so the unapplied 33 has not
    // leaked into it.
    EXPECT_EQ(control<QSpinBox>("analog_gain")->value(), 12);
    button("blob_mode")->click();
    EXPECT_TRUE(panel->blob_mode());
    EXPECT_TRUE(panel->config_panel()->is_smoothing());
    EXPECT_EQ(control<QSpinBox>("analog_gain")->value(), 33);
    // Returning to blob mode also sends its record, so the edit that was never applied by button
    // reaches the device here.
    EXPECT_EQ(device_settings().cmos.analog_gain, 33);
}

TEST_F(CameraPanelTest, ScriptBlobModeSwitchesTheImageButtons) {
    connect_panel();
    // Going to blob mode twice shows that its record survives a stay in normal mode: the threshold
    // is 7 again and not the 0 that normal mode sends.
    for (bool blob : {true, false, true}) {
        panel->set_blob_mode(blob);
        EXPECT_EQ(panel->blob_mode(), blob);
        EXPECT_EQ(button("blob_image")->isEnabled(), blob);
        EXPECT_EQ(button("upscaled_image")->isEnabled(), blob);
        EXPECT_EQ(device_settings().blob.blob_dif_min_top, blob ? 7 : 0);
    }
}

TEST_F(CameraPanelTest, BrokenTextShowsTheParsersMessageAndAppliesNothing) {
    struct Case {
        QString text;
        QString box;
    };
    const Case cases[] = {
        {"analog_gain=-1", "Error setting camera parameters: malformed value for analog_gain"},
        {"analog_gain 5", "Error setting camera parameters: general syntax error in line 1, pos 13"},
        {"frame_count=2\n=", "Error setting camera parameters: general syntax error in line 2, pos 1"},
        {"frame_count=3 shutter_mode=SOMETIMES", "Error setting camera parameters: malformed value for shutter_mode"},
    };
    connect_panel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const CameraParams before = shown();
        const size_t mark = fake_tdc::calls().size();
        // The closer must exist before the text is set, since the message box opens inside that
        // call. One per case keeps each list to its own box.
        MessageBoxCloser closer;
        panel->set_camera_params(c.text);
        EXPECT_EQ(closer.boxes, QStringList{c.box});
        // The log must not grow at all, so not even a read of the device may follow a broken text.
        // This also covers the last case, where a good frame_count comes before the bad value.
        EXPECT_EQ(fake_tdc::calls().size(), mark);
        EXPECT_TRUE(shown().same_as(before));
        EXPECT_TRUE(panel->pending_params_text().isEmpty());
    }
}

TEST_F(CameraPanelTest, BrokenPendingTextIsDroppedAtTheConnection) {
    panel->set_camera_params("analog_gain=x");
    // The text is only stored while disconnected and parsed at the connection, so the box opens
    // inside connect_panel() and the closer is in time here.
    MessageBoxCloser closer;
    const size_t mark = connect_panel();
    EXPECT_EQ(closer.boxes, QStringList{"Error setting camera parameters: malformed value for analog_gain"});
    // A broken pending text stops the sending altogether, including the mode record, but the panel
    // still counts as connected.
    EXPECT_EQ(device_settings(mark).full_applies, 0);
    EXPECT_TRUE(panel->pending_params_text().isEmpty());
    EXPECT_TRUE(panel->connected());
}

class WorkingFolder {
public:
    // The factory files are looked up in the current folder, so the test moves into an empty one.
    // The current folder belongs to the whole process; the destructor restores it before the
    // temporary folder is removed.
    WorkingFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~WorkingFolder() { QDir::setCurrent(previous_); }
    void write(const QString& name, const QByteArray& text) {
        QFile file(dir_.filePath(name));
        // Opening with WriteOnly empties an existing file, so a second write under the same name
        // replaces the text.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

TEST_F(CameraPanelTest, FactoryFilesAreParameterTexts) {
    WorkingFolder folder;
    connect_panel();
    MessageBoxCloser closer;

    size_t mark = fake_tdc::calls().size();
    panel->slot_restore_cmos_factory_blobmode(); // no file: nothing
    panel->slot_restore_cmos_factory_normalmode();
    EXPECT_EQ(fake_tdc::calls().size(), mark);

    // Mixes both kinds of line ending. The thresholds 4 and 5 are what switches the panel to blob
    // mode, by the same rule as for a script's text.
    folder.write("factory_blob.cfg", "dif_min_top=4\ndif_min_bottom=5\r\nanalog_gain=9\n");
    panel->slot_restore_cmos_factory_blobmode();
    EXPECT_TRUE(panel->blob_mode());
    EXPECT_EQ(device_settings().cmos.analog_gain, 9);
    EXPECT_EQ(device_settings().blob.blob_dif_min_top, 4);

    folder.write("factory_normal.cfg", "dif_min_top=0 dif_min_bottom=0 analog_gain=19");
    panel->slot_restore_cmos_factory_normalmode();
    EXPECT_FALSE(panel->blob_mode());
    EXPECT_EQ(device_settings().cmos.analog_gain, 19);

    folder.write("factory_normal.cfg", "analog_gain=;");
    mark = fake_tdc::calls().size();
    panel->slot_restore_cmos_factory_normalmode();
    // The closer has been there since before the first restore, so a single box also shows that
    // the missing files and the two good ones raised none.
    EXPECT_EQ(closer.boxes, QStringList{"Error setting camera parameters: general syntax error in line 1, pos 13"});
    EXPECT_EQ(fake_tdc::calls().size(), mark);
}

TEST_F(CameraPanelTest, RestoreFromIniAdoptsTheDevicesRecord) {
    connect_panel();
    // The applied 50 makes the normal record differ from the device's read-back of 12, so the
    // restore has something to undo.
    control<QSpinBox>("analog_gain")->setValue(50);
    apply();
    panel->slot_restore_cmos_ini();
    EXPECT_EQ(control<QSpinBox>("analog_gain")->value(), 12);
    EXPECT_EQ(device_settings().cmos.analog_gain, 12);
    // The device's thresholds choose blob mode.
    EXPECT_TRUE(panel->blob_mode());
}

TEST_F(CameraPanelTest, ToolBarExposureReachesTheDeviceBeforeTheNextStartAlone) {
    // With smoothing on the panel reads the device's smoothers back as sent.
    panel->config_panel()->set_smoothing(true);
    connect_panel();
    panel->slot_update_exposure_and_frames(4000, 0);
    EXPECT_TRUE(panel->config_panel()->is_dirty());
    // 75 and 50 are the bold and normal weights of QFont's scale in Qt 5. Together with the
    // colours they mark settings not yet sent.
    EXPECT_EQ(button("apply")->font().weight(), 75);
    EXPECT_EQ(button("apply")->styleSheet(), "QPushButton {background-color: #FFB0A0; color: #800000;}");

    const size_t mark = fake_tdc::calls().size();
    panel->slot_before_start_meas();
    const DeviceSettings device = device_settings(mark);
    // Only the exposure differs from what was applied, so the short call is enough. With smoothing
    // off the panel would read zero shifts, which differ from the device's shift of 1.
    EXPECT_EQ(device.full_applies, 0);
    EXPECT_EQ(device.exposure_applies, 1);
    EXPECT_EQ(device.cmos.single_slope_us, 4000);
    EXPECT_EQ(button("apply")->font().weight(), 50);
    EXPECT_TRUE(button("apply")->styleSheet().isEmpty());

    // Nothing edited: nothing sent.
    panel->slot_before_start_meas();
    // The count starts at the same mark as before, so 1 means that the second start added no call.
    EXPECT_EQ(device_settings(mark).exposure_applies, 1);
}

TEST_F(CameraPanelTest, HardwareRegionRequestsReachTheDevice) {
    // 0xFFF adds the region bit 0x800 to the usual word. It is set before connecting, as the panel
    // takes over the features at that time.
    fake_tdc::set_cam_features(0xFFF);
    connect_panel();
    QSignalSpy relayed(panel.get(), &PanelCamera::set_hardware_roi);
    panel->config_panel()->findChild<QSpinBox*>("set_x_min")->setValue(8);
    panel->config_panel()->findChild<QSpinBox*>("set_x_size")->setValue(640);
    panel->config_panel()->findChild<QSpinBox*>("set_y_min")->setValue(16);
    panel->config_panel()->findChild<QSpinBox*>("set_y_size")->setValue(480);
    const size_t mark = fake_tdc::calls().size();
    panel->config_panel()->request_hardware_roi();
    ASSERT_EQ(relayed.count(), 1);
    EXPECT_EQ(relayed.at(0), (QList<QVariant>{8u, 640u, 16u, 480u}));
    const auto calls = fake_tdc::calls();
    ASSERT_GT(calls.size(), mark);
    EXPECT_EQ(calls[mark].name, "zk_tdc_cam_set_roi");
    // The panel works with start and size, while the library takes first and last pixel: 8 + 640 -
    // 1 = 647 and 16 + 480 - 1 = 495.
    EXPECT_EQ(calls[mark].args, (std::vector<int64_t>{0, 8, 647, 16, 495}));
}

TEST_F(CameraPanelTest, StoredStartupRegionIsRequestedAtEveryConnection) {
    QTemporaryDir dir;
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    store.setValue("panelcfg/hwroi/xmin", 8);
    store.setValue("panelcfg/hwroi/xsize", 64);
    store.setValue("panelcfg/hwroi/ymin", 0);
    store.setValue("panelcfg/hwroi/ysize", 32);
    store.setValue("panelcfg/hwroi/at_startup", true);
    panel->load(store, QString());
    // The second round shows that the request belongs to each connection and is not used up by the
    // first.
    for (int connection = 0; connection < 2; ++connection) {
        const size_t mark = connect_panel();
        int requests = 0;
        const auto calls = fake_tdc::calls();
        for (size_t i = mark; i < calls.size(); ++i)
            if (calls[i].name == "zk_tdc_cam_set_roi") {
                ++requests;
                // The first argument is left out of the comparison and only the region is checked:
                // 8 + 64 - 1 = 71 and 0 + 32 - 1 = 31.
                EXPECT_EQ(std::vector<int64_t>(calls[i].args.begin() + 1, calls[i].args.end()),
                          (std::vector<int64_t>{8, 71, 0, 31}));
            }
        EXPECT_EQ(requests, 1);
        tdc->connection_requested();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains("Disconnected"); }, 20000));
        // The panel learns of the disconnection only through this call, which the main window
        // would otherwise make. It prepares the panel for the next on_connected().
        panel->on_disconnect();
        log.events.clear();
    }
}

TEST_F(CameraPanelTest, ControlsAreDisabledUntilEnabled) {
    // No device is connected in this test: the controls follow set_controls_enabled() alone, which
    // the main window has to call.
    for (const char* name : {"apply", "blob_mode", "image", "blob_image", "upscaled_image"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
    EXPECT_FALSE(panel->config_panel()->isEnabled());
    panel->set_controls_enabled(true);
    for (const char* name : {"apply", "blob_mode", "image", "blob_image", "upscaled_image"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    EXPECT_TRUE(panel->config_panel()->isEnabled());
}

TEST_F(CameraPanelTest, ImageButtonsAskForTheirImages) {
    // The buttons start disabled and would ignore the clicks. No connection is needed, because the
    // panel only emits the requests and leaves creating the images to its listeners.
    panel->set_controls_enabled(true);
    QSignalSpy image(panel.get(), &PanelCamera::create_image);
    QSignalSpy blob(panel.get(), &PanelCamera::create_blob_image);
    QSignalSpy upscaled(panel.get(), &PanelCamera::create_upscaled_blob_image);
    button("image")->click();
    button("blob_image")->click();
    button("upscaled_image")->click();
    EXPECT_EQ(image.count(), 1);
    EXPECT_EQ(blob.count(), 1);
    EXPECT_EQ(upscaled.count(), 1);
}

} // namespace
