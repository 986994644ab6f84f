#include "SliceOracle.h"

#include <cstdio>
#include <map>

namespace start_slices {
namespace {

using Kind = ClientRecorder::Kind;

std::string note_text(const ClientRecorder::Note& n) {
    const ClientRecorder::Event& e = n.event;
    char text[200];
    if (n.kind == Kind::DldEvent) {
        std::snprintf(text, sizeof text, "{dld sub %u ch %u x %u y %u sum %llu tag %llu sc %llu mr %llu}",
                      e.subdevice, e.channel, e.dif1, e.dif2, static_cast<unsigned long long>(e.time),
                      static_cast<unsigned long long>(e.time_tag), static_cast<unsigned long long>(e.start_counter),
                      static_cast<unsigned long long>(e.master_rst));
    } else {
        std::snprintf(text, sizeof text, "{tdc sub %u ch %u time %llu tag %llu sc %llu mr %llu}", e.subdevice,
                      e.channel, static_cast<unsigned long long>(e.time), static_cast<unsigned long long>(e.time_tag),
                      static_cast<unsigned long long>(e.start_counter),
                      static_cast<unsigned long long>(e.master_rst));
    }
    return text;
}

// Where the statistics blocks of two measurements first differ: their
// count, or the first word that differs where both blocks were kept.
std::string statistics_difference(const Measurement& got, const Measurement& expected) {
    if (got.statistics.size() != expected.statistics.size())
        return std::to_string(got.statistics.size()) + " statistics blocks, expected " +
               std::to_string(expected.statistics.size());
    for (size_t b = 0; b < got.statistics.size(); ++b) {
        if (got.statistics[b] == expected.statistics[b]) continue;
        const std::string which = "statistics block " + std::to_string(b) + " differs";
        if (got.blocks[b] == nullptr || expected.blocks[b] == nullptr) return which;
        for (size_t w = 0; w < 256; ++w) {
            const uint32_t a = got.blocks[b]->words[w];
            const uint32_t e = expected.blocks[b]->words[w];
            if (a != e)
                return which + " first at word " + std::to_string(w) + " (byte " + std::to_string(4 * w) +
                       "): " + std::to_string(a) + ", expected " + std::to_string(e);
        }
        return which;
    }
    return "the statistics differ";
}

// One reading of the starts so far: the violations found on the way to
// where the next start begins in the long run, and how many measurements
// matched the long run's.
struct Reading {
    std::vector<std::string> violations;
    size_t matched = 0;

    // Fewer violations, then more matches.
    bool better_than(const Reading& o) const {
        if (violations.size() != o.violations.size()) return violations.size() < o.violations.size();
        return matched > o.matched;
    }
};

// The violations of one start read from `offset`, the measurements that
// matched, and the offsets the next start may begin at.
struct Step {
    std::vector<std::string> violations;
    size_t matched = 0;
    std::vector<size_t> next;
};

// Where a start begins when the starts before it went beyond the long run.
constexpr size_t kUnknown = SIZE_MAX;

Step read_start(const LongRun& run, const SliceStart& s, size_t index, size_t offset, bool master_resets) {
    Step step;
    const std::string name = "start " + std::to_string(index) + ": ";
    const std::vector<Measurement>& got = s.heard->measurements;
    const bool comparable = !s.heard->truncated() && offset != kUnknown;
    // Measurements of the start that are whole copies of the long run's;
    // `beyond` when the start went beyond what can be compared.
    size_t whole = 0;
    bool beyond = false;
    for (size_t i = 0; i < got.size(); ++i) {
        const size_t at = offset + i;
        if (!comparable || at >= run.measurements.size()) {
            beyond = true;
            break;
        }
        const Measurement& expected = run.measurements[at];
        const bool last = i + 1 == got.size();
        if (same_measurement(got[i], expected, master_resets)) {
            ++whole;
            ++step.matched;
            continue;
        }
        // The interrupted start's last measurement may be cut short.
        if (!s.ended_by_itself && last && is_cut_from(got[i], expected, master_resets)) break;
        step.violations.push_back(name + "measurement " + std::to_string(i) + " is not the long run's measurement " +
                                  std::to_string(at) + " (the start read from the long run's " +
                                  std::to_string(offset) + "): " + difference(got[i], expected, master_resets));
        break;
    }
    if (s.ended_by_itself) {
        step.next.push_back(beyond ? kUnknown : offset + got.size());
    } else {
        step.next.push_back(0);
        if (beyond) {
            step.next.push_back(kUnknown);
        } else if (whole == got.size() && offset + whole > 0) {
            step.next.push_back(offset + whole);
        }
    }
    return step;
}

} // namespace

std::string difference(const Measurement& got, const Measurement& expected, bool master_resets) {
    // Each kind of events, then the counts, then the statistics.
    for (const auto member : {&Measurement::tdc, &Measurement::dld}) {
        const std::vector<ClientRecorder::Note>& a = got.*member;
        const std::vector<ClientRecorder::Note>& b = expected.*member;
        const std::string kind = member == &Measurement::tdc ? "TDC" : "DLD";
        const std::string counts = std::to_string(a.size()) + " " + kind + " events, expected " +
                                   std::to_string(b.size());
        const size_t n = std::min(a.size(), b.size());
        for (size_t k = 0; k < n; ++k) {
            if (same_note(a[k], b[k], master_resets)) continue;
            return counts + "; the " + std::to_string(k) + "th differs: " + note_text(a[k]) + ", expected " +
                   note_text(b[k]);
        }
        if (a.size() != b.size())
            return counts + "; " + (a.size() > b.size() ? "extra " + note_text(a[n]) : "missing " + note_text(b[n]));
    }
    if (got.ticks != expected.ticks)
        return std::to_string(got.ticks) + " ticks, expected " + std::to_string(expected.ticks);
    if (got.starts_again != expected.starts_again)
        return std::to_string(got.starts_again) + " further start callbacks, expected " +
               std::to_string(expected.starts_again);
    if (got.statistics != expected.statistics) return statistics_difference(got, expected);
    if (got.ended != expected.ended) return got.ended ? "ended" : "not ended";
    return "the same";
}

std::vector<std::string> check_slices(const LongRun& long_run, const std::vector<SliceStart>& starts) {
    // The readings by the offset the next start begins at; the first start
    // begins at the beginning.
    std::map<size_t, Reading> readings{{0, {}}};
    // Master-reset counters are compared until the first interrupt.
    bool master_resets = true;
    for (size_t k = 0; k < starts.size(); ++k) {
        const SliceStart& s = starts[k];
        if (s.heard == nullptr) continue;
        std::map<size_t, Reading> next;
        for (const auto& [offset, reading] : readings) {
            const Step step = read_start(long_run, s, k, offset, master_resets);
            for (size_t to : step.next) {
                Reading r = reading;
                r.violations.insert(r.violations.end(), step.violations.begin(), step.violations.end());
                r.matched += step.matched;
                auto found = next.find(to);
                if (found == next.end() || r.better_than(found->second)) next[to] = r;
            }
        }
        readings = std::move(next);
        if (!s.ended_by_itself) master_resets = false;
    }
    const Reading* best = nullptr;
    for (const auto& [offset, reading] : readings)
        if (best == nullptr || reading.better_than(*best)) best = &reading;
    return best == nullptr ? std::vector<std::string>{} : best->violations;
}

} // namespace start_slices
