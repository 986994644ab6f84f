#pragma once

#include <string>
#include <vector>

#include "HeardStart.h"
#include "ProcessingSetups.h"
#include "StartRunner.h"

namespace start_slices {

// The iteration count each start of a run ran with: the count it asked for
// when the device took it, else the one before (1 after opening).
std::vector<unsigned> counts_in_effect(const std::vector<StartOutcome>& starts);

// What holds for every start whatever its stream, checked without the long
// run: it is made once the status reads idle; it completes exactly once,
// with reason 1 when it ended by itself (then after exactly its count of
// measurements, each from a start callback to an end callback) and 2 only
// when the client interrupted it; nothing of it comes after its completion;
// no measurement is open at its completion; no event and no statistics
// block outside a measurement, no end without a start; the status reads
// idle after it; it delivers no more ends of a measurement than its count
// (no flood), nothing with a count of 0. `long_run_ended` tells that the
// long start on a fresh device ended by itself, so this start should have
// too unless interrupted. One line a violation.
std::vector<std::string> check_start(const StartOutcome& start, const HeardStart& heard, unsigned count,
                                     bool long_run_ended);

// Data of no measurement reaches no pipe: for a file whose words between
// measurements are marked (DataMarks.h), no event of a measurement is made
// of one.
std::vector<std::string> check_marks(const HeardStart& heard, const ProcessingSetup& setup);

} // namespace start_slices
