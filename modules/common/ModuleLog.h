#pragma once

#include <cstdarg>
#include <cstdio>

// What every module's log functions do once they hold their arguments:
// writes `prefix`, the printf-style text of `format` and `args` and, with
// `line_end`, a line end to `stream` in one piece, so that lines of several
// devices do not interleave. Each module keeps its own named log functions
// (with their prefix and format checks) over this.
void write_log_line(std::FILE* stream, const char* prefix, bool line_end, const char* format, va_list args);
