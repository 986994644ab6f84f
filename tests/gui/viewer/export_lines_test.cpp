// The reader window's export lines as a user reads them: at any window width
// each line takes the width its panel has, keeps every word and number whole
// and, while there is room, the file's name; its tool tip holds the whole
// text. A failed export closes its progress dialog.

#include "ViewerFiles.h"

#include "gui/utilities/ShortenedTextCases.h"
#include "gui/window/ModalAnswer.h"

#include "hdf5/PanelHDF5Input.h"
#include "hdf5/PanelHDF5InputEventHisto.h"
#include "hdf5/PanelHDF5InputTiffExport.h"
#include "shell/AppMediator.h"
#include "utilities/FoldableArea.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace {

using shortened_text_cases::Case;
using shortened_text_cases::judge;

RecordingContent four_images() {
    RecordingContent c;
    c.meas_to_frame = {0};
    c.frames = 4;
    c.images = 4;
    c.rois = {{0, 0, 8, 4}};
    c.blobs = {{1.0f, 1.0f, 0}, {2.0f, 2.0f, 1}};
    c.meas_to_blob = {0};
    return c;
}

class ExportLines : public ViewerFiles {
protected:
    PanelHDF5Input* open_window() {
        window_ = std::make_unique<PanelHDF5Input>(&mediator_, QString::fromStdString(write("r.h5", four_images())),
                                                   nullptr);
        // Both sections unfolded, as a user exporting has them.
        for (FoldableArea* area : window_->findChildren<FoldableArea*>()) area->setFolded(false);
        return window_.get();
    }

    AppMediator mediator_;
    std::unique_ptr<PanelHDF5Input> window_;
};

// The texts an export ends with, as the window hands them to its lines.
struct Line {
    const char* what;
    std::function<void(PanelHDF5Input&, const QString& text, const QString& path)> show;
    const char* object_name;
};

const Line lines[] = {
    {"image export",
     [](PanelHDF5Input& w, const QString& text, const QString& path) {
         w.findChild<PanelHDF5InputTiffExport*>()->show_status(text, path);
     },
     "export_status"},
    {"blob-histogram export",
     [](PanelHDF5Input& w, const QString& text, const QString& path) {
         w.findChild<PanelHDF5InputEventHisto*>()->show_status(text, path);
     },
     "histogram_export_status"},
};

TEST_F(ExportLines, KeepWordsNumbersAndNameAtEveryWidth) {
    PanelHDF5Input* window = open_window();
    const QString deep = QDir::toNativeSeparators(
        "/home/operator/measurements/2024-05-17/campaign-eleven/detector-b/run-0042/exports/tiff/range.tif");
    const QString short_path = QDir::toNativeSeparators("/data/run-0042/out/short.tif"); // 28 characters
    const struct {
        const char* what;
        QString path;
        QString text;
    } texts[] = {
        {"done", deep, "Done: 22350 pages written to " + deep},
        {"failed", deep,
         "TIFF export to " + deep + " failed: Unable to open TIFF file for writing: " + deep + ": Permission denied"},
        {"cancelled", deep, "TIFF export to " + deep + " cancelled after 22350 of 32767 pages."},
        {"done, a short path", short_path, "Done: 3 pages written to " + short_path},
        {"progress", QString(), "22350 of 32767 pages written"},
    };
    for (const int width : {500, 900, 1200}) {
        window->resize(width, window->height());
        window->show();
        QApplication::processEvents();
        for (const Line& line : lines) {
            auto* label = window->findChild<QLabel*>(line.object_name);
            ASSERT_TRUE(label) << line.object_name;
            for (const auto& row : texts) {
                SCOPED_TRACE(std::string(line.what) + ", " + row.what + ", window " + std::to_string(width) + " px");
                line.show(*window, row.text, row.path);
                QApplication::processEvents();
                // The line has the panel's width, not a width of its own.
                EXPECT_GE(label->width(), window->width() - 80) << "line " << label->width() << " px";
                const QFontMetrics metrics = label->fontMetrics();
                const auto measure = [&metrics](const QString& t) { return metrics.horizontalAdvance(t); };
                const QString shown = label->text();
                EXPECT_EQ(judge(Case{row.text, row.path, label->contentsRect().width()}, shown, measure), "");
                EXPECT_EQ(label->toolTip(), row.text);
                if (width >= 900 && row.path == short_path) {
                    EXPECT_EQ(shown, row.text);
                }
                if (width >= 900 && row.path == deep) {
                    EXPECT_TRUE(shown.contains("range.tif")) << shown.toStdString();
                }
            }
        }
    }
    window->hide();
}

// Answers the save dialog with a path that cannot be written, closes the
// error box, and notes a progress dialog that is still open a while after
// it (closing it, so that the test goes on).
struct FailedExport {
    explicit FailedExport(QString path) : path(std::move(path)) {}
    QString path;
    bool error_seen = false;
    bool stayed_open = false;
    int ticks_after_error = 0;
    ModalAnswer answer{[this](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
        } else if (qobject_cast<QMessageBox*>(modal)) {
            error_seen = true;
            modal->close();
        } else if (error_seen && qobject_cast<QProgressDialog*>(modal) && ++ticks_after_error > 200) {
            stayed_open = true;
            modal->close();
        }
    }};
};

TEST_F(ExportLines, FailedExportClosesItsProgressDialog) {
    PanelHDF5Input* window = open_window();
    const struct {
        const char* what;
        const char* button;
        const char* line;
    } exports[] = {{"images", "export_images", "export_status"},
                   {"blob histograms", "export_histograms", "histogram_export_status"}};
    for (const auto& e : exports) {
        SCOPED_TRACE(e.what);
        FailedExport failing(qpath("no such folder/out.tif"));
        window->findChild<QPushButton*>(e.button)->click();
        EXPECT_TRUE(failing.error_seen);
        EXPECT_FALSE(failing.stayed_open) << "the progress dialog waited for cancel after the failure";
        const QString told = window->findChild<QLabel*>(e.line)->toolTip();
        EXPECT_TRUE(told.endsWith("failed: Unable to open TIFF file for writing: " +
                                  QDir::toNativeSeparators(failing.path) + ": No such file or directory") ||
                    told.contains(" failed: "))
            << told.toStdString();
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible()) << "a progress dialog is still shown";
    }
}

} // namespace
