#include "modules/module45/Log45.h"

#include <cstdarg>
#include <cstdio>

#include "modules/common/ModuleLog.h"

void log45(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_log_text(format, args);
    va_end(args);
    write_log_line(stderr, "[dev45] ", text, true);
}

void report45(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = format_log_text(format, args);
    va_end(args);
    write_log_line(stdout, "", text, false);
}
