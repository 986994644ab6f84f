#include "modules/module45/Log45.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string format_text(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, args);
    return text.data();
}

} // namespace

void log45(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string line = "[dev45] " + format_text(format, args) + "\n";
    va_end(args);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void report45(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string line = format_text(format, args);
    va_end(args);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}
