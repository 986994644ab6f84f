#pragma once

#include <cstdint>

#include "dp/hits/QuadHitAssembler.h"
#include "dp/hits/QuadResult.h"

namespace dp {

// QuadHitAssembler::add over a run of hits whose tag is 0 (no start
// counter), on a copy of the assembler's ends and result that a loop keeps
// in registers: a hit selects its line end's time instead of storing it
// at an index, so the completed event's times need not wait for stores to
// land, and the tags are a mask of the ends that hold 0. Only for an
// assembler without time over threshold. Nothing else may read or change
// the assembler or its result until keep() writes the copy back.
class QuadHitRun {
public:
    explicit QuadHitRun(QuadHitAssembler& assembler) : assembler_(assembler) {
        const QuadResult& r = assembler.result_;
        t0_ = r.t[0], t1_ = r.t[1], t2_ = r.t[2], t3_ = r.t[3];
        dif1_ = r.dif1, dif2_ = r.dif2, sumdif_ = r.sumdif;
        for (unsigned q = 0; q < 4; ++q) tags_[q] = assembler.ends_.tag[q];
        complete_ = assembler.ends_.complete;
    }

    // As QuadHitAssembler::add(channel, time, 0).
    bool add(uint32_t channel, uint64_t time) {
        const unsigned q = assembler_.position_of(channel);
        t0_ = q == 0 ? time : t0_;
        t1_ = q == 1 ? time : t1_;
        t2_ = q == 2 ? time : t2_;
        t3_ = q == 3 ? time : t3_;
        zero_tags_ |= 1u << q;
        complete_ |= 1u << q;
        if (complete_ != QuadHitAssembler::kAllPositions) return false;
        // Ends of 0 agree with each other whatever the tolerance; an end
        // kept from before the run may not.
        if (zero_tags_ != QuadHitAssembler::kAllPositions && !tags_agree()) return false;
        dif1_ = low32_difference(t0_, t1_);
        dif2_ = low32_difference(t2_, t3_);
        sumdif_ = low32_difference(t0_ + t1_, t2_ + t3_);
        if (!all_in_window(assembler_.window_, dif1_, dif2_, sumdif_)) return false;
        complete_ = 0;
        zero_tags_ = 0;
        forgotten_ = true;
        return true;
    }

    // The four times and the differences of the last complete set of ends.
    QuadResult result() const {
        QuadResult r = assembler_.result_;
        r.t[0] = t0_, r.t[1] = t1_, r.t[2] = t2_, r.t[3] = t3_;
        r.dif1 = dif1_, r.dif2 = dif2_, r.sumdif = sumdif_;
        return r;
    }

    // The assembler and its result as add() on them would have left them.
    void keep() const {
        assembler_.result_ = result();
        for (unsigned q = 0; q < 4; ++q) assembler_.ends_.tag[q] = tag(q);
        assembler_.ends_.complete = complete_;
    }

private:
    uint64_t tag(unsigned q) const {
        if ((zero_tags_ >> q) & 1u) return 0;
        return forgotten_ ? QuadHitAssembler::kNoTag : tags_[q];
    }
    bool tags_agree() const {
        for (unsigned q = 1; q < 4; ++q)
            if (absolute_difference(tag(q), tag(0)) > assembler_.tolerance_) return false;
        return true;
    }

    QuadHitAssembler& assembler_;
    uint64_t t0_, t1_, t2_, t3_;
    int32_t dif1_, dif2_, sumdif_;
    // The tags the ends had when the run began.
    uint64_t tags_[4];
    unsigned complete_;
    // The ends placed since the run began or the ends were last forgotten:
    // their tag is 0.
    unsigned zero_tags_ = 0;
    // Whether the ends were forgotten in the run: the others then hold no
    // tag.
    bool forgotten_ = false;
};

} // namespace dp
