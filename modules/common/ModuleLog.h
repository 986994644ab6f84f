#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// The printf-style text of a module's log line.
std::string format_log_text(const char* format, va_list args);

// Writes `prefix`, the text and, with `line_end`, a line end to `stream` in
// one piece, so that lines of several devices do not interleave.
void write_log_line(std::FILE* stream, const char* prefix, const std::string& text, bool line_end);
