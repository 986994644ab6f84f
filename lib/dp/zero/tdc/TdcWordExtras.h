#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dp/zero/StreamWords.h"

namespace dp::zero {

// The extras a TDC word may pass through, each with its state for channels
// 0 to 15; hits on the channels above pass them unchanged.

// The chrono stack: a hit's time taken relative to the last hit of its
// reference channel.
class ChronoReferences {
public:
    static constexpr uint32_t kChannels = 16;

    // False when the hit ends here (no reference hit yet, no events).
    bool reference(uint32_t channel, uint64_t& time, const std::array<int32_t, kChannels>& references) {
        if (channel >= kChannels) return true;
        const uint64_t hit = time;
        const int32_t reference = references[channel];
        const bool referenced = reference >= 0 && static_cast<uint32_t>(reference) < kChannels &&
                                set_[static_cast<size_t>(reference)] != 0;
        if (referenced) time -= last_[static_cast<size_t>(reference)];
        set_[channel] = 1;
        last_[channel] = hit;
        return referenced;
    }

    void forget(uint32_t channel) { set_[channel] = 0; }
    // At every start.
    void forget_all() { set_.fill(0); }

private:
    // A hit seen since the start, and its time.
    std::array<uint8_t, kChannels> set_{};
    std::array<uint64_t, kChannels> last_{};
};

// Burst averaging: the first `count` hits of a channel closer than
// `max_gap` give one hit at their sum >> `shift`.
class BurstAveraging {
public:
    static constexpr uint32_t kChannels = 16;

    // False when the hit ends here (no events). A burst that broke off
    // before `count` hits goes with the hit after the gap, and so does that
    // channel's reference of the chrono stack.
    bool average(uint32_t channel, uint64_t& time, uint32_t count, unsigned shift, uint64_t max_gap,
                 ChronoReferences& references) {
        if (channel >= kChannels) return true;
        const uint32_t n = count;
        const uint64_t hit = time;
        const uint64_t gap = hit - last_[channel];
        if (count_[channel] == n && gap > max_gap) {
            sum_[channel] = 0;
            count_[channel] = 0;
        } else if (count_[channel] != n && gap > max_gap) {
            count_[channel] = n;
            references.forget(channel);
            last_[channel] = hit;
            return false;
        }
        bool averaged = false;
        if (count_[channel] < n) {
            sum_[channel] += hit;
            if (++count_[channel] == n) {
                time = sum_[channel] >> shift;
                averaged = true;
            }
        }
        last_[channel] = hit;
        return averaged;
    }

private:
    std::array<uint32_t, kChannels> count_{};
    std::array<uint64_t, kChannels> sum_{};
    std::array<uint64_t, kChannels> last_{};
};

// Local time sorting: moves the earliest of the next data words within the
// look-ahead to `i` when it is less than 4096 bins before the word there.
// Only data words up to `readable` are read.
template <class Word>
void sort_locally(unsigned char* block, size_t i, size_t look_ahead, size_t readable, const Field& time) {
    using Words = StreamWords<Word>;
    // EndOfMeasure, DummyNop, StatBegin, StartMeasure, RamBegin, Nop and -1
    // close the window; the other signs are passed over.
    constexpr uint32_t kClosingSigns = 0xF809;
    constexpr uint64_t kWindow = 4096;
    const uint64_t current = time.of(static_cast<uint64_t>(Words::load(block, i)));
    const size_t last = i + look_ahead < readable ? i + look_ahead : readable - 1;
    size_t earliest = i;
    uint64_t earliest_time = current;
    for (size_t j = i + 1; j <= last; ++j) {
        const Word w = Words::load(block, j);
        if (Words::is_sign(w)) {
            const unsigned code = Words::code_of(w);
            if (((kClosingSigns >> code) & 1u) != 0) break;
            // The subdevice number after its sign is no data word.
            if (code == vocabulary::stream_sign::kSubDeviceNumberFollow) ++j;
            continue;
        }
        const uint64_t t = time.of(static_cast<uint64_t>(w));
        if (t < earliest_time && current - t < kWindow) {
            earliest = j;
            earliest_time = t;
        }
    }
    if (earliest == i) return;
    const Word moved = Words::load(block, earliest);
    std::memmove(block + (i + 1) * sizeof(Word), block + i * sizeof(Word), (earliest - i) * sizeof(Word));
    Words::store(block, i, moved);
}

} // namespace dp::zero
