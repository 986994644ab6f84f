#include "device/sim/SimWordFile.h"

#include <cstddef>

#include "core/RegularFile.h"
#include "core/errors.h"

namespace {

// The file is held in memory whole, with its words beside it; recorded
// streams for replay stay far below this.
constexpr size_t kMaxSimFileBytes = size_t{1} << 30;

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
    if (file.refusal == FileRefusal::CannotOpen) throw error::NoSimFile("GPX_Dummy[333]: FpgaDummy");
    if (file.refusal != FileRefusal::None)
        throw error::NoSimFile("GPX_Dummy[333]: FpgaDummy: " + path + ": " +
                               refusal_reason(file.refusal, kMaxSimFileBytes));
    return parse_sim_words(file.text);
}
