// The frames window: its parts, its size, stepping through a source with the
// scroll bar and the arrow keys, replacing the source, and owning it.

#include "image/ImageFramesWindow.h"

#include "image/ImageStatusLabels.h"
#include "image/ImageToolbars.h"
#include "image/LazyImageArea.h"
#include "image/LazyImagePainter.h"

#include "CountingFrames.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QVBoxLayout>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The pixel value of the shown frame (base + index), or -1 when nothing is shown.
int shown_value(const ImageFramesWindow& window) {
    const AbstractData& shown = window.image_area()->current_data();
    if (!shown.data()) return -1;
    uint16_t pixel = 0;
    std::memcpy(&pixel, shown.data(), sizeof pixel);
    return pixel;
}

// Runs the deletes that deleteLater left for the event loop.
void run_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

bool send_key(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    return press.isAccepted();
}

TEST(ImageFramesWindow, FrameCountSetsTheBarAndTheLabel) {
    const struct {
        int count;
        const char* first_label;
        bool bar_hidden;
        int shown_first; // -1: nothing shown
        const char* last_label;
        int shown_last;
    } table[] = {
        {0, "1/1", true, -1, "1/1", -1},
        {1, "1/1", true, 1000, "1/1", 1000},
        {2, "1/2", false, 1000, "2/2", 1001},
        // A new scroll bar already runs 0 .. 99 and does not report that range again.
        {100, "1/100", false, 1000, "100/100", 1099},
        {101, "1/101", false, 1000, "101/101", 1100},
        {-5, "1/1", true, -1, "1/1", -1}, // a source reporting a negative count
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.count);
        ImageFramesWindow window(QSize(4, 3));
        auto* source = new CountingFrames(row.count);
        window.set_frames(source);
        QScrollBar* bar = window.frame_scroll_bar();
        EXPECT_EQ(window.frames(), source);
        EXPECT_EQ(source->parent(), &window);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), row.count > 0 ? row.count - 1 : 0);
        EXPECT_EQ(bar->pageStep(), 1);
        EXPECT_EQ(bar->isHidden(), row.bar_hidden);
        EXPECT_EQ(window.frame_label()->text(), row.first_label);
        EXPECT_EQ(shown_value(window), row.shown_first);
        EXPECT_EQ(source->selections(), std::vector<int>{0});

        bar->setValue(bar->maximum());
        EXPECT_EQ(window.frame_label()->text(), row.last_label);
        EXPECT_EQ(shown_value(window), row.shown_last);
    }
}

TEST(ImageFramesWindow, ArrowKeysStepAndStopAtTheEnds) {
    ImageFramesWindow window(QSize(4, 3));
    auto* source = new CountingFrames(3);
    window.set_frames(source);
    const struct {
        int key;
        int value;
        const char* label;
        int shown;
        size_t selections; // a step that changes nothing selects nothing
    } steps[] = {
        {Qt::Key_Left, 0, "1/3", 1000, 1},  {Qt::Key_Right, 1, "2/3", 1001, 2}, {Qt::Key_Right, 2, "3/3", 1002, 3},
        {Qt::Key_Right, 2, "3/3", 1002, 3}, {Qt::Key_Left, 1, "2/3", 1001, 4},  {Qt::Key_Left, 0, "1/3", 1000, 5},
        {Qt::Key_Left, 0, "1/3", 1000, 5},
    };
    int step = 0;
    for (const auto& row : steps) {
        SCOPED_TRACE(step++);
        EXPECT_TRUE(send_key(&window, row.key));
        EXPECT_EQ(window.frame_scroll_bar()->value(), row.value);
        EXPECT_EQ(window.frame_label()->text(), row.label);
        EXPECT_EQ(shown_value(window), row.shown);
        EXPECT_EQ(source->selections().size(), row.selections);
    }
}

TEST(ImageFramesWindow, ArrowKeysOverNoneOrOneFrameChangeNothing) {
    for (const int count : {0, 1}) {
        SCOPED_TRACE(count);
        ImageFramesWindow window(QSize(4, 3));
        auto* source = new CountingFrames(count);
        window.set_frames(source);
        for (const int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Right}) {
            EXPECT_TRUE(send_key(&window, key));
            EXPECT_EQ(window.frame_scroll_bar()->value(), 0);
            EXPECT_EQ(window.frame_label()->text(), "1/1");
        }
        EXPECT_EQ(source->selections(), std::vector<int>{0});
    }
}

TEST(ImageFramesWindow, OtherKeysAreSwallowed) {
    ImageFramesWindow window(QSize(4, 3));
    auto* source = new CountingFrames(10);
    window.set_frames(source);
    window.frame_scroll_bar()->setValue(4);
    const int keys[] = {Qt::Key_Up,  Qt::Key_Down,   Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home,
                        Qt::Key_End, Qt::Key_Escape, Qt::Key_Space,  Qt::Key_A,        Qt::Key_Return};
    for (const int key : keys) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(send_key(&window, key)); // the base window would leave them unaccepted
        EXPECT_EQ(window.frame_scroll_bar()->value(), 4);
    }
    EXPECT_EQ(source->selections(), (std::vector<int>{0, 4}));
    EXPECT_EQ(window.frame_label()->text(), "5/10");
}

TEST(ImageFramesWindow, SizeAndPlacementFromFrameSizeAndScreen) {
    // Qt's offscreen platform, which the GUI tests run on, reports a single
    // 800 x 600 screen; the rows below are worked out for it.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600));
    const struct {
        QSize frame;
        double zoom;
        QRect window;
    } table[] = {
        {{64, 64}, 3.5831808, {275, 160, 249, 279}},                 // grown seven times by 1.2
        {{64 + 65536, 64 + 65536}, 3.5831808, {275, 160, 249, 279}}, // sizes are 16-bit
        {{2000, 2000}, 0.2325680393613779, {157, 42, 485, 515}},     // shrunk eight times
        {{1000, 100}, 0.6944444444444445, {43, 240, 714, 119}},      // the width margin 20 decides
        {{300, 300}, 1, {240, 125, 320, 350}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.frame.width());
        // Checked before showing: a shown window grows to its parts' minimum
        // sizes (the image area alone asks for 300 x 300).
        ImageFramesWindow window(row.frame);
        EXPECT_EQ(QRect(window.pos(), window.size()), row.window);
        EXPECT_NEAR(window.image_area()->painter()->scale_x(), row.zoom, 1e-7);
        EXPECT_NEAR(window.image_area()->painter()->scale_y(), row.zoom, 1e-7);
        const double percent = 100 * row.zoom;
        EXPECT_EQ(window.findChild<ImageWindowStatusBarScale*>()->text(),
                  QString::asprintf(row.zoom < 1 ? "%3.1f%%" : "%3.0f%%", percent));
    }
}

// Lets the posted layout requests run: a wider label asks its status bar,
// which asks the window, for a new layout.
void settle() {
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

// The read-outs of a shown window after the area reported these values.
void show_values(ImageFramesWindow& window, qulonglong sum, qulonglong maximum, double scale) {
    LazyImageArea* area = window.image_area();
    emit area->sum_value_changed(sum);
    emit area->maximum_changed(maximum);
    emit area->pointer_coord_changed(QPoint(15, 7), double(maximum));
    emit area->scale_changed(scale);
    settle();
}

// Every status-bar label has room for its whole text, inside the window.
void expect_whole_read_outs(const ImageFramesWindow& window) {
    for (QLabel* label : window.statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(label->metaObject()->className());
        EXPECT_TRUE(label->isVisible());
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        EXPECT_LE(label->mapTo(&window, QPoint(label->width(), 0)).x(), window.width());
    }
}

// The window's corner as the size formula centres a window of its size on
// the screen (integer division toward zero).
QPoint centred_corner(const QWidget& window) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

// Small frames of large values: the window grows past its computed size for
// the image area's minimum and for the read-outs, whose numbers arrive only
// after it was shown. A clipped "Max: 5" for 59 714 misinforms; every
// read-out stays whole and the grown window centred on the screen. The
// blob-histogram window is the same window over histogram frames.
TEST(ImageFramesWindow, GrownWindowShowsWholeReadOutsAndStaysCentred) {
    const struct {
        const char* what;
        QSize frame;
        QSize computed; // by the size formula alone
        qulonglong sum, maximum;
        double scale;
        const char *sum_text, *maximum_text, *scale_text;
    } table[] = {
        {"16-bit frames of 16 x 8 pixels",
         {16, 8},
         {191, 135},
         3797738,
         59714,
         17.81,
         "TI: 3 797 738",
         "Max: 59 714",
         "1781%"},
        {"blob histogram of 1000 x 1000 bins",
         {1000, 1000},
         {502, 532},
         123456789012,
         4294967295,
         0.48225,
         "TI: 123 456 789 012",
         "Max: 4 294 967 295",
         "48.2%"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        ImageFramesWindow window(row.frame);
        ASSERT_EQ(window.size(), row.computed);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.set_frames(new CountingFrames(3, row.frame));
        show_values(window, row.sum, row.maximum, row.scale);

        EXPECT_EQ(window.findChild<ImageWindowStatusBarSumValue*>()->text(), row.sum_text);
        EXPECT_EQ(window.findChild<ImageWindowStatusBarMaximum*>()->text(), row.maximum_text);
        EXPECT_EQ(window.findChild<ImageWindowStatusBarScale*>()->text(), row.scale_text);
        expect_whole_read_outs(window);
        EXPECT_GT(window.width(), row.computed.width());
        EXPECT_EQ(window.pos(), centred_corner(window)) << window.width() << " x " << window.height();
    }
}

// A window the user has moved is not pulled back to the middle of the
// screen when a wider read-out makes it grow: it grows about its own centre.
TEST(ImageFramesWindow, MovedWindowGrowsAboutItsOwnCentre) {
    ImageFramesWindow window(QSize(16, 8));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.set_frames(new CountingFrames(3, QSize(16, 8)));
    settle();
    window.move(120, 30);
    settle();
    const QRect before(window.pos(), window.size());
    emit window.image_area()->sum_value_changed(18446744073709551615ull);
    settle();

    expect_whole_read_outs(window);
    const QRect after(window.pos(), window.size());
    ASSERT_GT(after.width(), before.width());
    EXPECT_EQ(after.left(), before.left() - (after.width() - before.width()) / 2);
    EXPECT_EQ(after.top(), before.top() - (after.height() - before.height()) / 2);
}

TEST(ImageFramesWindow, ReplacingTheSourceShowsTheNewFrameAtTheClampedBarValue) {
    const struct {
        int first_count, position, second_count;
        int value;
        const char* label;
        bool bar_hidden;
    } table[] = {
        {10, 7, 5, 4, "5/5", false},                               // clamped by the bar
        {10, 7, 20, 7, "8/20", false}, {1, 0, 3, 0, "1/3", false}, // the bar hidden for one frame comes back
        {5, 3, 1, 0, "1/1", true},     {5, 3, 0, 0, "1/1", true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.first_count << " -> " << row.second_count);
        ImageFramesWindow window(QSize(4, 3));
        QPointer<CountingFrames> first = new CountingFrames(row.first_count, {4, 3}, 1000);
        window.set_frames(first);
        window.frame_scroll_bar()->setValue(row.position);
        const std::vector<int> first_selections = first->selections();

        auto* second = new CountingFrames(row.second_count, {4, 3}, 2000);
        window.set_frames(second);
        EXPECT_EQ(window.frames(), second);
        EXPECT_EQ(window.frame_scroll_bar()->value(), row.value);
        EXPECT_EQ(window.frame_scroll_bar()->isHidden(), row.bar_hidden);
        EXPECT_EQ(window.frame_label()->text(), row.label);
        EXPECT_EQ(second->selections(), std::vector<int>{row.value});
        // Without frames the new source shows nothing, and the last frame stays.
        EXPECT_EQ(shown_value(window), row.second_count > 0 ? 2000 + row.value : 1000 + row.position);
        // The released source reads nothing more while it waits for deletion.
        ASSERT_TRUE(first);
        EXPECT_EQ(first->selections(), first_selections);
        window.frame_scroll_bar()->setValue(0);
        EXPECT_EQ(first->selections(), first_selections);

        run_deferred_deletes();
        EXPECT_TRUE(first.isNull());
        EXPECT_EQ(second->parent(), &window);
    }
}

TEST(ImageFramesWindow, NullOrRepeatedSourceKeepsTheWindowWorking) {
    ImageFramesWindow window(QSize(4, 3));
    window.set_frames(nullptr);
    EXPECT_EQ(window.frame_label()->text(), "1/1");
    EXPECT_TRUE(window.frame_scroll_bar()->isHidden());
    EXPECT_EQ(shown_value(window), -1);

    QPointer<CountingFrames> source = new CountingFrames(3);
    window.set_frames(source);
    window.frame_scroll_bar()->setValue(2);
    // Handing over the same source again keeps it, connected once.
    window.set_frames(source);
    run_deferred_deletes();
    ASSERT_TRUE(source);
    EXPECT_EQ(window.frames(), source.data());
    EXPECT_EQ(source->selections(), (std::vector<int>{0, 2, 2}));
    window.frame_scroll_bar()->setValue(1);
    EXPECT_EQ(source->selections(), (std::vector<int>{0, 2, 2, 1}));
    EXPECT_EQ(shown_value(window), 1001);

    window.set_frames(nullptr);
    run_deferred_deletes();
    EXPECT_TRUE(source.isNull());
    EXPECT_EQ(window.frames(), nullptr);
    EXPECT_EQ(window.frame_label()->text(), "1/1");
    EXPECT_TRUE(window.frame_scroll_bar()->isHidden());
    EXPECT_TRUE(send_key(&window, Qt::Key_Right));
    EXPECT_EQ(shown_value(window), 1001); // the last frame stays on display
}

TEST(ImageFramesWindow, SourceDeletedElsewhereIsForgotten) {
    ImageFramesWindow window(QSize(4, 3));
    auto* source = new CountingFrames(3);
    window.set_frames(source);
    delete source;
    EXPECT_EQ(window.frames(), nullptr);
    window.frame_scroll_bar()->setValue(2);
    window.set_frames(new CountingFrames(2));
    EXPECT_EQ(window.frame_label()->text(), "2/2");
}

TEST(ImageFramesWindow, DeletingTheWindowDeletesItsSources) {
    auto window = std::make_unique<ImageFramesWindow>(QSize(4, 3));
    QPointer<CountingFrames> released = new CountingFrames(4);
    QPointer<CountingFrames> current = new CountingFrames(4);
    window->set_frames(released);
    window->set_frames(current); // the first one waits for the event loop
    QPointer<LazyImageArea> area = window->image_area();
    QPointer<ImageFramesToolbar> toolbar = window->toolbar();
    window.reset();
    EXPECT_TRUE(current.isNull());
    EXPECT_TRUE(released.isNull());
    EXPECT_TRUE(area.isNull());
    EXPECT_TRUE(toolbar.isNull());
    run_deferred_deletes(); // nothing left to delete twice
}

TEST(ImageFramesWindow, PartsAndTheirOrder) {
    ImageFramesWindow window(QSize(4, 3));
    // Image area above the frame bar, without margins.
    auto* column = qobject_cast<QVBoxLayout*>(window.centralWidget()->layout());
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->count(), 2);
    EXPECT_EQ(column->itemAt(0)->widget(), window.image_area());
    EXPECT_EQ(column->itemAt(1)->widget(), window.frame_scroll_bar());
    EXPECT_EQ(column->contentsMargins(), QMargins());
    EXPECT_EQ(window.centralWidget()->contentsMargins(), QMargins());
    EXPECT_EQ(window.image_area()->contentsMargins(), QMargins());
    EXPECT_EQ(window.frame_scroll_bar()->orientation(), Qt::Horizontal);
    EXPECT_EQ(window.frames(), nullptr);
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose)); // the opener decides

    EXPECT_EQ(window.toolbar()->windowTitle(), "Image Frames Toolbar");
    EXPECT_EQ(window.toolBarArea(window.toolbar()), Qt::TopToolBarArea);
    EXPECT_TRUE(window.image_area()->painter()->auto_contrast());

    QStringList classes;
    for (QLabel* label : window.statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        classes << label->metaObject()->className();
    EXPECT_EQ(classes,
              QStringList({"QLabel", "StatusBarFrameSelect", "ImageWindowStatusBarSumValue",
                           "ImageWindowStatusBarMaximum", "ImageWindowStatusBarCoord", "ImageWindowStatusBarScale"}));
}

TEST(ImageFramesWindow, ReadOutsFollowTheAreaAndTheToolbar) {
    ImageFramesWindow window(QSize(300, 300));
    LazyImageArea* area = window.image_area();
    emit area->pointer_coord_changed(QPoint(12, 34), 1234567);
    emit area->maximum_changed(1002003);
    emit area->sum_value_changed(1000);
    emit area->scale_changed(0.5);
    ImageWindowStatusBarCoord coord;
    coord.show_coord(QPoint(12, 34), 1234567);
    EXPECT_EQ(window.findChild<ImageWindowStatusBarCoord*>()->text(), coord.text());
    EXPECT_EQ(window.findChild<ImageWindowStatusBarMaximum*>()->text(), "Max: 1 002 003");
    EXPECT_EQ(window.findChild<ImageWindowStatusBarSumValue*>()->text(), "TI: 1 000");
    EXPECT_EQ(window.findChild<ImageWindowStatusBarScale*>()->text(), "50.0%");

    emit window.toolbar()->intens_range_changed(10, 1000);
    EXPECT_FALSE(area->painter()->auto_contrast());
    EXPECT_DOUBLE_EQ(area->painter()->grey().lo, 10);
    EXPECT_DOUBLE_EQ(area->painter()->grey().hi, 1000);
}

} // namespace
