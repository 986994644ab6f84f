/*
 * Runs a TIFF stack export in a modal task dialog and turns its course into page counts and status
 * sentences. run_tiff_stack_export wraps the writer's task in ReportingTask, which the dialog
 * drives, and collects the outcome once the dialog has returned. run_told_tiff_stack_export builds
 * on it, passing a callback that words each new count and then telling how the export ended.
 */
#include "hdf5/TiffStackExport.h"

#include "utilities/AbstractIterableTask.h"
#include "utilities/IterableTaskRunnerDlg.h"

#include <QDir>
#include <QString>

#include <algorithm>
#include <utility>

namespace {

// The writer's task, reporting its pages after every step.
class ReportingTask : public AbstractIterableTask {
public:
    ReportingTask(PipeExport::saveTiff3dTask& task, int total, TiffExportProgress progress)
        : task_(task), total_(total), progress_(std::move(progress)) {}

    int nr_steps() override { return task_.nr_steps(); }
    void init() override { task_.init(); }
    void cancel() override { task_.cancel(); }
    // The count is taken after the step, so it includes a page that step wrote; the task's own
    // answer on whether to go on is passed through unchanged.
    bool step() override {
        const bool more = task_.step();
        if (progress_) progress_(task_.pages_written(), total_);
        return more;
    }
    std::string error_text() override { return task_.error_text(); }

private:
    // Not owned: the task must outlive this wrapper.
    PipeExport::saveTiff3dTask& task_;
    int total_;
    TiffExportProgress progress_;
};

} // namespace

TiffStackExportResult run_tiff_stack_export(const QString& file_name, PipeExport::AbstractImageStack& stack,
                                            QWidget* parent, const TiffExportProgress& progress) {
    PipeExport::saveTiff3dTask task(file_name, &stack);
    TiffStackExportResult result;
    // A negative frame count becomes 0 and one above max_pages is capped, so the total told is
    // never more than max_pages.
    result.total = std::clamp(stack.nr_frames(), 0, PipeExport::saveTiff3dTask::max_pages);
    ReportingTask reporting(task, result.total, progress);
    IterableTaskRunnerDlg runner(&reporting, QStringLiteral("saving TIFF..."), parent);
    result.done = runner.exec() == 1;
    result.pages = task.pages_written();
    result.error = task.error_text();
    return result;
}

TiffStackExportResult run_told_tiff_stack_export(const QString& file_name, PipeExport::AbstractImageStack& stack,
                                                 QWidget* parent, const TiffExportStatus& status) {
    const auto tell = [&status](const QString& text) {
        if (status) status(text);
    };
    const auto written = [](int pages, int total) {
        return QStringLiteral("%1 of %2 pages written").arg(pages).arg(total);
    };
    int shown = 0;
    tell(written(shown, std::clamp(stack.nr_frames(), 0, PipeExport::saveTiff3dTask::max_pages)));
    // A step that leaves the count as it was tells nothing: counts 0, 1, 1, 2 give messages for 1
    // and 2 only, the 0 having been told above.
    const TiffStackExportResult result = run_tiff_stack_export(file_name, stack, parent, [&](int pages, int total) {
        if (pages == shown) return;
        shown = pages;
        tell(written(pages, total));
    });
    const QString file = QDir::toNativeSeparators(file_name);
    // An export that is not done counts as cancelled when the task has no error text, and as
    // failed otherwise.
    if (result.done) {
        tell(QStringLiteral("Done: %1 %2 written to %3")
                 .arg(result.pages)
                 .arg(QLatin1String(result.pages == 1 ? "page" : "pages"), file));
    } else if (result.error.empty()) {
        tell(QStringLiteral("TIFF export to %1 cancelled after %2 of %3 pages.")
                 .arg(file)
                 .arg(result.pages)
                 .arg(result.total));
    } else {
        // Both values go in with one arg call, so a "%2" within the file name stays plain text.
        tell(QStringLiteral("TIFF export to %1 failed: %2").arg(file, QString::fromLocal8Bit(result.error.c_str())));
    }
    return result;
}
