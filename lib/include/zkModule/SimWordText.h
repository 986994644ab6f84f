#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The words of a simulation word file, read the one way both simulations
// replay them: the library's simulated device and module 601's simulated
// USB 3 bridge.
//
// The text is white-space separated hexadecimal. Its first token fixes the
// word width: 8 characters for 32-bit words, 16 (or more: only 16 are
// looked at) for 64-bit words. The text is taken as a sequence of reads of
// at most 8 hexadecimal digits each, so a 16-digit token gives two reads
// (high half first); reading stops at the end of the text or at the first
// text that is not hexadecimal.
struct SimWordText {
    enum class Width { Bits32, Bits64 };
    // Why a text gives no words: it has no token at all, or its first token
    // has another width or nothing before the first text that is not
    // hexadecimal.
    enum class Refusal { None, NoToken, NoWords };

    Width width = Width::Bits32;
    // The successive reads, in text order; never empty unless refused.
    std::vector<std::uint32_t> reads;
    // Line (from 1) of the text that stopped reading before the end; 0 when
    // the whole text was read.
    std::size_t stopped_at_line = 0;
    Refusal refusal = Refusal::None;
};

namespace sim_word_text {

constexpr std::size_t kDigitsPerRead = 8;
constexpr std::size_t kWidthTokenLimit = 16;

// Character classes by byte: kSpace, kOther, or the value of a hex digit.
// A table: files of replayed streams run to hundreds of megabytes.
constexpr std::int8_t kSpace = -2;
constexpr std::int8_t kOther = -1;

struct CharClasses {
    std::int8_t of[256];
    constexpr CharClasses() : of() {
        for (int c = 0; c < 256; ++c) of[c] = kOther;
        for (int c = '0'; c <= '9'; ++c) of[c] = static_cast<std::int8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) of[c] = static_cast<std::int8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) of[c] = static_cast<std::int8_t>(c - 'A' + 10);
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) of[static_cast<unsigned char>(c)] = kSpace;
    }
};
inline constexpr CharClasses kClasses;

inline std::int8_t char_class(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }
inline bool is_space(char c) { return char_class(c) == kSpace; }

inline std::size_t skip_space(const std::string& text, std::size_t pos) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    return pos;
}

} // namespace sim_word_text

inline SimWordText read_sim_word_text(const std::string& text) {
    using namespace sim_word_text;
    SimWordText file;

    const std::size_t first = skip_space(text, 0);
    if (first == text.size()) {
        file.refusal = SimWordText::Refusal::NoToken;
        return file;
    }
    std::size_t length = 0;
    while (first + length < text.size() && length < kWidthTokenLimit && !is_space(text[first + length])) ++length;
    if (length == 8) {
        file.width = SimWordText::Width::Bits32;
    } else if (length == 16) {
        file.width = SimWordText::Width::Bits64;
    } else {
        file.refusal = SimWordText::Refusal::NoWords;
        return file;
    }

    // A well-formed text needs at least 8 characters per read.
    file.reads.reserve(text.size() / kDigitsPerRead + 1);
    std::size_t pos = first;
    for (;;) {
        pos = skip_space(text, pos);
        if (pos == text.size()) break;
        std::uint32_t value = 0;
        std::size_t digits = 0;
        for (std::int8_t d; digits < kDigitsPerRead && pos < text.size() && (d = char_class(text[pos])) >= 0;
             ++pos, ++digits)
            value = value << 4 | static_cast<std::uint32_t>(d);
        if (digits == 0) {
            file.stopped_at_line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + pos, '\n'));
            break;
        }
        file.reads.push_back(value);
    }
    // A text without a single word would make the replay rewind for ever.
    if (file.reads.empty()) file.refusal = SimWordText::Refusal::NoWords;
    return file;
}
