#pragma once

#include <array>
#include <cstdint>

#include "dp/hits/GroupQuadAssembler.h"
#include "dp/hits/MultiHitQuadFinder.h"
#include "dp/hits/PairHitAssembler.h"
#include "dp/hits/QuadHitAssembler.h"
#include "dp/hits/QuadResult.h"
#include "dp/zero/ZeroSettings.h"
#include "dp/zero/events/CurrentHit.h"
#include "vocabulary/shared/TotCorrectionTable.h"

namespace dp {}

namespace dp::zero {

// DCA: the second hit of a channel within the window of its first, at the
// same start, gives the distance in bins. Channels 0 to 15.
class DcaPairs {
public:
    static constexpr uint32_t kChannels = 16;

    DcaPairs() { start_counter_.fill(~uint64_t{0}); }

    void hit(uint32_t channel, uint64_t time, uint64_t start_counter, uint32_t bin_width, uint32_t window,
             DldDraft& draft) {
        // A bin width of 0 gives no DCA events (refused when taken).
        if (channel >= kChannels || bin_width == 0) return;
        if (start_counter == start_counter_[channel] && time - first_[channel] <= window) {
            const uint64_t bin = bin_width;
            uint64_t d = (time + bin / 2 - first_[channel]) / bin;
            if (d > 0) --d;
            draft.dif1 = static_cast<int32_t>(d);
            draft.dif2 = static_cast<int32_t>(channel);
            draft.sum = first_[channel];
            draft.sumdif = 0;
            start_counter_[channel] = ~uint64_t{0};
            draft.ready = true;
        } else {
            start_counter_[channel] = start_counter;
            first_[channel] = time;
        }
    }

private:
    std::array<uint64_t, kChannels> start_counter_{};
    std::array<uint64_t, kChannels> first_{};
};

// The hit assemblers of the delay-line kinds, sharing one result, with the
// hit counts of the quad channels for the statistics block and the DCA
// pairs. Built once, from the settings the loop is built with.
struct HitAssemblers {
    HitAssemblers(const ZeroSettings& settings, const vocabulary::TotCorrectionTable& tot);
    HitAssemblers(const HitAssemblers&) = delete;
    HitAssemblers& operator=(const HitAssemblers&) = delete;

    // A quad completed, or the measurement ended: no stale end may match.
    void reset_quads() {
        quad.reset();
        group.reset_mask();
    }

    QuadResult result;
    MultiHitQuadFinder multi_hit;
    QuadHitAssembler quad;
    GroupQuadAssembler group;
    PairHitAssembler pair;
    std::array<uint32_t, 4> hit_counts{};
    DcaPairs dca;
};

} // namespace dp::zero
