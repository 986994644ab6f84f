#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ProcessingSetups.h"
#include "StartPlan.h"
#include "StartRunner.h"
#include "WordFileGenerator.h"

namespace start_slices {

// What a run may fix instead of leaving it to the seed.
struct CaseChoice {
    std::string setup;        // a set-up's name; empty: any
    std::string file_kind;    // a file kind's name; empty: any
    bool wide_counts = false; // plans may ask for more than 65535 iterations
    // A case on data processing one also runs its long run on the board of
    // the other device class (1 or 2) and compares the two.
    bool compare_classes = false;
};

// One case: a word file, a processing set-up and a plan of starts, all
// drawn from the seed (and the choice).
struct FuzzCase {
    uint64_t seed = 0;
    CaseChoice choice;
    const ProcessingSetup* setup = nullptr;
    GeneratedFile file;
    StartPlan plan;
};

// False (with a reason) when the choice names no set-up or file kind.
bool valid_choice(const CaseChoice& choice, std::string& why);

FuzzCase make_case(uint64_t seed, const CaseChoice& choice);

// One line: the seed, the set-up, the file's kind and size, the settings.
std::string case_line(const FuzzCase& c);

// A seed as the case line and the replay give it.
std::string seed_text(uint64_t seed);

struct CaseResult {
    std::vector<std::string> violations;
    size_t starts = 0;           // starts made, the long run's included
    bool long_run_ended = false; // the long run ended by itself
    StartPlan plan;              // as run: every start interrupted when the long run did not end
    std::string transcripts;     // what the client heard in the long run and the plan
    bool ok() const { return violations.empty(); }
};

// Guards for this build: longer under the sanitizers, and scaled by the
// environment variable ZK_START_SLICES_SLOWDOWN (a factor) when set.
Guards default_guards();

// Runs the long start on a fresh device and then the plan on another fresh
// device, in a scratch folder of its own, and checks both.
CaseResult run_case(const FuzzCase& c, const Guards& guards);

} // namespace start_slices
