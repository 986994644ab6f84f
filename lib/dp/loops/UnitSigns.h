#pragma once

#include <cstdint>
#include <cstring>

#include "dp/loops/PendingWordQueue.h"
#include "dp/loops/StatisticsCapture.h"
#include "vocabulary/words/StreamSigns.h"

namespace dp {

// The steps that the loops reading their stream in 32-bit units (SRM,
// Counter1) take with every unit before their own handling, in this order:
// the word a sign announced, the statistics entries after StatBegin, then
// the control signs. What is left is the loop's data.
class UnitSigns {
public:
    static constexpr uint32_t kFirstSign = vocabulary::stream_sign::kFirst<uint32_t>;
    static constexpr uint32_t kSubDeviceNumberFollow =
        vocabulary::stream_sign::word_of<uint32_t>(vocabulary::stream_sign::kSubDeviceNumberFollow);

    enum class Kind {
        // Nothing left to do: a SubDeviceNumberFollow sign, or a statistics
        // entry (or filler the capture skips).
        Done,
        // Taken by the oldest pending tag; `value` is the tag.
        Tagged,
        // The unit after the statistics entries. It is now the end sign, in
        // the block too, and ends the measurement.
        CaptureEnded,
        // A control sign; `value` is its code.
        Sign,
        // A data word; `value` is the unit.
        Data,
    };

    struct Unit {
        Kind kind;
        uint32_t value;
    };

    // `end_sign`: the unit that follows the statistics entries.
    explicit UnitSigns(uint32_t end_sign) : end_sign_(end_sign) {}

    // `word` is the unit at `at`. `upper_half`: the upper half of a 64-bit
    // word, which the statistics capture skips.
    Unit step(unsigned char* at, uint32_t word, bool upper_half) {
        uint32_t tag = 0;
        switch (pending_step(pending_, word == kSubDeviceNumberFollow, tag)) {
        case PendingStep::Announced: return {Kind::Done, word};
        case PendingStep::Taken: return {Kind::Tagged, tag};
        case PendingStep::Free: break;
        }
        if (capture_.active()) {
            if (capture_.take_unit(word, upper_half, end_sign_) == StatisticsCapture::Take::Stored)
                return {Kind::Done, word};
            std::memcpy(at, &word, sizeof word);
            return {Kind::CaptureEnded, word};
        }
        if (word >= kFirstSign) return {Kind::Sign, word & 0xF};
        return {Kind::Data, word};
    }

    // The next free unit is taken by `tag` (see PendingWordQueue).
    void announce(uint32_t tag) { pending_.push(tag); }

    // At StatBegin, after the loop's own start steps.
    void start_capture() { capture_.start(); }

    // Back to the state before the stream's first unit: no announced word,
    // no statistics capture.
    void forget() {
        pending_ = PendingWordQueue{};
        capture_ = StatisticsCapture{};
    }

private:
    PendingWordQueue pending_;
    StatisticsCapture capture_;
    uint32_t end_sign_;
};

} // namespace dp
