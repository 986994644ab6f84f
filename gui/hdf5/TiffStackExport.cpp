#include "hdf5/TiffStackExport.h"

#include "utilities/AbstractIterableTask.h"
#include "utilities/IterableTaskRunnerDlg.h"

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
    bool step() override {
        const bool more = task_.step();
        if (progress_) progress_(task_.pages_written(), total_);
        return more;
    }
    std::string error_text() override { return task_.error_text(); }

private:
    PipeExport::saveTiff3dTask& task_;
    int total_;
    TiffExportProgress progress_;
};

} // namespace

TiffStackExportResult run_tiff_stack_export(const QString& file_name, PipeExport::AbstractImageStack& stack,
                                            QWidget* parent, const TiffExportProgress& progress) {
    PipeExport::saveTiff3dTask task(file_name, &stack);
    TiffStackExportResult result;
    result.total = std::clamp(stack.nr_frames(), 0, PipeExport::saveTiff3dTask::max_pages);
    ReportingTask reporting(task, result.total, progress);
    IterableTaskRunnerDlg runner(&reporting, QStringLiteral("saving TIFF..."), parent);
    result.done = runner.exec() == 1;
    result.pages = task.pages_written();
    result.error = task.error_text();
    return result;
}
