#pragma once

#include <array>
#include <cstdint>

#include "dp/ProcessingSettings.h"
#include "dp/hits/QuadResult.h"
#include "vocabulary/shared/TotCorrectionTable.h"

namespace dp {


// Assembles one single-hit event of a two-dimensional anode from the four
// line ends x1, x2, y1, y2, whose channels the position table names. When
// the front end reports time over threshold (a six-bit channel field), each
// end comes as two edges, joined into one corrected time first.
//
// add() runs per hit on the processing thread: it takes no lock and
// allocates nothing.
class QuadHitAssembler {
public:
    using PositionTable = std::array<int32_t, vocabulary::kChannelRoleCount>;

    // Keeps copies of the position table, the start-counter tolerance and
    // window 0 of `dld`. `table` and `result` must outlive the assembler.
    QuadHitAssembler(unsigned channel_field_width, const PositionTable& positions,
                     const vocabulary::TotCorrectionTable& table, const DelayLineSettings& dld, QuadResult& result);

    bool time_over_threshold() const { return tot_; }
    void set_edge(unsigned edge) { edge_ = edge != 0 ? 1u : 0u; }

    // One hit; true when it completed an event into the result (t, dif1,
    // dif2, sumdif). A channel that the table does not name, within or
    // beyond it, lands on position 1. Inline, so that the fast roads of the
    // processing loops take it into their loops.
    bool add(uint32_t channel, uint64_t time, uint64_t tag) {
        const unsigned q = position_of(channel);
        if (tot_)
            add_edge(q, time, tag);
        else
            place(ends_, result_, q, time, tag);
        return completes(ends_, result_);
    }

    // Forgets the collected ends, so that no stale one can match a new tag.
    void reset() { forget(ends_); }

private:
    // Holds the ends in its own copy across a run of hits.
    friend class QuadHitRun;

    static constexpr unsigned kAllPositions = 15;
    // The tag of an empty slot, which no hit's tag matches.
    static constexpr uint64_t kNoTag = ~uint64_t{0};

    // The collected ends; their times are in the result.
    struct Ends {
        uint64_t tag[4];
        unsigned complete = 0; // one bit per position
    };

    unsigned position_of(uint32_t channel) const {
        const int32_t role = channel < positions_.size() ? positions_[channel] : vocabulary::kChannelRoleNone;
        return static_cast<unsigned>(role) & 3u;
    }
    // An end without time over threshold.
    static void place(Ends& ends, QuadResult& result, unsigned q, uint64_t time, uint64_t tag) {
        result.t[q] = time;
        ends.tag[q] = tag;
        ends.complete |= 1u << q;
    }
    void add_edge(unsigned q, uint64_t time, uint64_t tag);
    // Whether the ends make an event; its differences are then in `result`.
    bool completes(Ends& ends, QuadResult& result) const {
        if (ends.complete != kAllPositions || !tags_agree(ends)) return false;
        compute_differences(result);
        // An event outside the windows keeps the ends; the next hit tries
        // again.
        if (!all_in_window(window_, result.dif1, result.dif2, result.sumdif)) return false;
        forget(ends);
        return true;
    }
    static void forget(Ends& ends) {
        ends.complete = 0;
        for (uint64_t& tag : ends.tag) tag = kNoTag;
    }
    bool tags_agree(const Ends& ends) const {
        for (unsigned q = 1; q < 4; ++q)
            if (absolute_difference(ends.tag[q], ends.tag[0]) > tolerance_) return false;
        return true;
    }

    const bool tot_;
    PositionTable positions_;
    const vocabulary::TotCorrectionTable& table_;
    const uint64_t tolerance_;
    const vocabulary::DldWindow window_;
    QuadResult& result_;
    uint32_t edge_ = 0;

    uint64_t slot_time_[4] = {0, 0, 0, 0};
    Ends ends_;
    unsigned edges_ = 0; // the edge stored per position
};

} // namespace dp
