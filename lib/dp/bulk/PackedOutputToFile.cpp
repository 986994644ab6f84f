#include "dp/bulk/PackedOutputToFile.h"

#include "core/errors.h"
#include "core/SingleWriterFile.h"

namespace dp {

namespace {

// `digits` lower-case hex digits of `value`, leading zeros kept, then a line
// end; returns the end of the text.
char* hex_line(char* out, std::uint64_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = kDigits[value & 15];
        value >>= 4;
    }
    out[digits] = '\n';
    return out + digits + 1;
}

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

} // namespace

PackedOutputToFile::PackedOutputToFile(const std::string& path)
    : buffer_(std::make_unique<char[]>(kBufferSize)), file_(std::fopen(path.c_str(), "a")) {
    if (!file_) throw error::NoSimFile("dp\\DataElementPacker[179]: cannot open bulk file for writing");
    std::setvbuf(file_.get(), buffer_.get(), _IOFBF, kBufferSize);
}

PackedOutputToFile::~PackedOutputToFile() = default;

void PackedOutputToFile::write32(std::uint32_t word) {
    char text[9];
    put(text, static_cast<std::size_t>(hex_line(text, word, 8) - text));
}

void PackedOutputToFile::write64(std::uint64_t word) {
    char text[17];
    put(text, static_cast<std::size_t>(hex_line(text, word, 16) - text));
}

void PackedOutputToFile::put(const char* text, std::size_t size) {
    // Only the data-processing thread writes its bulk file.
    write_single_writer(file_.get(), text, size);
}

} // namespace dp
