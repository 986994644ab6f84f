/*
 * Sorts the flat list of notes a run recorded into the measurements of one start, and compares
 * such measurements with each other. heard_in walks one segment of the notes once, with an open or
 * closed state that decides whether a callback belongs to the latest measurement or is counted as
 * stray. The comparisons all come down to same_note, which takes in or ignores the master-reset
 * counter. The measurements hold pointers into the run's blocks, so the RunRecord has to outlive
 * them.
 */
#include "HeardStart.h"

namespace start_slices {
namespace {

using Kind = ClientRecorder::Kind;

// Whether the first `count` notes of `a` and `b` are the same events.
bool same_events(const std::vector<ClientRecorder::Note>& a, const std::vector<ClientRecorder::Note>& b, size_t count,
                 bool master_resets) {
    // `count` must not exceed either size. Both callers test the sizes first, and their && keeps
    // this loop from running when that test fails.
    for (size_t k = 0; k < count; ++k)
        if (!same_note(a[k], b[k], master_resets)) return false;
    return true;
}

bool same_kind_of_events(const std::vector<ClientRecorder::Note>& a, const std::vector<ClientRecorder::Note>& b,
                         bool master_resets) {
    return a.size() == b.size() && same_events(a, b, a.size(), master_resets);
}

bool begins(const std::vector<ClientRecorder::Note>& part, const std::vector<ClientRecorder::Note>& whole,
            bool master_resets) {
    return part.size() <= whole.size() && same_events(part, whole, part.size(), master_resets);
}

} // namespace

bool same_note(const ClientRecorder::Note& a, const ClientRecorder::Note& b, bool master_resets) {
    if (a.kind != b.kind) return false;
    if (master_resets) return a.event == b.event;
    // b's counter is put into a copy of a's event, so the comparison below cannot fail on that
    // field.
    ClientRecorder::Event e = a.event;
    e.master_rst = b.event.master_rst;
    return e == b.event;
}

bool same_measurement(const Measurement& a, const Measurement& b, bool master_resets) {
    // The `blocks` pointers are not compared; the digests in `statistics` stand for them.
    return a.ended == b.ended && a.statistics == b.statistics && a.ticks == b.ticks &&
           a.starts_again == b.starts_again && same_kind_of_events(a.tdc, b.tdc, master_resets) &&
           same_kind_of_events(a.dld, b.dld, master_resets);
}

bool is_cut_from(const Measurement& part, const Measurement& whole, bool master_resets) {
    // A part with 3 TDC events fits a whole with 5 when they match its first 3. `ended` is not
    // looked at.
    return part.ticks <= whole.ticks && part.starts_again <= whole.starts_again &&
           begins(part.tdc, whole.tdc, master_resets) && begins(part.dld, whole.dld, master_resets);
}

HeardStart heard_in(const RunRecord& run, size_t segment) {
    const std::vector<ClientRecorder::Note>& notes = run.notes;
    const std::vector<ClientRecorder::Tally>& tallies = run.tallies;
    HeardStart heard;
    if (segment < tallies.size()) heard.tally = tallies[segment];
    // From the tally: notes beyond the limit may hide the measurement's end.
    heard.left_open = heard.tally.open_at_completion;
    // Find the segment's mark.
    size_t k = 0;
    // Stops just past mark number `segment`: segment 2 starts after the second Begin note, segment
    // 0 covers what precedes the first. With too few marks k reaches the end and no measurement is
    // collected.
    for (size_t marks = 0; k < notes.size() && marks < segment; ++k)
        if (notes[k].kind == Kind::Begin) ++marks;
    // While this is true `measurements` is not empty, which the back() calls below rely on.
    bool open = false;
    for (; k < notes.size() && notes[k].kind != Kind::Begin; ++k) {
        const ClientRecorder::Note& n = notes[k];
        if (n.kind == Kind::Completion) {
            heard.reasons.push_back(n.reason);
            continue;
        }
        // A completion does not close the open measurement: its `ended` stays false, and an end
        // callback that comes now is only counted as late.
        if (!heard.reasons.empty()) {
            ++heard.late;
            continue;
        }
        switch (n.kind) {
        case Kind::Measurement:
            // A processing may call a measurement's start once a subdevice:
            // the later calls are part of the measurement.
            if (open) {
                ++heard.measurements.back().starts_again;
            } else {
                heard.measurements.emplace_back();
            }
            open = true;
            break;
        case Kind::End:
            if (open) {
                heard.measurements.back().ended = true;
            } else {
                ++heard.ends_without_start;
            }
            open = false;
            break;
        case Kind::Statistics:
            // Its measurement's block comes before the measurement's end.
            if (open) {
                Measurement& m = heard.measurements.back();
                m.statistics.push_back(n.digest);
                // In a statistics note `reason` serves as the index into the run's blocks,
                // negative when there is none to point to.
                m.blocks.push_back(n.reason >= 0 ? &run.blocks[static_cast<size_t>(n.reason)] : nullptr);
            } else {
                ++heard.outside_statistics;
            }
            break;
        case Kind::TdcEvent:
        case Kind::DldEvent:
            if (open) {
                Measurement& m = heard.measurements.back();
                (n.kind == Kind::TdcEvent ? m.tdc : m.dld).push_back(n);
            } else {
                ++heard.outside_events;
            }
            break;
        case Kind::Tick:
            // Ticks between measurements carry no data of one.
            if (open) ++heard.measurements.back().ticks;
            break;
        default: break;
        }
    }
    return heard;
}

} // namespace start_slices
