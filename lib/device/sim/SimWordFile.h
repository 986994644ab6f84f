#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The contents of a simulation data file, read once into memory.
//
// The file is white-space separated hexadecimal text. Its first token fixes
// the word width: 8 characters for 32-bit words, 16 (or more: only 16 are
// looked at) for 64-bit words. The device reads the file as a sequence of
// reads of at most 8 hexadecimal digits each, so a 16-digit token gives two
// reads (high half first); reading restarts at the beginning of the file
// at its end or at the first text that is not hexadecimal.
struct SimWordFile {
    enum class Width { Bits32, Bits64 };

    Width width = Width::Bits32;
    // The successive reads, in file order, up to the end of the file or to
    // the first text that is not hexadecimal; never empty.
    std::vector<uint32_t> reads;
    // Line (from 1) of the text that stopped reading before the end of the
    // file; 0 when the whole file was read.
    size_t stopped_at_line = 0;
};

// Parses file contents. Raises error::NoSimFile "GPX_Dummy[361]: FpgaDummy"
// for a text without any token and "GPX_Dummy[358]: FpgaDummy" for a first
// token of another width or a text that gives no word at all.
SimWordFile parse_sim_words(const std::string& text);

// Reads and parses the file; error::NoSimFile "GPX_Dummy[333]: FpgaDummy"
// when it cannot be opened, followed by the path and the reason when it is
// no regular file (a device, a FIFO) or larger than 1 GiB; else as
// parse_sim_words.
SimWordFile load_sim_word_file(const std::string& path);
