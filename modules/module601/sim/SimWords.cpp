/*
 * Converts the text of a word file into the byte stream a detector model sends. Another reader
 * turns the text into 32-bit reads; this code joins them into words of 4 or 8 bytes and stores
 * these low byte first.
 */
#include "modules/module601/sim/SimWords.h"

#include <cstddef>
#include <fstream>
#include <sstream>

#include "zkModule/SimWordText.h"

namespace {

void append_le(std::vector<std::uint8_t>& bytes, std::uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

SimWords parse_sim_words(const std::string& text) {
    const SimWordText file = read_sim_word_text(text);
    SimWords words;
    // word_bytes keeps its default of 4 here, so signs can still be built.
    if (file.refusal != SimWordText::Refusal::None) return words;
    const std::vector<std::uint32_t>& reads = file.reads;
    if (file.width == SimWordText::Width::Bits32) {
        words.bytes.reserve(reads.size() * 4);
        for (const std::uint32_t read : reads) append_le(words.bytes, read, 4);
        return words;
    }
    words.word_bytes = 8;
    words.bytes.reserve(reads.size() / 2 * 8);
    // Reads 1 and 2 form 0x0000000100000002, stored as 02 00 00 00 01 00 00 00.
    for (std::size_t i = 0; i + 1 < reads.size(); i += 2)
        append_le(words.bytes, std::uint64_t{reads[i]} << 32 | reads[i + 1], 8);
    return words;
}

SimWords load_sim_words(const std::string& path) {
    std::ifstream file(path);
    if (!file) return {};
    std::stringstream text;
    text << file.rdbuf();
    return parse_sim_words(text.str());
}
