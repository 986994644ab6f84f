/*
 * Formats a log text of whatever length, then writes and flushes it.
 */
#include "modules/common/ModuleLog.h"

#include <string>
#include <vector>

namespace {

std::string format_log_text(const char* format, va_list args) {
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the real pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // One byte extra for the terminator; a format error yields an empty text.
    std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, args);
    return text.data();
}

} // namespace

void write_log_line(std::FILE* stream, const char* prefix, bool line_end, const char* format, va_list args) {
    std::string line = prefix + format_log_text(format, args);
    if (line_end) line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}
