/*
 * Writes a loop's blocks as hex text. append opens the file, write_block picks the word layout and
 * the filter for the format, and word_at reads each word out of the raw bytes. The sign constants
 * exist once per word width, so a word is compared at its full width.
 */
#include "dp/loops/RawBulkDump.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "core/Log1.h"
#include "vocabulary/words/StreamSigns.h"

namespace dp {

namespace {

constexpr uint32_t kNop32 = vocabulary::stream_sign::word_of<uint32_t>(vocabulary::stream_sign::kNop);
constexpr uint32_t kDummyNop32 = vocabulary::stream_sign::word_of<uint32_t>(vocabulary::stream_sign::kDummyNop);
constexpr uint64_t kNop64 = vocabulary::stream_sign::word_of<uint64_t>(vocabulary::stream_sign::kNop);
constexpr uint64_t kDummyNop64 = vocabulary::stream_sign::word_of<uint64_t>(vocabulary::stream_sign::kDummyNop);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

template <class Word>
Word word_at(const unsigned char* block, size_t n) {
    Word word;
    // Copied rather than cast, because a byte pointer need not be aligned for Word.
    std::memcpy(&word, block + n * sizeof(Word), sizeof word);
    return word;
}

void write_block(std::FILE* file, RawDumpFormat format, const unsigned char* block, size_t bytes) {
    switch (format) {
    case RawDumpFormat::Words32:
    case RawDumpFormat::Words32WithoutEnds: {
        const bool without_ends = format == RawDumpFormat::Words32WithoutEnds;
        for (size_t n = 0; n < bytes / 4; ++n) {
            const auto word = word_at<uint32_t>(block, n);
            // The comparison is unsigned: above Nop, 0xFFFFFFFE, there is only 0xFFFFFFFF, so the
            // last test drops just -1.
            if (word == kNop32 || word == kDummyNop32 || (without_ends && word > kNop32)) continue;
            std::fprintf(file, "%08X\n", word);
        }
        break;
    }
    case RawDumpFormat::Pairs32:
        for (size_t n = 0; n < bytes / 8; ++n) {
            const auto low = word_at<uint32_t>(block, 2 * n);
            // Only the low half, which comes first in the block, decides. Units 00000001 and
            // 00000002 are printed as 0000000200000001.
            if (low == kNop32 || low == kDummyNop32) continue;
            std::fprintf(file, "%08X%08X\n", word_at<uint32_t>(block, 2 * n + 1), low);
        }
        break;
    case RawDumpFormat::Words64WithoutEnds:
        for (size_t n = 0; n < bytes / 8; ++n) {
            const auto word = word_at<uint64_t>(block, n);
            // One test covers both -2 and -1, the two highest unsigned values.
            if (word >= kNop64 || word == kDummyNop64) continue;
            std::fprintf(file, "%016" PRIX64 "\n", word);
        }
        break;
    }
}

} // namespace

RawBulkDump::RawBulkDump(std::string path, RawDumpFormat format) : path_(std::move(path)), format_(format) {}

void RawBulkDump::append(const unsigned char* block, size_t bytes) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path_.c_str(), "at"));
    if (!file) {
        // The flag is never cleared, so one object logs once however many blocks fail, while each
        // later block still tries to open the file.
        if (!failure_logged_) {
            failure_logged_ = true;
            log1().log_ee("cannot open the bulk data file \"%s\"; the raw dump is skipped\n", path_.c_str());
        }
        return;
    }
    write_block(file.get(), format_, block, bytes);
}

} // namespace dp
