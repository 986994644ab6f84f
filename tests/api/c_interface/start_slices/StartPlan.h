#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Rng.h"

namespace start_slices {

// Who makes a start: the client's main thread once it has seen the
// previous completion, the completion callback of the previous start, or a
// thread of the client that callback wakes.
enum class Starter { Main, Completion, Woken };

const char* starter_name(Starter from);

struct PlannedStart {
    unsigned iterations = 1;
    // -1: the start is left to end by itself; else the client interrupts it
    // this long after making it (0: at once).
    int interrupt_after_ms = -1;
    Starter from = Starter::Main;
};

struct StartPlan {
    std::vector<PlannedStart> starts;
};

// A random plan for a word file that gives about `pass_events` events a
// pass: 1 to 6 starts of 1 to 1000 iterations (fewer for long files, so
// that a case stays short), some interrupted at once or after up to 250 ms,
// some of 0 iterations (always interrupted) and, with `wide_counts`, rarely
// a count beyond 65535 for a file of at most 32 events a pass.
StartPlan random_plan(Rng& rng, size_t pass_events, bool wide_counts);

// The same plan with every start interrupted: for a stream that the
// processing never ends.
StartPlan interrupting_every_start(Rng& rng, StartPlan plan);

// The iterations of every start together.
uint64_t total_iterations(const StartPlan& plan);

// One line a start, for a person replaying the case.
std::string plan_text(const StartPlan& plan);

} // namespace start_slices
