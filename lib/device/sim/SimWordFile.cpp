#include "device/sim/SimWordFile.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/RegularFile.h"
#include "core/errors.h"

namespace device {

namespace {

// The file is held in memory whole, with its words beside it; recorded
// streams for replay stay far below this.
constexpr size_t kMaxSimFileBytes = size_t{1} << 30;

// A relative path is taken from the working folder, which a user who wrote
// it relative to the ini file does not expect: the message shows where it
// was looked for.
std::string resolved_path(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Why a text with a first token gives no words: a width the file cannot
// have, or a token of the right width that does not begin with a digit.
std::string first_token_fault(const std::string& text) {
    using namespace sim_word_text;
    const size_t first = skip_space(text, 0);
    size_t length = 0;
    while (first + length < text.size() && length < kWidthTokenLimit && !is_space(text[first + length])) ++length;
    if (length != 8 && length != 16)
        return "the first token has " + std::to_string(length) +
               " characters, not 8 (32-bit words) or 16 (64-bit words)";
    return "the first token does not begin with a hexadecimal digit";
}

} // namespace

SimWordFile parse_sim_words(const std::string& text, const std::string& shown_path) {
    SimWordFile file = read_sim_word_text(text);
    switch (file.refusal) {
    case SimWordText::Refusal::None: return file;
    case SimWordText::Refusal::NoToken:
        throw error::NoSimFile("GPX_Dummy[361]: FpgaDummy: " + shown_path + ": " +
                               (text.empty() ? "the file is empty" : "the file holds only white space"));
    case SimWordText::Refusal::NoWords: break;
    }
    throw error::NoSimFile("GPX_Dummy[358]: FpgaDummy: " + shown_path + ": " + first_token_fault(text));
}

SimWordFile load_sim_word_file(const std::string& path) {
    const RegularFileText file = read_regular_file(path, kMaxSimFileBytes);
    if (file.refusal != FileRefusal::None)
        throw error::NoSimFile("GPX_Dummy[333]: FpgaDummy: " + resolved_path(path) + ": " +
                               refusal_reason(file, kMaxSimFileBytes));
    return parse_sim_words(file.text, resolved_path(path));
}

} // namespace device
