#include "modules/common/ModuleLog.h"

#include <vector>

std::string format_log_text(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size(), format, args);
    return text.data();
}

void write_log_line(std::FILE* stream, const char* prefix, const std::string& text, bool line_end) {
    std::string line = prefix + text;
    if (line_end) line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}
