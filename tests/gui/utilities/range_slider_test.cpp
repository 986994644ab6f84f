// The two-handle slider driven by mouse events as a user drives it.
#include "utilities/RangeSlider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <vector>

namespace {

// 104 pixels wide with the range 0..100: value v sits at column v + 2 and
// column x means x - 2, so the cases read in values.
class SliderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        slider.setFixedSize(104, 20);
        slider.show();
        // A fatal failure in SetUp makes gtest skip the test body, so no drag runs against a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
        slider.repaint(); // the handles are grabbed where they were last painted
    }

    // Holds only for 104 pixels and a range of 100 values; a test that changes either has to work
    // out its columns itself.
    static int col(int value) { return value + 2; }

    void press(int x, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(&slider, Qt::LeftButton, mods, QPoint(x, 10));
    }
    // Built by hand so that the left button counts as held during the move. It carries no
    // modifiers: in the Shift and Control cases the slider must go by what it saw at the press.
    // sendEvent delivers at once, so the result can be checked on the next line.
    void move(int x) {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    }
    void release(int x) { QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, 10)); }

    // gtest makes a new fixture for each test, so each starts from the slider's defaults, range
    // 0..100 and selection 20..80. Some tests rely on these without setting them.
    RangeSlider slider;
};

// One press and move from the selection 20..80; low and high are what the slider must hold after
// the move.
struct DragCase {
    const char* what;
    int press_x;
    Qt::KeyboardModifiers mods;
    int move_x;
    int low;
    int high;
    // False when the press lies too far outside to grab anything; then no signal at all may come.
    bool drags;
};

TEST_F(SliderFixture, a_press_picks_what_the_drag_moves) {
    // A grabbed handle goes to the pointer: pressed at 3 and moved to 10, low becomes 10, not 27.
    // The whole selection moves by the distance and keeps its length: 50 to 100 would add 50, but
    // the top allows only 20, giving 40..100. Shift takes 8 pixels per value and drops the
    // remainder toward zero, so 16 pixels add 2 and -17 take away 2.
    const std::vector<DragCase> cases = {
        {"on the low handle", col(20), Qt::NoModifier, col(30), 30, 80, true},
        {"near the low handle, outside", col(3), Qt::NoModifier, col(10), 10, 80, true},
        {"on the high handle", col(80), Qt::NoModifier, col(90), 20, 90, true},
        {"near the high handle, outside", col(98), Qt::NoModifier, col(86), 20, 86, true},
        {"in the middle", col(50), Qt::NoModifier, col(60), 30, 90, true},
        {"inside, nearer the middle than a handle", col(38), Qt::NoModifier, col(48), 30, 90, true},
        {"far left of the selection", 0, Qt::NoModifier, col(50), 20, 80, false},
        {"far right of the selection", 103, Qt::NoModifier, col(50), 20, 80, false},
        {"Control on the low handle", col(20), Qt::ControlModifier, col(30), 30, 90, true},
        {"Shift on the low handle, 16 steps", col(20), Qt::ShiftModifier, col(36), 22, 80, true},
        {"Shift on the high handle, -17 steps", col(80), Qt::ShiftModifier, col(63), 20, 78, true},
        {"low handle past the high one", col(20), Qt::NoModifier, col(95), 80, 80, true},
        {"whole selection past the top", col(50), Qt::NoModifier, col(100), 40, 100, true},
        {"whole selection past the bottom", col(50), Qt::NoModifier, col(5), 0, 60, true},
        {"whole selection with Shift", col(50), Qt::ShiftModifier, col(66), 22, 82, true},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case's drag without a signal. The repaint has to follow, or the
        // press would be matched against the handles' old places.
        slider.setSelection(20, 80, 0);
        slider.repaint();
        QSignalSpy dragging(&slider, &RangeSlider::draggingActive);
        QSignalSpy dragged(&slider, &RangeSlider::dragSelectionChanged);
        QSignalSpy selected(&slider, &RangeSlider::selectionChanged);
        press(c.press_x, c.mods);
        move(c.move_x);
        EXPECT_EQ(slider.low(), c.low);
        EXPECT_EQ(slider.high(), c.high);
        if (c.drags) {
            // Must be fatal: at(0) on an empty spy would read past its end. A count of 1 also
            // shows that the press alone reports no change.
            ASSERT_EQ(dragged.count(), 1);
            EXPECT_EQ(dragged.at(0), (QList<QVariant>{c.low, c.high}));
        } else {
            EXPECT_EQ(dragged.count(), 0);
        }
        EXPECT_EQ(selected.count(), 0); // only the release settles a selection
        release(c.move_x);
        if (c.drags) {
            // One signal with true for the start and one with false for the end.
            ASSERT_EQ(dragging.count(), 2);
            EXPECT_TRUE(dragging.at(0).at(0).toBool());
            EXPECT_FALSE(dragging.at(1).at(0).toBool());
            ASSERT_EQ(selected.count(), 1);
            EXPECT_EQ(selected.at(0), (QList<QVariant>{c.low, c.high}));
        } else {
            EXPECT_EQ(dragging.count(), 0);
            EXPECT_EQ(selected.count(), 0);
        }
    }
}

TEST_F(SliderFixture, with_both_handles_on_one_column_the_press_side_picks_the_handle) {
    // With low and high both at 50 the distance to either handle is the same, so only the side of
    // the press can decide.
    const struct {
        int press_x, move_x, low, high;
    } cases[] = {
        {col(45), col(40), 40, 50}, // left of them: the low handle
        {col(55), col(60), 50, 60}, // right of them: the high handle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press_x);
        slider.setSelection(50, 50, 0);
        slider.repaint();
        press(c.press_x);
        move(c.move_x);
        release(c.move_x);
        EXPECT_EQ(slider.low(), c.low);
        EXPECT_EQ(slider.high(), c.high);
    }
}

// The selection does change on the way, to 30 and back, yet the release compares with the state at
// the press. The start and end of dragging are still reported.
TEST_F(SliderFixture, a_drag_that_ends_where_it_began_settles_nothing) {
    QSignalSpy dragging(&slider, &RangeSlider::draggingActive);
    QSignalSpy selected(&slider, &RangeSlider::selectionChanged);
    press(col(20));
    move(col(30));
    move(col(20));
    release(col(20));
    EXPECT_EQ(dragging.count(), 2);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(slider.low(), 20);
}

TEST_F(SliderFixture, only_the_left_button_drags) {
    QSignalSpy dragging(&slider, &RangeSlider::draggingActive);
    QTest::mousePress(&slider, Qt::RightButton, Qt::NoModifier, QPoint(col(20), 10));
    // This move claims a held left button although the right one was pressed, so a slider that
    // looked only at the move's buttons would fail here.
    move(col(40));
    QTest::mouseRelease(&slider, Qt::RightButton, Qt::NoModifier, QPoint(col(40), 10));
    EXPECT_EQ(dragging.count(), 0);
    EXPECT_EQ(slider.low(), 20);
}

TEST_F(SliderFixture, a_double_click_is_reported) {
    QSignalSpy double_clicked(&slider, &RangeSlider::doubleClicked);
    QTest::mouseDClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(col(50), 10));
    EXPECT_EQ(double_clicked.count(), 1);
}

TEST_F(SliderFixture, drags_follow_a_new_range_and_width) {
    slider.setRange(1000, 3000); // 20 values per pixel
    slider.setSelection(1400, 2600, 0);
    slider.repaint();
    // Column 32 then means 1000 + 30 * 20 = 1600.
    press(22); // the low handle: 1400 lies at column 100 * 400 / 2000 + 2
    move(32);
    EXPECT_EQ(slider.low(), 1600);
    release(32);
    slider.setFixedSize(204, 20); // 10 values per pixel
    // Lets events still pending from the resize arrive before the repaint places the handles anew.
    QApplication::processEvents();
    slider.repaint();
    // The selection is now 1600..2600, at columns 62 to 162. Column 102 is 10 from its middle and
    // 40 from the nearer handle; moving 10 pixels adds 100 to both ends.
    press(102); // 2000, inside the selection: moves all of it
    move(112);
    EXPECT_EQ(slider.low(), 1700);
    EXPECT_EQ(slider.high(), 2700);
    release(112);
}

struct SetterCase {
    const char* what;
    // Runs on a new slider with the range 0..100 and the selection 20..80.
    std::function<void(RangeSlider&)> call;
    int minimum, maximum, low, high;
    int selection_signals;
    int drag_signals;
};

TEST(RangeSlider, setters_clamp_and_emit_by_mode) {
    // The last argument of the setters is the mode: 1 emits selectionChanged, 2
    // dragSelectionChanged, 0 and 3 nothing. setRange emits once for each end it has to move,
    // hence 2 for 5, 5. A range of one value is widened downward to 4..5, except at INT_MIN, where
    // only the maximum can give way.
    const std::vector<SetterCase> cases = {
        {"setLow above high", [](RangeSlider& s) { s.setLow(90, 1); }, 0, 100, 80, 80, 1, 0},
        {"setLow unchanged", [](RangeSlider& s) { s.setLow(20, 1); }, 0, 100, 20, 80, 0, 0},
        {"setLow below the range, drag mode", [](RangeSlider& s) { s.setLow(-5, 2); }, 0, 100, 0, 80, 0, 1},
        {"setLow silent mode", [](RangeSlider& s) { s.setLow(30, 3); }, 0, 100, 30, 80, 0, 0},
        {"setHigh below low", [](RangeSlider& s) { s.setHigh(10, 1); }, 0, 100, 20, 20, 1, 0},
        {"setHigh above the range", [](RangeSlider& s) { s.setHigh(500, 1); }, 0, 100, 20, 100, 1, 0},
        {"setSelection reversed, silent", [](RangeSlider& s) { s.setSelection(80, 20, 0); }, 0, 100, 20, 80, 0, 0},
        {"setSelection unchanged still emits", [](RangeSlider& s) { s.setSelection(20, 80, 1); }, 0, 100, 20, 80, 1,
         0},
        {"setSelection clamped", [](RangeSlider& s) { s.setSelection(150, -3, 2); }, 0, 100, 0, 100, 0, 1},
        {"setRange of one value", [](RangeSlider& s) { s.setRange(5, 5); }, 4, 5, 5, 5, 2, 0},
        {"setRange reversed", [](RangeSlider& s) { s.setRange(10, 0); }, 0, 10, 10, 10, 2, 0},
        {"setRange cutting high", [](RangeSlider& s) { s.setRange(0, 50); }, 0, 50, 20, 50, 1, 0},
        {"setRange around the selection", [](RangeSlider& s) { s.setRange(-10, 90); }, -10, 90, 20, 80, 0, 0},
        {"setRange at the bottom of int", [](RangeSlider& s) { s.setRange(INT_MIN, INT_MIN); }, INT_MIN, INT_MIN + 1,
         INT_MIN + 1, INT_MIN + 1, 2, 0},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.what);
        RangeSlider slider;
        QSignalSpy selected(&slider, &RangeSlider::selectionChanged);
        QSignalSpy dragged(&slider, &RangeSlider::dragSelectionChanged);
        c.call(slider);
        EXPECT_EQ(slider.minimum(), c.minimum);
        EXPECT_EQ(slider.maximum(), c.maximum);
        EXPECT_EQ(slider.low(), c.low);
        EXPECT_EQ(slider.high(), c.high);
        EXPECT_EQ(selected.count(), c.selection_signals);
        EXPECT_EQ(dragged.count(), c.drag_signals);
        if (!selected.isEmpty()) {
            // When two signals came, the first may hold a half-changed pair; the last must match
            // the final state.
            EXPECT_EQ(selected.last(), (QList<QVariant>{c.low, c.high}));
        }
        if (!dragged.isEmpty()) {
            EXPECT_EQ(dragged.last(), (QList<QVariant>{c.low, c.high}));
        }
    }
}

// Empty render flags leave out the window background, so a pixel the slider does not paint keeps
// the given colour. The widget need not be shown.
QImage rendered(RangeSlider& slider, QColor background) {
    QImage image(slider.size(), QImage::Format_RGB32);
    image.fill(background);
    slider.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

TEST(RangeSlider, paints_the_selection_between_grey_outside_parts) {
    RangeSlider slider;
    slider.resize(104, 20);
    const QImage image = rendered(slider, Qt::magenta);
    EXPECT_EQ(QColor(image.pixel(52, 10)), QColor(Qt::green));    // inside 20..80
    EXPECT_EQ(QColor(image.pixel(12, 10)), QColor(Qt::gray));     // below low
    EXPECT_EQ(QColor(image.pixel(92, 10)), QColor(Qt::gray));     // above high
    EXPECT_EQ(QColor(image.pixel(52, 1)), QColor(Qt::magenta));   // above the bar, between the flags
    EXPECT_EQ(QColor(image.pixel(22, 1)), QColor(Qt::darkGreen)); // the low handle's flag
}

TEST(RangeSlider, paints_nothing_when_lower_or_narrower_than_six_pixels) {
    for (const QSize size : {QSize(104, 5), QSize(5, 20)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        RangeSlider slider;
        // resize() keeps to a widget's minimum size, which could otherwise prevent the 5 pixels.
        slider.setMinimumSize(0, 0);
        slider.resize(size);
        const QImage image = rendered(slider, Qt::magenta);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ASSERT_EQ(QColor(image.pixel(x, y)), QColor(Qt::magenta));
    }
}

TEST(RangeSlider, the_whole_int_range_paints_and_drags) {
    RangeSlider slider;
    slider.resize(104, 20);
    // The span, 4294967295, does not fit in an int, so this exercises the slider's conversions
    // between values and columns.
    slider.setRange(INT_MIN, INT_MAX);
    slider.setSelection(INT_MIN, INT_MAX, 0);
    // The image is not needed, but painting places the handles that the press looks for. The
    // selection already fills the range, so the drag has no room and both ends must stay.
    rendered(slider, Qt::white);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(52, 10));
    QMouseEvent event(QEvent::MouseMove, QPointF(90, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slider, &event);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(90, 10));
    EXPECT_EQ(slider.low(), INT_MIN);
    EXPECT_EQ(slider.high(), INT_MAX);
}

} // namespace
