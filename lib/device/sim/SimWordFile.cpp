#include "device/sim/SimWordFile.h"

#include <algorithm>

#include "core/RegularFile.h"
#include "core/errors.h"

namespace {

// The file is held in memory whole, with its words beside it; recorded
// streams for replay stay far below this.
constexpr size_t kMaxSimFileBytes = size_t{1} << 30;
constexpr size_t kDigitsPerRead = 8;
constexpr size_t kWidthTokenLimit = 16;

// Character classes by byte: kSpace, kOther, or the value of a hex digit.
constexpr int8_t kSpace = -2;
constexpr int8_t kOther = -1;

struct CharClasses {
    int8_t of[256];
    constexpr CharClasses() : of() {
        for (int c = 0; c < 256; ++c) of[c] = kOther;
        for (int c = '0'; c <= '9'; ++c) of[c] = static_cast<int8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) of[c] = static_cast<int8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) of[c] = static_cast<int8_t>(c - 'A' + 10);
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) of[static_cast<unsigned char>(c)] = kSpace;
    }
};
constexpr CharClasses kClasses;

int8_t char_class(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }
bool is_space(char c) { return char_class(c) == kSpace; }

size_t skip_space(const std::string& text, size_t pos) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    return pos;
}

} // namespace

SimWordFile parse_sim_words(const std::string& text) {
    SimWordFile file;

    const size_t first = skip_space(text, 0);
    if (first == text.size()) throw error::NoSimFile("GPX_Dummy[361]: FpgaDummy");
    size_t length = 0;
    while (first + length < text.size() && length < kWidthTokenLimit && !is_space(text[first + length])) ++length;
    if (length == 8)
        file.width = SimWordFile::Width::Bits32;
    else if (length == 16)
        file.width = SimWordFile::Width::Bits64;
    else
        throw error::NoSimFile("GPX_Dummy[358]: FpgaDummy");

    // A well-formed file needs at least 8 characters per read.
    file.reads.reserve(text.size() / kDigitsPerRead + 1);
    size_t pos = first;
    for (;;) {
        pos = skip_space(text, pos);
        if (pos == text.size()) break;
        uint32_t value = 0;
        size_t digits = 0;
        for (int8_t d; digits < kDigitsPerRead && pos < text.size() && (d = char_class(text[pos])) >= 0;
             ++pos, ++digits)
            value = value << 4 | static_cast<uint32_t>(d);
        if (digits == 0) {
            file.stopped_at_line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + pos, '\n'));
            break;
        }
        file.reads.push_back(value);
    }
    // A file without a single word would make the device rewind for ever.
    if (file.reads.empty()) throw error::NoSimFile("GPX_Dummy[358]: FpgaDummy");
    return file;
}

SimWordFile load_sim_word_file(const std::string& path) {
    const RegularFileText file = read_regular_file(path, kMaxSimFileBytes);
    if (file.refusal == FileRefusal::CannotOpen) throw error::NoSimFile("GPX_Dummy[333]: FpgaDummy");
    if (file.refusal != FileRefusal::None)
        throw error::NoSimFile("GPX_Dummy[333]: FpgaDummy: " + path + ": " +
                               refusal_reason(file.refusal, kMaxSimFileBytes));
    return parse_sim_words(file.text);
}
