#pragma once

// The module's log function: "[dev601] ", the formatted text and a line end
// on standard error, written in one piece so that lines of several devices
// do not interleave.
void log601(const char* format, ...) __attribute__((format(printf, 1, 2)));
