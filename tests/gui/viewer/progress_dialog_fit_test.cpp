// The viewer's progress dialog with a long file name stays on its screen:
// the name is shortened, the counts and "Stop the check" stay in view, and
// the tool tip holds the whole text.

#include "gui/utilities/ShortenedTextCases.h"

#include "hdf5/PanelHDF5Input.h"
#include "utilities/ScreenFittingLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>

namespace {

TEST(ProgressDialogFit, ALongFileNameLeavesTheDialogOnItsScreen) {
    // 200 characters of name, in words as names are made.
    QString name;
    while (name.size() < 196) name += QStringLiteral("campaign_eleven_detector_b_run_0042_");
    name = name.left(196) + QStringLiteral(".h5");
    ASSERT_EQ(name.size(), 199);
    const QString path = "/data/measurements/2024-05-17/" + name;
    const struct {
        const char* what;
        RecordingOpenStage stage;
        quint64 done, total;
        const char* counts; // what must stay readable
    } stages[] = {
        {"describing", RecordingOpenStage::describing, 1000, 1000005, "members described"},
        {"reading", RecordingOpenStage::reading, 3, 7, "images read"},
        {"opening", RecordingOpenStage::opening, 0, 2, "members described"},
    };
    for (const auto& s : stages) {
        SCOPED_TRACE(s.what);
        QProgressDialog dialog;
        dialog.setCancelButtonText(QStringLiteral("Stop the check"));
        dialog.setRange(0, 1000);
        const QString text = recording_open_progress_text(path, s.stage, s.done, s.total);
        set_screen_fitting_label(dialog, text, path);
        dialog.show();
        QApplication::processEvents();
        const QRect screen = dialog.screen()->availableGeometry();
        EXPECT_LE(dialog.frameGeometry().width(), screen.width()) << "dialog " << dialog.frameGeometry().width();
        auto* label = dialog.findChild<QLabel*>();
        ASSERT_TRUE(label);
        const QString shown = label->text();
        EXPECT_TRUE(shown.contains(s.counts)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(text.section(':', -1))) << shown.toStdString();
        EXPECT_EQ(dialog.toolTip(), text);
        const QFontMetrics metrics = label->fontMetrics();
        EXPECT_EQ(shortened_text_cases::judge({text, path, screen_line_room(dialog)}, shown,
                                              [&](const QString& t) { return metrics.horizontalAdvance(t); }),
                  "");
        auto* stop = dialog.findChild<QPushButton*>();
        ASSERT_TRUE(stop);
        EXPECT_TRUE(dialog.rect().contains(QRect(stop->mapTo(&dialog, QPoint(0, 0)), stop->size())));
    }
}

} // namespace
