#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vocabulary/words/StreamSigns.h"

namespace dp {

// The 64 statistics entries that follow a StatBegin sign. The word after
// them must be the end sign; any other word is replaced by the end sign in
// the block (so whoever looks at the block later sees the replacement) and
// the loop handles it as one.
class StatisticsCapture {
public:
    static constexpr size_t kEntries = vocabulary::stream_sign::kStatisticsValues;

    enum class Take {
        // The word is an entry (or skipped filler): nothing else to do.
        Stored,
        // The word after the entries: the capture is over and the word, now
        // the end sign, ends the measurement.
        Ended,
    };

    void start() {
        active_ = true;
        count_ = 0;
    }
    bool active() const { return active_; }
    size_t count() const { return count_; }
    const std::array<uint32_t, kEntries>& entries() const { return entries_; }

    // Loops that step through 32-bit units in either stream width (SRM,
    // Counter1): a unit 0xFFFFFFFF before the first entry is skipped (the
    // upper half of a 64-bit StatBegin), and so is every `upper_half` unit of
    // a 64-bit stream.
    Take take_unit(uint32_t& unit, bool upper_half, uint32_t end_sign) {
        if (upper_half || (count_ == 0 && unit == 0xFFFFFFFFu)) return Take::Stored;
        return take(unit, end_sign);
    }

    // Loops that step through stream words (2DDLDHR): a 64-bit word gives
    // two entries, its low half first.
    template <class Word>
    Take take_word(Word& word, Word end_sign) {
        return take(word, end_sign);
    }

private:
    template <class Word>
    Take take(Word& word, Word end_sign) {
        if (count_ < kEntries) {
            entries_[count_++] = static_cast<uint32_t>(word);
            if (sizeof(Word) == 8 && count_ < kEntries)
                entries_[count_++] = static_cast<uint32_t>(static_cast<uint64_t>(word) >> 32);
            return Take::Stored;
        }
        active_ = false;
        word = end_sign;
        return Take::Ended;
    }

    bool active_ = false;
    size_t count_ = 0;
    std::array<uint32_t, kEntries> entries_{};
};

} // namespace dp
