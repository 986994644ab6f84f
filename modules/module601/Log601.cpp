/*
 * Hands the variable arguments to write_log_line with the module's prefix and standard error.
 */
#include "modules/module601/Log601.h"

#include <cstdarg>
#include <cstdio>

#include "modules/common/ModuleLog.h"

void log601(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_log_line(stderr, "[dev601] ", true, format, args);
    va_end(args);
}
