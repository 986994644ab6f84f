#pragma once

#include <cstdint>

#include "dp/PlacedPosition.h"
#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// What a TDC hit gives beside its TDC event, by device kind: the TDC
// modulo, the quads of the two-dimensional delay lines, the pairs of the
// one-dimensional ones, the FLIM scan's pixel and the DCA distance. A
// completed delay-line event waits in the draft.
template <class Word, ZeroVariant V>
class HitAssembly {
public:
    explicit HitAssembly(ZeroParts<Word, V>& parts) : p_(parts) {}

    void assemble(uint32_t channel, uint64_t time, uint64_t start_counter);

    // A quad just completed into the assemblers' result, before the
    // transformation: its position, and its sum and sum difference, which
    // the transformation leaves.
    struct RawQuad {
        int x;
        int y;
        uint64_t sum;
        int32_t sumdif;
    };

    // A quad has just completed: the ends are forgotten, the position
    // transformed and the delay-line event drafted. As the three steps
    // below, which a road may take apart to transform its quads' positions
    // in one call.
    void quad_done() {
        const RawQuad q = take_quad();
        int x = q.x;
        int y = q.y;
        p_.targets.transformation->apply(p_.settings.dld, x, y, false, p_.draft.quadrant);
        draft_quad(q, x, y);
    }
    // The quad from the result, the ends forgotten.
    RawQuad take_quad();
    // The quad of the four times and the differences in `r`.
    RawQuad raw_quad(const QuadResult& r) const;
    // The delay-line event of `q` at its transformed position `x`, `y`.
    void draft_quad(const RawQuad& q, int x, int y);

private:
    static constexpr bool kTwo = V == ZeroVariant::Two;

    static bool quad_kind(int type) {
        return type == vocabulary::kDevType2DDLD || type == vocabulary::kDevType8SDLD ||
               type == vocabulary::kDevType4QDLD;
    }
    void quad(uint32_t channel, uint64_t time, uint64_t start_counter);
    // One-dimensional delay lines: the pair of a line's two ends.
    void pair(uint32_t channel, uint64_t time, uint64_t start_counter);
    void flim_pixel(uint64_t time);

    ZeroParts<Word, V>& p_;
};

template <class Word, ZeroVariant V>
void HitAssembly<Word, V>::assemble(uint32_t channel, uint64_t time, uint64_t start_counter) {
    const LoopSettings& s = p_.settings;
    const int type = s.device_type;
    if (!kTwo && (type == vocabulary::kDevTypeTDC || type == vocabulary::kDevTypeSRM)) {
        if (s.timing.modulo != 0) p_.hit.time = ((time * 32) % s.timing.modulo) >> 5;
        return;
    }
    if (quad_kind(type)) {
        quad(channel, time, start_counter);
        return;
    }
    if (kTwo) return;
    if (type == vocabulary::kDevType1DDLD) {
        pair(channel, time, start_counter);
        return;
    }
    if (type == vocabulary::kDevTypeFLIM) {
        flim_pixel(time);
        return;
    }
    if (type == vocabulary::kDevTypeDCA)
        p_.assemblers.dca.hit(channel, time, start_counter, s.dca_bin, s.dca_window, p_.draft);
}

template <class Word, ZeroVariant V>
void HitAssembly<Word, V>::quad(uint32_t channel, uint64_t time, uint64_t start_counter) {
    const LoopSettings& s = p_.settings;
    HitAssemblers& a = p_.assemblers;
    DldDraft& draft = p_.draft;
    if (channel < a.hit_counts.size()) ++a.hit_counts[channel];
    if (s.edge_offsets_used && p_.hit.edge != 0 && channel < s.edge_offsets.size()) {
        time += static_cast<uint64_t>(int64_t{s.edge_offsets[channel]} + s.common_edge_offset);
        p_.hit.time = time;
    }
    bool done = false;
    if (s.device_type == vocabulary::kDevType4QDLD) {
        a.multi_hit.set_depth(0);
        draft.quadrant = static_cast<int>((channel >> 2) & 3u);
        done = a.group.add(channel, time, start_counter);
        if (done) a.result.group = a.group.last_group();
    } else if (a.multi_hit.depth() > 0) {
        if (channel > 1023) {
            a.multi_hit.set_depth(0);
            return;
        }
        done = a.multi_hit.add(channel, static_cast<uint32_t>(draft.quadrant < 0 ? 0 : draft.quadrant), time);
        if (done) compute_differences(a.result);
    } else {
        done = a.quad.add(channel, time, start_counter);
    }
    if (done) quad_done();
}

template <class Word, ZeroVariant V>
typename HitAssembly<Word, V>::RawQuad HitAssembly<Word, V>::take_quad() {
    HitAssemblers& a = p_.assemblers;
    a.reset_quads();
    return raw_quad(a.result);
}

template <class Word, ZeroVariant V>
typename HitAssembly<Word, V>::RawQuad HitAssembly<Word, V>::raw_quad(const QuadResult& r) const {
    // Each of the four line ends carries the time offset.
    const uint64_t sum = p_.settings.dld.events.time_of(r.t[0] + r.t[1] + r.t[2] + r.t[3]);
    return {r.dif1, r.dif2, sum, r.sumdif};
}

template <class Word, ZeroVariant V>
void HitAssembly<Word, V>::draft_quad(const RawQuad& q, int x, int y) {
    const PositionPlacement& at = p_.settings.dld.positions;
    DldDraft& draft = p_.draft;
    const bool cut = cut_away(x, y);
    draft.dif1 = cut ? -1 : placed((int64_t{x} + at.x_raw_offset) >> at.x_binning, 0);
    draft.dif2 = cut ? -1 : placed((int64_t{y} + at.y_raw_offset) >> at.y_binning, 0);
    draft.sum = q.sum;
    draft.sumdif = q.sumdif;
    draft.ready = true;
}

template <class Word, ZeroVariant V>
void HitAssembly<Word, V>::pair(uint32_t channel, uint64_t time, uint64_t start_counter) {
    const LoopSettings& s = p_.settings;
    HitAssemblers& a = p_.assemblers;
    DldDraft& draft = p_.draft;
    a.pair.set_edge(p_.hit.edge);
    const uint64_t physical = uint64_t{32} * p_.subdevices.current() + channel;
    if (!a.pair.add(p_.maps.logical_channel(physical), time, start_counter)) return;
    const vocabulary::DldWindow& window = s.dld.windows[0];
    int x = -1;
    int y = -1;
    const bool inside = position_in_window(a.result.dif1, window.time_dif1_min, x) &&
                        position_in_window(a.result.dif2, window.time_dif2_min, y);
    draft.sum = a.result.t[0] + a.result.t[1];
    const uint32_t modulo = s.dld.events.time_modulo;
    if (modulo != 0) draft.sum = ((draft.sum * 32) % modulo) >> 5;
    draft.sumdif = low32_difference(a.result.t[0] + a.result.t[1], a.result.t[2] + a.result.t[3]);
    PlacedPosition placed_at{-1, -1};
    if (inside) {
        p_.targets.transformation->apply(s.dld, x, y, false, draft.quadrant);
        placed_at = placed(x, y, 0, 0);
    }
    draft.dif1 = placed_at.x;
    draft.dif2 = placed_at.y;
    draft.ready = true;
}

template <class Word, ZeroVariant V>
void HitAssembly<Word, V>::flim_pixel(uint64_t time) {
    const FlimScan& scan = p_.flim;
    if (!scan.in_line() || scan.pixel_trigger_mode() == vocabulary::kPixelTriggerTableFromDataFlowToUser) return;
    const FlimPosition at = scan.position();
    DldDraft& draft = p_.draft;
    draft.dif1 = static_cast<int32_t>(at.x);
    draft.dif2 = static_cast<int32_t>(at.y);
    const uint64_t modulo = p_.settings.timing.modulo;
    draft.sum = modulo != 0 ? ((time * 32) % modulo) >> 5 : time;
    draft.sumdif = 0;
    draft.ready = true;
}

} // namespace dp::zero
