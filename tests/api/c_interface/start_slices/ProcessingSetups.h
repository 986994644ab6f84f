#pragma once

#include <string>
#include <vector>

namespace start_slices {

// What the data words of a set-up's stream carry, so that the generator
// writes words its processing decodes into events.
enum class DataKind {
    TdcHits,   // a channel in the top 4 bits, a time below
    Positions, // delay-line words that carry x, y and the time sum
    Quads,     // raw hits x1, x2, y1, y2 of a 2D delay line on channels 0 to 3
    HrHits,    // raw hits of the three quads of a 2DDLDHR detector, channels 0 to 11
    PairHits,  // raw hits of the two line ends of a 1D delay line, channels 0 and 1
    Counts,    // Counter1 words: eight 4-bit counts
};

// One way the library reads a stream: the device kind, the processing, the
// board's device class and the word width, as the ini file sets them.
struct ProcessingSetup {
    std::string name;
    std::string det_type;
    int dp_type;
    int dev_class;  // 0 leaves the default (class 1, a board of 16-bit units)
    unsigned width; // of the words, 32 or 64
    DataKind data;
    std::string tdc_lines; // of [TDC]
    std::string dld_lines; // of [DLD]
};

// Every set-up the fuzzer runs.
const std::vector<ProcessingSetup>& processing_setups();

// The set-up of that name; null when none has it.
const ProcessingSetup* find_setup(const std::string& name);

// Settings a case adds to its set-up's, chosen with its word file.
struct CaseSettings {
    bool new_signs = false;      // TDC:NewSigns (the 64-bit set-ups have it anyway)
    unsigned subdevice_mask = 1; // TDC:SubdeviceMask
};

// The ini file of a simulated device of `setup` that replays `word_file`.
std::string ini_text(const ProcessingSetup& setup, const CaseSettings& settings, const std::string& word_file);

} // namespace start_slices
