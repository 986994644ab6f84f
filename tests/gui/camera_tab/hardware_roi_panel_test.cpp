// The hardware region panel: what its button asks for, what it shows of the
// device's region, and its stored state.

#include "camera/PanelCameraROI.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// Drives the hardware region panel through its child widgets and public calls, with no device.
// Values go in through the spin boxes, the check box, a settings store or update_read_roi, and
// come out through the set_hardware_roi signal, get_hw_roi or the widgets. Widgets are found by
// object name, so renaming one in the panel breaks these tests.
QSpinBox* box(const PanelCameraROI& panel, const char* name) { return panel.findChild<QSpinBox*>(name); }

TEST(HardwareRoiPanel, ButtonAsksForTheBoxesRegionInOrder) {
    PanelCameraROI panel;
    box(panel, "set_x_min")->setValue(8);
    box(panel, "set_x_size")->setValue(640);
    box(panel, "set_y_min")->setValue(16);
    box(panel, "set_y_size")->setValue(480);
    QSignalSpy spy(&panel, &PanelCameraROI::set_hardware_roi);
    panel.findChild<QPushButton*>()->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0), (QList<QVariant>{8u, 640u, 16u, 480u}));
}

TEST(HardwareRoiPanel, ReportsNothingBeforeTheDeviceDoesThenTheReportedRegion) {
    PanelCameraROI panel;
    // The nines differ from the expected zeros, so the check passes only if get_hw_roi writes all
    // four outputs.
    uint v[4] = {9, 9, 9, 9};
    panel.get_hw_roi(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<uint>(v, v + 4), (std::vector<uint>{0, 0, 0, 0}));

    panel.update_read_roi(10, 100, 20, 50);
    EXPECT_EQ(panel.findChild<QLineEdit*>("read_x_size")->text(), "100");
    panel.get_hw_roi(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::vector<uint>(v, v + 4), (std::vector<uint>{10, 100, 20, 50}));
}

TEST(HardwareRoiPanel, EmptyStoreGivesTheWholeSensorAndNoRequestAtStartup) {
    QTemporaryDir dir;
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    PanelCameraROI panel;
    // The box and the check mark are moved off their expected values first, so load has to
    // overwrite them: 64 must become 0.
    box(panel, "set_x_min")->setValue(64);
    panel.findChild<QCheckBox*>()->setChecked(true);
    panel.load(store, "panelcfg/hwroi/");
    EXPECT_EQ(box(panel, "set_x_min")->value(), 0);
    EXPECT_EQ(box(panel, "set_x_size")->value(), 1920);
    EXPECT_EQ(box(panel, "set_y_min")->value(), 0);
    EXPECT_EQ(box(panel, "set_y_size")->value(), 1440);
    EXPECT_FALSE(panel.at_startup());
}

TEST(HardwareRoiPanel, StoredRegionAndStartupBoxComeBack) {
    QTemporaryDir dir;
    QSettings store(dir.filePath("s.ini"), QSettings::IniFormat);
    {
        PanelCameraROI panel;
        box(panel, "set_x_min")->setValue(8);
        box(panel, "set_x_size")->setValue(640);
        box(panel, "set_y_min")->setValue(16);
        box(panel, "set_y_size")->setValue(480);
        panel.findChild<QCheckBox*>()->setChecked(true);
        panel.save(store, "p/");
    }
    // The prefix is joined to the key as it stands, so it must bring its own slash: "p/" and
    // "xsize" give "p/xsize".
    EXPECT_EQ(store.value("p/xsize").toInt(), 640);
    PanelCameraROI panel;
    panel.load(store, "p/");
    EXPECT_TRUE(panel.at_startup());
    // The spy starts after load, so the one signal counted comes from request().
    QSignalSpy spy(&panel, &PanelCameraROI::set_hardware_roi);
    panel.request();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0), (QList<QVariant>{8u, 640u, 16u, 480u}));
}

TEST(HardwareRoiPanel, ReadOnlyFieldsLookReadOnlyOnlyWhileEnabled) {
    PanelCameraROI panel;
    QLineEdit* field = panel.findChild<QLineEdit*>("read_x_min");
    // Taken before the first enabling, which replaces the style; disabling must bring back exactly
    // this text.
    const QString original = field->styleSheet();
    panel.set_controls_enabled(true);
    EXPECT_TRUE(panel.isEnabled());
    EXPECT_EQ(field->styleSheet(), "color: rgb(50,50,50); background-color: rgb(225,225,225)");
    panel.set_controls_enabled(false);
    EXPECT_FALSE(panel.isEnabled());
    EXPECT_EQ(field->styleSheet(), original);
}

} // namespace
