#pragma once

#include <string>
#include <vector>

#include "ClientRecorder.h"
#include "StartRunner.h"

namespace start_slices {

// What the client heard, one line a start, in short: "M" a measurement's
// start callback, "E" its end callback, "S" a statistics block, "T" a
// millisecond tick, "8e" eight events in a row, "C1" a completion with
// reason 1. Long lines keep their beginning and their end. Each line is named by the start that
// `starts` says began its segment, with what the client's calls returned.
std::string transcript(const std::vector<ClientRecorder::Note>& notes, const std::vector<StartOutcome>& starts);

} // namespace start_slices
