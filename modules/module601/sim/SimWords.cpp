#include "modules/module601/sim/SimWords.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

bool parse_hex(const std::string& token, std::uint64_t& value) {
    if (token.empty()) return false;
    value = 0;
    for (const char c : token) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return true;
}

} // namespace

SimWords parse_sim_words(const std::string& text) {
    SimWords words;
    std::istringstream in(text);
    bool first = true;
    for (std::string token; in >> token;) {
        std::uint64_t value = 0;
        if (!parse_hex(token, value)) break;
        if (first) words.word_bytes = token.size() > 8 ? 8 : 4;
        first = false;
        for (unsigned i = 0; i < words.word_bytes; ++i)
            words.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return words;
}

SimWords load_sim_words(const std::string& path) {
    std::ifstream file(path);
    if (!file) return {};
    std::stringstream text;
    text << file.rdbuf();
    return parse_sim_words(text.str());
}
