#pragma once

#include "dp/loops/iLoopHost.h"

namespace dp {

// Writes the first values of the line correction table into `path`, one per
// line as "%lf" (six decimals): one per pixel of a line, two with both-way
// scanning. A file that cannot be opened or written is reported on standard
// output ("ERROR: Cannot open line_cor.txt", "ERROR: Cannot write to
// line_cor.txt"); writing stops at the first failure.
void write_line_correction_file(const char* path, const LineCorrectionTable& table);

} // namespace dp
