#pragma once

#include <string>

#include "zkModule/SimWordText.h"

namespace device {

// The contents of a simulation data file, read once into memory; the
// format is that of SimWordText. A parsed file is never refused: the
// refusals are raised instead.
using SimWordFile = SimWordText;

// Parses file contents. Raises error::NoSimFile "GPX_Dummy[361]: FpgaDummy"
// for a text without any token and "GPX_Dummy[358]: FpgaDummy" for a first
// token of another width or a text that gives no word at all, each followed
// by `shown_path` and what is wrong.
SimWordFile parse_sim_words(const std::string& text, const std::string& shown_path);

// Reads and parses the file; error::NoSimFile "GPX_Dummy[333]: FpgaDummy",
// followed by the path as resolved from the working folder and the reason,
// when it cannot be opened or read, is no regular file (a device, a FIFO)
// or is larger than 1 GiB; else as parse_sim_words, with the same path.
SimWordFile load_sim_word_file(const std::string& path);

} // namespace device
