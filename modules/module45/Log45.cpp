/*
 * Both functions hand their variable arguments to write_log_line as a va_list; log45 adds the
 * prefix on stderr, report45 passes text through to stdout.
 */
#include "modules/module45/Log45.h"

#include <cstdarg>
#include <cstdio>

#include "modules/common/ModuleLog.h"

void log45(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_log_line(stderr, "[dev45] ", true, format, args);
    va_end(args);
}

void report45(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_log_line(stdout, "", false, format, args);
    va_end(args);
}
