#pragma once

#include <cstdint>
#include <string>

#include "FuzzCase.h"

namespace start_slices {

// The folder a failing case is written to: start_slices_<seed> in the
// current folder.
std::string case_folder_name(uint64_t seed);

// Writes the case into `folder`, which it creates: the word file, the ini
// file, the plan as run, the violations, what the client heard and how to
// replay it. Returns the folder's path.
std::string write_case(const FuzzCase& c, const CaseResult& result, const std::string& folder);

// Runs the case; when it fails, prints its line and violations to standard
// output and writes it to its folder (named on the output).
CaseResult run_reported(const FuzzCase& c, const Guards& guards);

} // namespace start_slices
