// The foldable section, the two-number dialog and the exposure/frames fields.
#include "utilities/DlgTwoNumbers.h"
#include "utilities/FoldableArea.h"
#include "utilities/PanelExposureAndFrames.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

namespace {

// Tests three small widgets by driving them through their own methods, mouse clicks or inner boxes
// and then checking values, sizes and signals. The inner labels and boxes are found with
// findChildren, and signal spies record how often a signal came and with what arguments. The arrow
// of a foldable header is recognised as the label whose text is one character long, so a title of
// one character would be confused with it; without such a label the result is a null string.
QString arrow_of(FoldableArea& area) {
    auto* top = area.findChild<FoldableAreaTop*>();
    for (QLabel* label : top->findChildren<QLabel*>())
        if (label->text().size() == 1) return label->text();
    return QString();
}

TEST(FoldableArea, starts_folded_and_unfolds_to_its_content) {
    FoldableArea area("CMOS Settings");
    auto* content = new QLabel("line 1\nline 2\nline 3");
    area.setContentWidget(content);
    EXPECT_TRUE(area.isFolded());
    // Folding shows as a maximum height of zero on the scroll area.
    EXPECT_EQ(area.scrollArea()->maximumHeight(), 0);
    EXPECT_EQ(arrow_of(area), QString(QChar(0x25B6)));

    QSignalSpy folded(&area, &FoldableArea::foldedStatusChanged);
    area.setFolded(false);
    EXPECT_FALSE(area.isFolded());
    EXPECT_EQ(arrow_of(area), QString(QChar(0x25BC)));
    EXPECT_GE(area.scrollArea()->maximumHeight(), content->sizeHint().height());
    // Equal minimum and maximum fix the height, so a layout can neither squeeze nor stretch the
    // unfolded content.
    EXPECT_EQ(area.scrollArea()->minimumHeight(), area.scrollArea()->maximumHeight());
    area.setFolded(false); // already so: no signal
    ASSERT_EQ(folded.count(), 1);
    // The argument is the folded state, so unfolding reports false.
    EXPECT_FALSE(folded.at(0).at(0).toBool());

    area.setFolded(true);
    EXPECT_EQ(area.scrollArea()->maximumHeight(), 0);
    ASSERT_EQ(folded.count(), 2);
    EXPECT_TRUE(folded.at(1).at(0).toBool());
}

TEST(FoldableArea, a_left_click_on_the_header_toggles_it) {
    FoldableArea area("Blob Settings");
    area.setContentWidget(new QLabel("content"));
    auto* top = area.findChild<FoldableAreaTop*>();
    ASSERT_NE(top, nullptr);
    QSignalSpy folded(&area, &FoldableArea::foldedStatusChanged);
    QSignalSpy toggled(top, &FoldableAreaTop::arrowToggled);

    QTest::mouseClick(top, Qt::RightButton);
    EXPECT_TRUE(area.isFolded());
    EXPECT_EQ(folded.count(), 0);

    QTest::mouseClick(top, Qt::LeftButton);
    EXPECT_FALSE(area.isFolded());
    EXPECT_GT(area.scrollArea()->maximumHeight(), 0);
    QTest::mouseClick(top, Qt::LeftButton);
    EXPECT_TRUE(area.isFolded());
    ASSERT_EQ(toggled.count(), 2);
    // The two signals carry opposite senses: the header reports expanded, the area reports folded.
    // The first click therefore gives true here and false below.
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    ASSERT_EQ(folded.count(), 2);
    EXPECT_FALSE(folded.at(0).at(0).toBool());
    EXPECT_TRUE(folded.at(1).at(0).toBool());

    top->setExpanded(true); // silent
    EXPECT_EQ(toggled.count(), 2);
}

TEST(DlgTwoNumbers, reads_two_numbers_with_a_point_and_ignores_other_indices) {
    const QLocale before;
    // German writes a decimal comma, so a box that followed the default locale would show one and
    // fail the last check.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    DlgTwoNumbers dialog("Minimum", "Maximum");
    // The default locale holds for the whole process, so it is put back at once for the other
    // tests.
    QLocale::setDefault(before);
    // The ranges come before the values because a spin box limits a value to the range it has at
    // that time: 5000 becomes 1000.
    dialog.setRange(0, -10.0, 10.0);
    dialog.setRange(1, 0.0, 1000.0);
    dialog.setValue(0, 2.5);
    dialog.setValue(1, 5000.0);
    dialog.setValue(2, 7.0);
    dialog.setRange(-1, 0.0, 1.0);
    EXPECT_EQ(dialog.value(0), 2.5);
    EXPECT_EQ(dialog.value(1), 1000.0);
    EXPECT_EQ(dialog.value(2), 0.0);
    EXPECT_EQ(dialog.value(-1), 0.0);
    const auto boxes = dialog.findChildren<QDoubleSpinBox*>();
    ASSERT_EQ(boxes.size(), 2);
    for (QDoubleSpinBox* box : boxes) EXPECT_TRUE(box->text().contains('.')) << box->text().toStdString();
}

TEST(PanelExposureAndFrames, reports_the_changed_value_and_zero_for_the_other) {
    PanelExposureAndFrames panel;
    QSignalSpy changed(&panel, &PanelExposureAndFrames::valuesChanged);
    const auto boxes = panel.findChildren<QSpinBox*>();
    ASSERT_EQ(boxes.size(), 2);
    // The boxes are told apart only by their order among the children. The different minimums, 2
    // and 1, confirm which is which.
    QSpinBox* exposure = boxes[0];
    QSpinBox* frames = boxes[1];
    EXPECT_EQ(exposure->minimum(), 2);
    EXPECT_EQ(frames->minimum(), 1);

    // Zero or a negative number leaves a box as it is. The rows build on each other: the last
    // repeats the 500 set by the first, which the rows between have not touched, so no signal
    // comes.
    const struct {
        int exposure, frames;
        QList<QVariant> expected; // empty: no signal
    } cases[] = {
        {500, 0, {500, 0}}, {0, 7, {0, 7}}, {-1, -3, {}}, {500, 0, {}}, // unchanged
    };
    for (const auto& c : cases) {
        // Names the row in a failure message: 500 and 0 give 50000, -1 and -3 give -103.
        SCOPED_TRACE(c.exposure * 100 + c.frames);
        changed.clear();
        panel.slot_update_exposure_and_frames(c.exposure, c.frames);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(changed.count(), 0);
        } else {
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.at(0), c.expected);
        }
    }
    EXPECT_EQ(exposure->value(), 500);
    EXPECT_EQ(frames->value(), 7);

    changed.clear();
    frames->setValue(9); // as if typed
    ASSERT_EQ(changed.count(), 1);
    // The signal carries 0 for the exposure although its box still holds 500, so a receiver must
    // read 0 as unchanged.
    EXPECT_EQ(changed.at(0), (QList<QVariant>{0, 9}));
    // A box left with its signals blocked after an update would silently swallow later edits.
    EXPECT_FALSE(exposure->signalsBlocked());
    EXPECT_FALSE(frames->signalsBlocked());
}

// Width of the text area of a spin box's edit field, its margins taken off.
int text_room(QSpinBox* box) {
    // With a contents width of 100 and margins of 3 and 5, 88 pixels are left for text.
    auto* edit = box->findChild<QLineEdit*>();
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps two pixels free on either side of its text.
    return edit->contentsRect().width() - margins.left() - margins.right() - 4;
}

TEST(PanelExposureAndFrames, boxes_are_eight_characters_wide_and_grow_to_show_the_whole_value) {
    PanelExposureAndFrames panel;
    const auto boxes = panel.findChildren<QSpinBox*>();
    ASSERT_EQ(boxes.size(), 2);
    const int eight_chars = 8 * panel.fontMetrics().averageCharWidth();
    // The last row uses the largest int, the longest number the boxes can be given. The third goes
    // back to a short exposure after a long one, where the minimum width still has to hold.
    const struct { int exposure, frames; } cases[] = {{2, 1}, {1234567, 1}, {1, 9876543}, {2147483647, 2147483647}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.exposure).arg(c.frames).toStdString());
        panel.slot_update_exposure_and_frames(c.exposure, c.frames);
        // Widths are final only after the panel has been resized and shown and the pending layout
        // events have run, so measuring comes after all three.
        panel.adjustSize();
        panel.show();
        QApplication::processEvents();
        for (QSpinBox* box : boxes) {
            // The text is read back from the box because it can differ from the row: an exposure
            // of 1 lies below the minimum of 2.
            const QString shown = box->text();
            EXPECT_GE(box->width(), eight_chars);
            EXPECT_GE(text_room(box), box->fontMetrics().horizontalAdvance(shown)) << shown.toStdString();
        }
    }
}

} // namespace
