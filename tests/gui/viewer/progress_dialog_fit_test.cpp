// The viewer's progress dialog with a long file name stays on its screen:
// the name is shortened, the counts and "Stop the check" stay in view, and
// the tool tip holds the whole text.

#include "gui/utilities/ShortenedTextCases.h"

#include "gui/window/ModalAnswer.h"

#include "hdf5/PanelHDF5Input.h"
#include "shell/AppMediator.h"
#include "utilities/ScreenFittingLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>

namespace {

// 200 characters of name, in words as names are made.
QString long_name() {
    QString name;
    while (name.size() < 196) name += QStringLiteral("campaign_eleven_detector_b_run_0042_");
    return name.left(196) + QStringLiteral(".h5");
}

TEST(ProgressDialogFit, ALongFileNameLeavesTheDialogOnItsScreen) {
    const QString name = long_name();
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

// A file with a long name that is no recording: the box that says so shows
// every word it holds whole within its own width (a name has nowhere to
// wrap, and the box cut it at its edge), ending with the reason; the tool
// tip holds the whole text.
TEST(ProgressDialogFit, ALongFileNameThatFailsItsCheckIsNamedWithinTheBox) {
    QTemporaryDir dir;
    const QString path = QDir::toNativeSeparators(dir.filePath(long_name()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a recording\n");
    }
    AppMediator mediator;
    QWidget parent;
    parent.show();
    QString shown, tip, cut;
    int boxes = 0;
    ModalAnswer answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && boxes++ == 0) {
            shown = box->text();
            tip = box->toolTip();
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            const QFontMetrics metrics = label ? label->fontMetrics() : box->fontMetrics();
            const int room = label ? label->contentsRect().width() : 0;
            // The lines may break at blanks and after a separator.
            for (const QString& word : shown.split(QRegularExpression(QStringLiteral("[\\s/]+"))))
                if (metrics.horizontalAdvance(word) > room)
                    cut += word + QStringLiteral(" (") + QString::number(metrics.horizontalAdvance(word)) +
                           QStringLiteral(" of ") + QString::number(room) + QStringLiteral(" px) ");
        }
        modal->close();
    });
    open_recording_viewer(&mediator, path, &parent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes > 0; }, 60000));
    EXPECT_TRUE(cut.isEmpty()) << "cut at the box's edge: " << cut.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral(".h5\" was not opened: the file is damaged or not a recording.")))
        << shown.toStdString();
    EXPECT_TRUE(tip.contains(path)) << tip.toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &parent && w->isVisible()) w->close();
}

} // namespace
