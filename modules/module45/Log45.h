#pragma once

// The module's log lines: "[dev45] ", the formatted text and a line end on
// standard error, written in one piece so that lines of several devices do
// not interleave.
void log45(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The packet reports of the data readout go to standard output without
// prefix; the format carries its own line end.
void report45(const char* format, ...) __attribute__((format(printf, 1, 2)));
