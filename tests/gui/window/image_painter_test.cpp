// The lazy image painter and its area: zoom to fit, wheel zoom, dragging,
// the pointer read-out, grey ranges, scroll bars and the back buffer.

#include "image/LazyImageArea.h"
#include "image/LazyImagePainter.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <vector>

namespace {

// Sends the event synchronously, so the tests can check its effect on the next line. The delta
// goes in as the angle, where 120 is one notch of a common wheel; the pixel delta stays empty.
void wheel(QWidget* widget, QPoint at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// A move is caused by no button, while a press is caused by the left one. The buttons argument is
// the state held during the event, which is what tells a drag from a plain pointer move.
void mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A painter of the given size inside a shown window, so that its resizes
// reach it at once.
struct Shown {
    // The host is 20 pixels larger than the painter both ways, so the painter fits inside it. The
    // painter is already a child when the host is shown, and so it becomes visible with it.
    Shown(int width, int height) : painter(std::make_unique<LazyImagePainter>(&host)) {
        host.resize(width + 20, height + 20);
        painter->resize(width, height);
        host.show();
    }
    QWidget host;
    // Members are destroyed in reverse order, so the painter goes first and takes itself off the
    // host's list of children. Declared the other way round, the host would delete the painter and
    // the unique_ptr would delete it again.
    std::unique_ptr<LazyImagePainter> painter; // deleted before its host
};

// The smaller of the two width and height ratios gives the scale, and the view is the widget's
// size divided by it. For 100 x 50 in 300 x 300 that is min(3, 6) = 3, a view of 100 x 100 image
// pixels, and a top of (50 - 100) / 2 = -25. A negative corner therefore means an empty margin
// beside the image.
TEST(ImagePainter, FirstImageZoomsToFitAndCentres) {
    const struct {
        QSize image, widget;
        double scale;
        QRectF view;
        QSize virtual_size;
    } table[] = {
        {{100, 50}, {300, 300}, 3, {0, -25, 100, 100}, {300, 300}},
        {{1000, 1000}, {990, 990}, 1, {0, 0, 990, 990}, {1000, 1000}}, // 0.99 snaps to 1
        {{640, 480}, {300, 300}, 0.46875, {0, -80, 640, 640}, {300, 300}},
        {{200, 100}, {300, 300}, 1.5, {0, -50, 200, 200}, {300, 300}},
    };
    for (const auto& row : table) {
        // A fresh painter for each row, because zooming to fit happens for the first image and not
        // for later ones.
        Shown shown(row.widget.width(), row.widget.height());
        auto& painter = shown.painter;
        QSignalSpy scales(painter.get(), &LazyImagePainter::scale_changed);
        QSignalSpy virtual_sizes(painter.get(), &LazyImagePainter::virtual_size_changed);
        painter->set_image(make_image(2, row.image.width(), row.image.height()));
        EXPECT_DOUBLE_EQ(painter->scale_x(), row.scale) << row.image.width();
        EXPECT_DOUBLE_EQ(painter->scale_y(), row.scale) << row.image.width();
        EXPECT_EQ(painter->view_rect(), row.view) << row.image.width();
        ASSERT_FALSE(virtual_sizes.isEmpty());
        // The first report is the one compared; set_image may send more than one.
        EXPECT_EQ(virtual_sizes.first().at(0).toSize(), row.virtual_size);
        ASSERT_EQ(scales.count(), 1);
        EXPECT_DOUBLE_EQ(scales.at(0).at(0).toDouble(), row.scale);
        // Zoomed views interpolate; at 100% there is nothing to interpolate.
        EXPECT_EQ(painter->grey().interpolate, row.scale == 1 ? 0 : 1);
    }
}

// At zoom 2 the 300-pixel widget shows 150 image pixels, here from (400, 600). The second image
// has the same size, so any change of view or scale would come from fitting it again.
TEST(ImagePainter, LaterImagesKeepZoomAndView) {
    Shown shown(300, 300);
    auto& painter = shown.painter;
    painter->set_image(make_image(1, 1000, 1000));
    painter->set_zoom(2, 2, true);
    painter->move_image_to(400, 600);
    const QRectF view = painter->view_rect();
    QSignalSpy scales(painter.get(), &LazyImagePainter::scale_changed);
    painter->set_image(make_image(1, 1000, 1000));
    EXPECT_EQ(painter->scale_x(), 2.0);
    EXPECT_EQ(painter->view_rect(), view);
    EXPECT_EQ(scales.count(), 0);
}

TEST(ImagePainter, WheelZoomsBySteps) {
    const struct {
        double start;
        std::vector<int> deltas;
        std::vector<double> scales;
    } table[] = {
        {1, {120, 120, 120}, {1.2, 1.44, 1.728}},
        {1, {-120, 120}, {0.8333333333333334, 1}}, // back to exactly 1
        {18, {120}, {20}},
        {0.11, {-120}, {0.1}},
        {20, {120}, {20}},
    };
    // One notch multiplies or divides the scale by 1.2, and the result is held between 0.1 and 20:
    // 18 * 1.2 = 21.6 becomes 20, and 0.11 / 1.2 = 0.092 becomes 0.1.
    for (const auto& row : table) {
        Shown shown(300, 300);
        auto& painter = shown.painter;
        painter->set_image(make_image(2, 300, 300));
        painter->set_zoom(row.start, row.start, false);
        ASSERT_DOUBLE_EQ(painter->scale_x(), row.start);
        // Connected after the starting zoom, so that its signal is not counted.
        QSignalSpy scales(painter.get(), &LazyImagePainter::scale_changed);
        for (size_t i = 0; i < row.deltas.size(); ++i) {
            wheel(painter.get(), QPoint(150, 150), row.deltas[i]);
            EXPECT_DOUBLE_EQ(painter->scale_x(), row.scales[i]) << row.start << " step " << i;
            EXPECT_DOUBLE_EQ(painter->scale_y(), row.scales[i]) << row.start << " step " << i;
        }
        // One signal per notch, even in the last row, where the scale is 20 before and after.
        EXPECT_EQ(scales.count(), int(row.deltas.size()));
    }
}

TEST(ImagePainter, ShiftWheelZoomsOnlyVertically) {
    LazyImageArea area;
    area.resize(300, 300);
    area.show();
    area.set_image(make_image(2, 100, 100));
    LazyImagePainter* painter = area.painter();
    // The fitted scale depends on the room the area leaves its painter, so it is read here instead
    // of being written as a number.
    const double x = painter->scale_x();
    QSignalSpy area_scales(&area, &LazyImageArea::scale_changed);
    wheel(painter, QPoint(100, 100), 120, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(painter->scale_x(), x);
    EXPECT_DOUBLE_EQ(painter->scale_y(), x * 1.2);
    // The area passes on the x scale only, which did not change.
    ASSERT_EQ(area_scales.count(), 1);
    EXPECT_DOUBLE_EQ(area_scales.at(0).at(0).toDouble(), x);
}

// With the view at (350, 350) and scale 1, the pointer at (100, 60) is over image point (450,
// 410). One notch shrinks the view from 300 to 250 pixels, so its corner has to move to about
// (366.67, 360) for that point to stay in place.
TEST(ImagePainter, WheelKeepsTheImagePointUnderThePointer) {
    Shown shown(300, 300);
    auto& painter = shown.painter;
    painter->set_image(make_image(0, 1000, 1000));
    painter->set_zoom(1, 1, false);
    painter->move_image_to(350, 350);
    const QPoint at(100, 60);
    // The pointer's share of the widget, applied to the view, gives the image point. It reads
    // view_rect() anew at each call, so the same lambda serves before and after the zoom.
    auto image_point = [&] {
        const QRectF v = painter->view_rect();
        return QPointF(v.left() + v.width() * at.x() / 300, v.top() + v.height() * at.y() / 300);
    };
    const QPointF before = image_point();
    wheel(painter.get(), at, 120);
    const QPointF after = image_point();
    EXPECT_NEAR(after.x(), before.x(), 1e-9);
    EXPECT_NEAR(after.y(), before.y(), 1e-9);
}

TEST(ImagePainter, SetZoomClampsAndSnaps) {
    const struct {
        double requested, scale;
    } table[] = {{25, 20}, {0.05, 0.1}, {0.95, 1}, {1.05, 1}, {2, 2}, {0.5, 0.5}};
    for (const auto& row : table) {
        Shown shown(300, 300);
        auto& painter = shown.painter;
        painter->set_image(make_image(2, 1000, 1000));
        painter->set_zoom(row.requested, row.requested, true);
        EXPECT_DOUBLE_EQ(painter->scale_x(), row.scale) << row.requested;
        EXPECT_DOUBLE_EQ(painter->scale_y(), row.scale) << row.requested;
    }
}

TEST(ImagePainter, GreyRangeSlots) {
    struct Row {
        const char* what;
        std::function<void(LazyImagePainter&)> act;
        double lo, hi;
        bool auto_contrast;
    };
    // Each row starts from a new painter, whose automatic contrast is on and whose upper limit is
    // 1. The limits end up at least 1 apart when they would cross: (100, 50) keeps the upper one
    // and lowers the other to 49, while a minimum of 5 lifts the maximum to 6. The range (0, 0)
    // turns automatic contrast back on and leaves the earlier maximum of 30 standing.
    const Row table[] = {
        {"range (100, 50)", [](LazyImagePainter& p) { p.set_greylevel_range(100.0, 50.0); }, 49, 50, false},
        {"max 0.5 after lo 10",
         [](LazyImagePainter& p) {
             p.set_greylevel_range(10.0, 20.0);
             p.set_greylevel_max(0.5);
         },
         0, 1, false},
        {"min 5", [](LazyImagePainter& p) { p.set_greylevel_min(5.0); }, 5, 6, false},
        {"min 0.5", [](LazyImagePainter& p) { p.set_greylevel_min(0.5); }, 0.5, 1, true},
        {"min as integer", [](LazyImagePainter& p) { p.set_greylevel_min(qulonglong(7)); }, 7, 8, false},
        {"max 30 then range (0, 0)",
         [](LazyImagePainter& p) {
             p.set_greylevel_max(30.0);
             p.set_greylevel_range(0.0, 0.0);
         },
         0, 30, true},
        {"range (10, 1000)", [](LazyImagePainter& p) { p.set_greylevel_range(10.0, 1000.0); }, 10, 1000, false},
    };
    for (const auto& row : table) {
        LazyImagePainter painter; // no image: automatic contrast does not overwrite the range
        row.act(painter);
        EXPECT_EQ(painter.grey().lo, row.lo) << row.what;
        EXPECT_EQ(painter.grey().hi, row.hi) << row.what;
        EXPECT_EQ(painter.auto_contrast(), row.auto_contrast) << row.what;
    }
}

// Grey runs from lo = 0 to hi = the image maximum, but hi is at least 1, which keeps an all-zero
// image from giving an empty range. The value 0.5 against hi = 1 is 127.5 of 255 and is painted as
// 128.
TEST(ImagePainter, AutomaticContrastFollowsTheImageMaximum) {
    const struct {
        int format;
        double value;
        double hi;
        unsigned grey; // of the painted pixels
    } table[] = {
        {2, 0, 1, 0},       // all zero: black
        {5, 0.5, 1, 128},   // a float maximum counts as 0, so hi = 1
        {1, 200, 200, 255}, // the maximum itself is white
    };
    for (const auto& row : table) {
        Shown shown(100, 100);
        auto& painter = shown.painter;
        QSignalSpy maxima(painter.get(), &LazyImagePainter::maximum_changed);
        // Every pixel has the same value, so the pixel read from the back buffer does not depend
        // on the zoom or on where the image lies.
        painter->set_image(make_image(row.format, 100, 100, [&](int, int) { return row.value; }));
        EXPECT_EQ(painter->grey().lo, 0.0);
        EXPECT_EQ(painter->grey().hi, row.hi) << row.format;
        const QRgb pixel = painter->back_buffer().pixel(50, 50);
        EXPECT_EQ(unsigned(qRed(pixel)), row.grey) << row.format;
        ASSERT_EQ(maxima.count(), 1);
    }
}

// In this 4 x 3 image the largest value is 3 + 10 * 2 = 23. The sum has 0 + 1 + 2 + 3 = 6 in each
// of three rows and 0 + 10 + 20 = 30 in each of four columns, 138 together.
TEST(ImagePainter, ReportsMaximumAndSumOncePerImage) {
    Shown shown(100, 100);
    auto& painter = shown.painter;
    QSignalSpy maxima(painter.get(), &LazyImagePainter::maximum_changed);
    QSignalSpy sums(painter.get(), &LazyImagePainter::sum_value_changed);
    painter->set_image(make_image(1, 4, 3, [](int x, int y) { return x + 10 * y; }));
    ASSERT_EQ(maxima.count(), 1);
    EXPECT_EQ(maxima.at(0).at(0).toULongLong(), 23u);
    ASSERT_EQ(sums.count(), 1);
    EXPECT_EQ(sums.at(0).at(0).toULongLong(), 3u * 6u + 4u * 30u);
    // Both calls concern the image already shown, so neither may report its maximum and sum again.
    painter->set_greylevel_range(1.0, 5.0);
    painter->set_zoom(2, 2, true);
    EXPECT_EQ(maxima.count(), 1);
    EXPECT_EQ(sums.count(), 1);
}

TEST(ImagePainter, EmptyImagesAreIgnored) {
    Shown shown(100, 100);
    auto& painter = shown.painter;
    const pData first = make_image(0, 10, 10);
    painter->set_image(first);
    // Connected after the first image, so a count of 0 speaks for the two empty ones alone.
    QSignalSpy maxima(painter.get(), &LazyImagePainter::maximum_changed);
    painter->set_image(pData());
    painter->set_view(DataView());
    EXPECT_EQ(maxima.count(), 0);
    EXPECT_EQ(painter->view().shared(), first);
}

TEST(ImagePainter, OddShapesPaintWithoutHarm) {
    // A histogram (one dimension) and an image without pixels.
    pData histogram = Data::create(400, 2);
    // 400 bytes hold 100 pixels of format 2, at four bytes each.
    histogram->set1d(100);
    std::memset(histogram->data(), 0, 400);
    const pData shapes[] = {histogram, make_image(0, 0, 5), make_image(0, 5, 0)};
    for (const pData& shape : shapes) {
        Shown shown(50, 50);
        auto& painter = shown.painter;
        // Unlike a null image, these shapes do become the current view, so the steps below run the
        // zoom, wheel, pointer and resize code on them.
        painter->set_image(shape);
        painter->set_zoom(0.3, 0.3, true);
        wheel(painter.get(), QPoint(10, 10), 120);
        mouse(painter.get(), QEvent::MouseMove, QPoint(10, 10), Qt::NoButton);
        painter->resize(60, 40);
        // Gives the work that a resize puts off until later time to run while the odd shape is
        // still shown.
        QTest::qWait(10);
        EXPECT_EQ(painter->view().shared(), shape);
    }
}

TEST(ImagePainter, PointerReadOutTruncatesTowardZero) {
    // 50 x 100 in 300 x 300: scale 3, centred horizontally with the view
    // starting at x = -25.
    Shown shown(300, 300);
    auto& painter = shown.painter;
    painter->set_image(make_image(2, 50, 100, [](int x, int y) { return x + 3 * y; }));
    ASSERT_EQ(painter->view_rect(), QRectF(-25, 0, 100, 100));
    QSignalSpy coords(painter.get(), &LazyImagePainter::pointer_coord_changed);
    // The image position is the view's corner plus the pointer position divided by the scale: 73
    // gives -25 + 73 / 3 = -0.67, which truncates to 0 and counts as inside, while 70 gives -1.67,
    // which truncates to -1 and is outside. At the far end 224 gives 49.67, still the last column,
    // 49.
    const struct {
        QPoint at;
        bool reported;
        QPoint pixel;
    } table[] = {
        {{73, 30}, true, {0, 10}}, // x = -0.67: less than a pixel left of the edge
        {{70, 30}, false, {}},     // x = -1.67
        {{150, 150}, true, {25, 50}}, {{224, 299}, true, {49, 99}},
        {{225, 0}, false, {}}, // x = 50: right of the image
    };
    for (const auto& row : table) {
        coords.clear();
        mouse(painter.get(), QEvent::MouseMove, row.at, Qt::NoButton);
        ASSERT_EQ(coords.count(), row.reported ? 1 : 0) << row.at.x();
        if (!row.reported) continue;
        const QPoint pixel = coords.at(0).at(0).toPoint();
        EXPECT_EQ(pixel, row.pixel);
        // The second argument is the value of the pixel reported, so it must match the formula the
        // image was made with: pixel (25, 50) holds 25 + 150 = 175.
        EXPECT_EQ(coords.at(0).at(1).toDouble(), double(pixel.x() + 3 * pixel.y()));
    }
}

// The image follows the pointer, so the view moves the opposite way: from (200, 200) to (150, 120)
// is (-50, -80), and at scale 1 the corner goes from (100, 100) to (150, 180).
TEST(ImagePainter, DragMovesTheViewWithinTheImage) {
    Shown shown(300, 300);
    auto& painter = shown.painter;
    painter->set_image(make_image(0, 1000, 1000));
    painter->set_zoom(1, 1, false);
    painter->move_image_to(100, 100);
    // Both spies start after the set-up, whose own zoom and move would otherwise be counted as
    // well.
    QSignalSpy scrolled(painter.get(), &LazyImagePainter::user_scrolled);
    QSignalSpy virtual_sizes(painter.get(), &LazyImagePainter::virtual_size_changed);
    mouse(painter.get(), QEvent::MouseButtonPress, QPoint(200, 200), Qt::LeftButton);
    mouse(painter.get(), QEvent::MouseMove, QPoint(150, 120), Qt::LeftButton);
    EXPECT_EQ(painter->view_rect(), QRectF(150, 180, 300, 300));
    EXPECT_EQ(scrolled.count(), 1);
    ASSERT_EQ(virtual_sizes.count(), 1);
    EXPECT_EQ(virtual_sizes.at(0).at(1).toRect(), QRect(150, 180, 300, 300));
    // Far beyond the top-left corner: the view stops at the image's edge.
    mouse(painter.get(), QEvent::MouseMove, QPoint(2000, 2000), Qt::LeftButton);
    EXPECT_EQ(painter->view_rect(), QRectF(0, 0, 300, 300));
}

TEST(ImagePainter, ScrollBarsFollowTheView) {
    LazyImageArea area;
    area.resize(300, 300);
    area.show();
    area.set_image(make_image(2, 1000, 1000));
    // Zoomed to fit: everything is visible, no scroll bars.
    EXPECT_TRUE(area.horizontal_bar()->isHidden());
    EXPECT_TRUE(area.vertical_bar()->isHidden());
    area.set_zoom(1, true);
    LazyImagePainter* painter = area.painter();
    EXPECT_FALSE(area.horizontal_bar()->isHidden());
    EXPECT_FALSE(area.vertical_bar()->isHidden());
    // Let the layout settle, then read the bars against the painter's size.
    QTest::qWait(20);
    // Read from the painter and not taken as 300, since the visible bars take some of the area's
    // room. At scale 1 a bar unit is one image pixel, so the range ends at 1000 - w, where the
    // view touches the image's far edge.
    const int w = painter->width();
    EXPECT_EQ(area.horizontal_bar()->maximum(), 1000 - w);
    EXPECT_EQ(area.horizontal_bar()->pageStep(), w);
    EXPECT_EQ(area.horizontal_bar()->value(), qRound(painter->view_rect().left()));
    // Moving a bar scrolls the painter.
    emit area.horizontal_bar()->sliderMoved(100);
    // The signal is emitted by hand because setValue() on a bar nobody is holding sends
    // valueChanged and not sliderMoved.
    EXPECT_EQ(painter->view_rect().left(), 100.0);
}

// The view starts at (300, 300) with 300 pixels a side, so its centre is (450, 450). At 200 x 100
// the same centre puts the corner at (450 - 100, 450 - 50) = (350, 400).
TEST(ImagePainter, ResizeKeepsTheCentreAndUpdatesTheBarsLater) {
    Shown shown(300, 300);
    auto& painter = shown.painter;
    painter->set_image(make_image(0, 1000, 1000));
    painter->set_zoom(1, 1, false);
    painter->move_image_to(300, 300);
    QSignalSpy virtual_sizes(painter.get(), &LazyImagePainter::virtual_size_changed);
    painter->resize(200, 100);
    EXPECT_EQ(painter->view_rect(), QRectF(350, 400, 200, 100));
    // Has to be checked before the event loop runs again: the view is already right, but the
    // report that moves the bars comes from a timer.
    EXPECT_EQ(virtual_sizes.count(), 0);
    ASSERT_TRUE(virtual_sizes.wait(5000));
    EXPECT_EQ(virtual_sizes.at(0).at(1).toRect(), QRect(350, 400, 200, 100));
}

TEST(ImagePainter, PainterDeletedRightAfterAResizeIsNotCalledLater) {
    // The resize timer goes with the painter: deleting the painter within the
    // millisecond leaves nothing to call (a dangling call would be caught by
    // the address checker).
    for (int i = 0; i < 5; ++i) {
        Shown shown(300, 300);
        // A reference to the struct's own pointer, so the reset() below empties that member and
        // nothing is left for Shown to delete a second time.
        auto& painter = shown.painter;
        painter->set_image(make_image(0, 1000, 1000));
        painter->resize(200 + i, 100);
        painter.reset();
        // Runs the event loop well past the timer's due time, with the host still alive and the
        // painter gone.
        QTest::qWait(20);
    }
    SUCCEED();
}

TEST(ImagePainter, BackBufferAndBinnedCopyAreReused) {
    Shown shown(300, 300);
    auto& painter = shown.painter;
    painter->set_image(make_image(1, 1000, 1000, [](int x, int) { return x; }));
    painter->set_zoom(0.3, 0.3, true); // factor 3, from a binned copy
    // constBits() does not detach the image, so equal addresses mean the same pixel memory is
    // still in use.
    const uchar* buffer = painter->back_buffer().constBits();
    const Data* copy = painter->binned_cache().copy.get();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(painter->binned_cache().factor_x, 3);
    // 1000 / 3 leaves 333 whole bins; the last column does not fill one.
    EXPECT_EQ(copy->xsize(), 333);

    // Redraws for the same image reuse both.
    painter->set_greylevel_range(1.0, 500.0);
    painter->move_image_to(10, 10);
    EXPECT_EQ(painter->back_buffer().constBits(), buffer);
    EXPECT_EQ(painter->binned_cache().copy.get(), copy);

    // A new image of the same size gets a fresh copy, the same buffer.
    painter->set_image(make_image(1, 1000, 1000, [](int, int) { return 7; }));
    EXPECT_EQ(painter->back_buffer().constBits(), buffer);
    ASSERT_NE(painter->binned_cache().copy, nullptr);
    // The content is checked instead of the address, since a new copy could be allocated where the
    // old one was. Binning equal pixels keeps their value: it is 7 here, not the sum over a 3 x 3
    // bin.
    EXPECT_EQ(static_cast<const uint16_t*>(painter->binned_cache().copy->data())[0], 7);

    // Nearest-pixel rendering makes no copy.
    QMetaObject::invokeMethod(painter.get(), "set_interp_enabled", Q_ARG(bool, false));
    // The slot ran at once, as the painter lives in this thread, so the setting already holds for
    // this image.
    painter->set_image(make_image(1, 1000, 1000));
    EXPECT_EQ(painter->binned_cache().copy, nullptr);
    EXPECT_EQ(painter->grey().interpolate, 0);
}

} // namespace
