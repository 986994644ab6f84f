#include "hdf5/TiffStackExport.h"

#include "utilities/IterableTaskRunnerDlg.h"

#include <QString>

int run_tiff_stack_export(const QString& file_name, PipeExport::AbstractImageStack& stack, QWidget* parent) {
    PipeExport::saveTiff3dTask task(file_name, &stack);
    IterableTaskRunnerDlg runner(&task, QStringLiteral("saving TIFF..."), parent);
    return runner.exec();
}
