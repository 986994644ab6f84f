/*
 * Renders a word file as text, its width choosing the form.
 */
#include "WordFile.h"

#include "WordFileText.h"

namespace start_slices {

std::string word_file_text(const WordFile& file) {
    std::string text;
    // 32 bits take 8 digits and a newline.
    text.reserve(file.words.size() * (file.width / 4 + 1));
    for (uint64_t w : file.words)
        text += file.width == 64 ? word_text::word64(w) : word_text::word(static_cast<uint32_t>(w));
    return text;
}

} // namespace start_slices
