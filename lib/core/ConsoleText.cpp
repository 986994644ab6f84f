/*
 * Hands the variable arguments to vfprintf, since a variadic function cannot pass them on
 * directly.
 */
#include "core/ConsoleText.h"

#include <cstdarg>

void print_text(std::FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
}
