#pragma once
// The viewer's TIFF exports: a stack written page by page under a modal,
// cancellable progress dialog.

#include "image/TiffExport.h"

#include <functional>
#include <string>

class QString;
class QWidget;

// How a stack export ended.
struct TiffStackExportResult {
    bool done = false; // every page written
    int pages = 0;     // pages written
    int total = 0;     // pages to write
    std::string error; // the writer's reason after a failure; empty when done or cancelled
};

// Called after each step with the pages written so far and the pages to
// write.
using TiffExportProgress = std::function<void(int written, int total)>;

TiffStackExportResult run_tiff_stack_export(const QString& file_name, PipeExport::AbstractImageStack& stack,
                                            QWidget* parent, const TiffExportProgress& progress = {});

// Receives the export's progress ("n of m pages written") and a last text
// that says how it ended: done with the file named, failed with the reason,
// or cancelled.
using TiffExportStatus = std::function<void(const QString&)>;

// As run_tiff_stack_export, telling the progress and the end.
TiffStackExportResult run_told_tiff_stack_export(const QString& file_name, PipeExport::AbstractImageStack& stack,
                                                 QWidget* parent, const TiffExportStatus& status);
