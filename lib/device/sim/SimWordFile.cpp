#include "device/sim/SimWordFile.h"

#include <cstddef>
#include <filesystem>
#include <system_error>

#include "core/RegularFile.h"
#include "core/errors.h"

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

} // namespace

SimWordFile parse_sim_words(const std::string& text) {
    SimWordFile file = read_sim_word_text(text);
    switch (file.refusal) {
    case SimWordText::Refusal::None: return file;
    case SimWordText::Refusal::NoToken: throw error::NoSimFile("GPX_Dummy[361]: FpgaDummy");
    case SimWordText::Refusal::NoWords: break;
    }
    throw error::NoSimFile("GPX_Dummy[358]: FpgaDummy");
}

SimWordFile load_sim_word_file(const std::string& path) {
    const RegularFileText file = read_regular_file(path, kMaxSimFileBytes);
    if (file.refusal != FileRefusal::None)
        throw error::NoSimFile("GPX_Dummy[333]: FpgaDummy: " + resolved_path(path) + ": " +
                               refusal_reason(file, kMaxSimFileBytes));
    return parse_sim_words(file.text);
}
