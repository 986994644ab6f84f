// The main window built as the program builds it, on an X server, over the
// real library and the demo folder's simulated camera: the picture of one
// measurement reaches the screen, and closing while connected ends cleanly.

#include "app/MainWidget.h"
#include "app/ProgramFont.h"
#include "image/ImageWindow.h"
#include "image/LazyImageArea.h"
#include "image/PanelNewImage.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"

#include "XServer.h"
#include "gui/support/EventLog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

std::vector<ImageWindow*> image_windows() {
    std::vector<ImageWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ImageWindow*>(widget)) windows.push_back(window);
    return windows;
}

// The whole X screen, as xwd sees it.
QImage grab_screen() {
    QProcess grab;
    grab.start("sh", {"-c", "xwd -root -silent | xwdtopnm 2>/dev/null"});
    if (!grab.waitForFinished(30000)) return QImage();
    return QImage::fromData(grab.readAllStandardOutput(), "PPM");
}

// Brighter than the toolkit's grey background around the image.
bool bright(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) >= 248; }
bool dark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) <= 50; }

// The demo picture: 4 x 4 squares, bright where row + column is even, the
// top left one at the first bright pixel; empty (dark) to its right. Empty
// when seen, else what differs.
QString checkerboard_difference(const QImage& image) {
    int x0 = -1, y0 = -1;
    for (int y = 0; y < image.height() && x0 < 0; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (bright(image, x, y)) {
                x0 = x;
                y0 = y;
                break;
            }
    if (x0 < 0) return "nothing bright";
    int width = 0, height = 0;
    while (x0 + width < image.width() && bright(image, x0 + width, y0)) ++width;
    while (y0 + height < image.height() && bright(image, x0, y0 + height)) ++height;
    if (width < 8 || height < 8)
        return QString("a bright spot of %1 x %2 at %3,%4").arg(width).arg(height).arg(x0).arg(y0);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column <= 4; ++column) {
            const int x = x0 + column * width + width / 2;
            const int y = y0 + row * height + height / 2;
            if (x >= image.width() || y >= image.height())
                return QString("square %1,%2 outside the image area").arg(column).arg(row);
            const bool should_be_bright = column < 4 && (row + column) % 2 == 0;
            if (should_be_bright ? !bright(image, x, y) : !dark(image, x, y))
                return QString("square %1,%2 (grey %3 at %4,%5) should be %6")
                    .arg(column)
                    .arg(row)
                    .arg(qGray(image.pixel(x, y)))
                    .arg(x)
                    .arg(y)
                    .arg(should_be_bright ? "bright" : "dark");
        }
    }
    return QString();
}

TEST(MainWindowOnScreen, DemoCameraPictureReachesTheScreenAndCloseWhileConnectedEndsCleanly) {
    if (!x_server()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): no X server for this test";
    if (!have_program("xwd") || !have_program("xwdtopnm"))
        GTEST_SKIP() << "xwd or xwdtopnm is not installed (packages x11-apps, netpbm): no screen grab";
    // The program starts in the folder of its ini file.
    const QString previous_folder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(ZK_DEMO_DIR));
    set_program_font();
    auto window = std::make_unique<MainWidget>();
    window->show();
    Tdc* tdc = window->mediator()->tdc();
    EventLog log;
    QObject::connect(tdc, &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
    const auto saw = [&](const QString& event) {
        return QTest::qWaitFor([&] { return log.events.contains(event); }, 60000);
    };

    window->initialize_action()->trigger();
    ASSERT_TRUE(saw("Connected")) << log.events.join(" | ").toStdString();
    PanelNewImage* panel = window->new_image_panel();
    panel->findChild<QComboBox*>("data_source")->setCurrentText("Camera Image");
    panel->findChild<QPushButton*>("create")->click();
    ASSERT_EQ(image_windows().size(), 1u);
    ImageWindow* image = image_windows()[0];
    EXPECT_TRUE(image->windowTitle().startsWith("Image (Raw) ")) << image->windowTitle().toStdString();
    QSignalSpy drawn(image, &ImageWindow::after_draw_ready);

    window->measurement_actions()[0]->trigger();
    ASSERT_TRUE(saw("MeasurementFinished 1")) << log.events.join(" | ").toStdString();
    ASSERT_TRUE(drawn.count() >= 1 || drawn.wait(60000));

    // The painter draws lazily: the screen shows the picture a little later.
    LazyImageArea* area = image->image_area();
    QString difference = "no grab";
    (void)QTest::qWaitFor(
        [&] {
            const QImage screen = grab_screen();
            if (screen.isNull()) return false;
            const QRect shown(area->mapToGlobal(QPoint(0, 0)), area->size());
            difference = checkerboard_difference(screen.copy(shown.intersected(screen.rect())));
            return difference.isEmpty();
        },
        30000);
    EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();

    // Closing while connected: the device goes, the image window closes
    // with its pipe, the settings are written.
    log.events.clear();
    window->close();
    ASSERT_TRUE(saw("Disconnected")) << log.events.join(" | ").toStdString();
    EXPECT_EQ(log.events, (QStringList{"Deinitializing", "Disconnected"}));
    EXPECT_TRUE(QTest::qWaitFor([] { return image_windows().empty(); }, 60000));
    QSettings store("Vorland Quistek GmbH", "tessel2vantorix");
    EXPECT_EQ(store.value("first_start").toString(), "false");
    for (const char* key : {"geometry_x", "geometry_y", "geometry_width", "geometry_height"})
        EXPECT_TRUE(store.contains(key)) << key;
    EXPECT_EQ(store.value("image2d/datasource").toInt(), 1);
    window.reset();
    QDir::setCurrent(previous_folder);
}

} // namespace
