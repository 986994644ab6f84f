// The state lamp and the used-memory bar, rendered and checked by pixel.

#include "app/DevStateLED.h"
#include "app/UsedMemIndicator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QTest>

namespace {

// Draws the widget at its own size, so pixel (x, y) of the result is widget coordinate (x, y). No
// window has to be shown for this.
QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels. The fill gives unpainted spots a known colour,
    // which the LED test relies on at corner (0, 0), outside the ellipse.
    image.fill(Qt::white);
    // Without the window background: only what the widget paints itself.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(DevStateLED, PaintsTheStatesColours) {
    DevStateLED led;
    EXPECT_EQ(led.size(), QSize(25, 25));
    const struct {
        int state;
        QColor fill, outline;
    } table[] = {
        {0, QColor(Qt::gray), QColor(Qt::darkGray)},
        {1, QColor(Qt::green), QColor(Qt::darkGreen)},
        {2, QColor(255, 120, 40), QColor(79, 53, 15)},
        {5, QColor(Qt::gray), QColor(Qt::darkGray)},
    };
    // One LED goes through all rows, so each row also checks the change from the one before. State
    // 5 must be kept as 5 by state() and yet paint like state 0.
    for (const auto& row : table) {
        led.setState(DevStateLED::State(row.state));
        EXPECT_EQ(led.state(), row.state);
        const QImage image = render(led);
        EXPECT_EQ(QColor(image.pixel(12, 12)), row.fill) << row.state;
        EXPECT_EQ(QColor(image.pixel(1, 12)), row.outline) << row.state; // left edge of the ellipse
        EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::white)) << row.state;
    }
}

// Counts the paint events that reach a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false passes the event on, so the widget still paints while it is being
        // counted.
        return false;
    }
};

TEST(DevStateLED, RepaintsOnlyWhenTheStateChanges) {
    DevStateLED led;
    // Qt sends paint events to visible widgets only. The filter goes in after the exposure, so
    // that the first painting is largely over before counting starts.
    led.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&led));
    PaintCounter counter;
    led.installEventFilter(&counter);
    led.setState(DevStateLED::Measuring);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 20000));
    counter.paints = 0;
    led.setState(DevStateLED::Measuring);
    // A repaint may be queued rather than done inside setState, so the count is read only after
    // the event loop has had time to deliver it.
    QCoreApplication::processEvents();
    QTest::qWait(20);
    EXPECT_EQ(counter.paints, 0);
}

const QColor background(215, 215, 210);
const QColor bar(70, 210, 50);

TEST(UsedMemIndicator, FreshIndicatorShowsAFlatLineAtTheBottom) {
    UsedMemIndicator indicator;
    EXPECT_EQ(indicator.size(), QSize(96, 30));
    const QImage image = render(indicator);
    EXPECT_EQ(QColor(image.pixel(48, 15)), background);
    EXPECT_EQ(QColor(image.pixel(48, 29)), bar);
    EXPECT_EQ(QColor(image.pixel(93, 5)), background);
}

TEST(UsedMemIndicator, NewestValueIsTheRightmostBar) {
    // Bar k = 63 stands at x = 94 * 63 / 64 + 1, about 93.5.
    const struct {
        unsigned value;
        // In a height of 30 rows, 524288 reaches row 1 and half of it row 16. Twice 524288 also
        // stops at row 1, so larger values are capped.
        int top_row; // first row that the bar covers
    } table[] = {{524288, 1}, {262144, 16}, {2 * 524288, 1}};
    for (const auto& row : table) {
        UsedMemIndicator indicator;
        indicator.feedValue(row.value);
        const QImage image = render(indicator);
        EXPECT_EQ(QColor(image.pixel(93, 27)), bar) << row.value;
        EXPECT_EQ(QColor(image.pixel(93, row.top_row)), bar) << row.value;
        // Only the half-height bar has room above it: 16 - 4 gives row 12, while 1 - 4 would lie
        // outside the image.
        if (row.top_row > 1) {
            EXPECT_EQ(QColor(image.pixel(93, row.top_row - 4)), background) << row.value;
        }
        EXPECT_EQ(QColor(image.pixel(91, 15)), background) << row.value; // the one before is still flat
        EXPECT_EQ(QColor(image.pixel(80, 15)), background) << row.value;
    }
}

TEST(UsedMemIndicator, TheOldestValueDropsOutAfter63More) {
    UsedMemIndicator indicator;
    indicator.feedValue(524288);
    // After 62 zeros the tall value has moved from k = 63 to k = 1, at 94 * 1 / 64 + 1. The 63rd
    // zero pushes it to k = 0, where it must no longer show.
    for (int i = 0; i < 62; ++i) indicator.feedValue(0);
    // Now the tall value is the oldest drawn: bar k = 1 at x about 2.5.
    QImage image = render(indicator);
    EXPECT_EQ(QColor(image.pixel(2, 10)), bar);
    indicator.feedValue(0);
    image = render(indicator);
    EXPECT_EQ(QColor(image.pixel(2, 10)), background);
}

} // namespace
