#include "dp/channels/ChannelFileTokenizer.h"

#include <algorithm>
#include <limits>

namespace dp {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Numbers from the start of `text` up to the first text that is not an
// unsigned 32-bit decimal number.
void append_numbers(const std::string& text, std::vector<uint32_t>& out) {
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && blank(text[at])) ++at;
        if (at == text.size() || !digit(text[at])) return;
        uint64_t value = 0;
        while (at < text.size() && digit(text[at])) {
            value = value * 10 + static_cast<uint64_t>(text[at] - '0');
            if (value > std::numeric_limits<uint32_t>::max()) return;
            ++at;
        }
        out.push_back(static_cast<uint32_t>(value));
    }
}

} // namespace

std::string ChannelFileTokenizer::visible_text(std::string line) {
    const std::size_t line_comment = line.find("//");
    if (line_comment != std::string::npos) line.erase(line_comment);

    // Inside an open block comment, a line with a whole comment of its own
    // is comment throughout.
    const std::size_t first_open = line.find("/*");
    if (in_block_comment_ && first_open != std::string::npos && line.find("*/", first_open + 2) != std::string::npos)
        return {};

    std::string visible;
    std::size_t at = 0;
    for (;;) {
        if (in_block_comment_) {
            const std::size_t close = line.find("*/", at);
            if (close == std::string::npos) return visible;
            in_block_comment_ = false;
            at = close + 2;
        } else {
            const std::size_t open = line.find("/*", at);
            if (open == std::string::npos) return visible + line.substr(at);
            // A comment separates the text around it.
            visible += line.substr(at, open - at);
            visible += ' ';
            in_block_comment_ = true;
            at = open + 2;
        }
    }
}

void ChannelFileTokenizer::read_line(std::string line, std::vector<uint32_t>& out) {
    std::string text = visible_text(std::move(line));
    std::replace(text.begin(), text.end(), ',', ' ');
    append_numbers(text, out);
}

std::vector<uint32_t> read_channel_numbers(std::istream& in) {
    ChannelFileTokenizer tokenizer;
    std::vector<uint32_t> numbers;
    std::string line;
    while (std::getline(in, line)) tokenizer.read_line(std::move(line), numbers);
    return numbers;
}

} // namespace dp
