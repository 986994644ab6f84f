#pragma once
// The viewer's TIFF exports: a stack written page by page under a modal,
// cancellable progress dialog.

#include "image/TiffExport.h"

class QString;
class QWidget;

// 1 when every page was written, 0 after a failure or a cancel.
int run_tiff_stack_export(const QString& file_name, PipeExport::AbstractImageStack& stack, QWidget* parent);
