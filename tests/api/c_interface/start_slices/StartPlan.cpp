/*
 * Draws random plans of starts and turns plans into totals and text. random_plan carries one event
 * budget through its starts: random_iterations limits each count to what is left, and the events
 * of that count are then taken off. Zero and wide counts are put in afterwards, outside that
 * budget. All randomness comes from the caller's Rng, so adding or reordering a draw changes what
 * later ones give.
 */
#include "StartPlan.h"

#include <algorithm>

namespace start_slices {
namespace {

// Events one start, and a whole plan, may give at most: a case stays within
// seconds under the sanitizers, and the long run within the notes kept.
constexpr uint64_t kEventsAStart = 100000;
constexpr uint64_t kEventsAPlan = 300000;

unsigned random_iterations(Rng& rng, size_t pass_events, uint64_t budget) {
    unsigned n;
    switch (rng.weighted({60, 25, 10, 5})) {
    case 0: n = static_cast<unsigned>(rng.between(1, 3)); break;
    case 1: n = static_cast<unsigned>(rng.between(4, 20)); break;
    case 2: n = static_cast<unsigned>(rng.between(21, 200)); break;
    default: n = static_cast<unsigned>(rng.between(201, 1000)); break;
    }
    // With 5000 events a pass and a full budget, 100000 / 5000 caps a drawn 150 at 20. Once the
    // budget is spent the cap is 0, which is raised to 1, so a start still gets one pass. The
    // inner maximum avoids dividing by zero for a file without events.
    const uint64_t most = std::min(kEventsAStart, budget) / std::max<size_t>(pass_events, 1);
    return static_cast<unsigned>(std::clamp<uint64_t>(n, 1, std::max<uint64_t>(most, 1)));
}

int random_interrupt(Rng& rng) {
    if (rng.chance(55)) return -1;
    // Drawn only for starts that are to be interrupted, so the 25 applies to those, not to all
    // starts.
    if (rng.chance(25)) return 0;
    return static_cast<int>(rng.below(251));
}

} // namespace

const char* starter_name(Starter from) {
    switch (from) {
    case Starter::Main: return "the main thread";
    case Starter::Completion: return "the completion callback";
    default: return "a thread the completion callback wakes";
    }
}

StartPlan random_plan(Rng& rng, size_t pass_events, bool wide_counts) {
    StartPlan plan;
    const size_t starts = rng.between(1, 6);
    uint64_t budget = kEventsAPlan;
    for (size_t k = 0; k < starts; ++k) {
        PlannedStart s;
        s.iterations = random_iterations(rng, pass_events, budget);
        // A single pass may cost more than is left, say 5000 events of 1000; the minimum then
        // brings the unsigned budget to 0 instead of wrapping.
        budget -= std::min<uint64_t>(budget, uint64_t{s.iterations} * pass_events);
        s.interrupt_after_ms = random_interrupt(rng);
        // The first start stays with the main thread, as no completion precedes it. The weights
        // follow the order of Starter's enumerators, so the two must change together.
        if (k > 0) s.from = static_cast<Starter>(rng.weighted({40, 35, 25}));
        if (rng.chance(3)) {
            // Nothing to deliver: only the interrupt ends it.
            s.iterations = 0;
            if (s.interrupt_after_ms < 0) s.interrupt_after_ms = static_cast<int>(rng.below(100));
        } else if (wide_counts && pass_events <= 32 && rng.chance(5)) {
            static const unsigned wide[] = {65535, 65536, 65537, 100000};
            // Replaces a count already charged to the budget, so the event caps do not bind here:
            // 100000 iterations of 32 events give 3200000.
            s.iterations = wide[rng.below(4)];
        }
        plan.starts.push_back(s);
    }
    return plan;
}

// Works on its own copy of the plan; starts that already have an interrupt time keep it.
StartPlan interrupting_every_start(Rng& rng, StartPlan plan) {
    for (PlannedStart& s : plan.starts)
        if (s.interrupt_after_ms < 0) s.interrupt_after_ms = static_cast<int>(rng.below(251));
    return plan;
}

uint64_t total_iterations(const StartPlan& plan) {
    uint64_t total = 0;
    for (const PlannedStart& s : plan.starts) total += s.iterations;
    return total;
}

std::string plan_text(const StartPlan& plan) {
    std::string text;
    for (size_t k = 0; k < plan.starts.size(); ++k) {
        const PlannedStart& s = plan.starts[k];
        text += "start " + std::to_string(k) + ": " + std::to_string(s.iterations) + " iterations, from " +
                starter_name(s.from);
        // An interrupt at 0 ms is printed too; only -1 leaves the clause out.
        if (s.interrupt_after_ms >= 0) text += ", interrupted after " + std::to_string(s.interrupt_after_ms) + " ms";
        text += "\n";
    }
    return text;
}

} // namespace start_slices
