#pragma once

#include <cstdio>

// The library's texts for standard output and standard error (and the debug
// dumps whose stream the caller picks) leave through this one function,
// beside the levelled logger. The text is formatted as printf does and
// written unchanged to `stream`.
void print_text(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
