#pragma once

#include <optional>

namespace dp {

// Processing numbers the loops report.
constexpr int kProcessingZero = 0;
constexpr int kProcessingOne = 1;
constexpr int kProcessingTwo = 2;

// The loops the thread can run.
enum class Loop {
    Unpacker32,       // data processing one, 32-bit words
    Unpacker64,       // data processing one, 64-bit words
    SecondGeneration, // data processing 2
    Srm,
    Counter1,
    Dld2HR32,
    Dld2HR64,
    Zero, // data processing zero
};

struct ProcessingChoice {
    Loop loop;
    // The number the loop reports once it is set up.
    int processing;
};

// The choice by control:dpType, detector kind and input word width, with the
// log lines it makes; none when no loop can run (a 2DDLDHR device whose
// input format is neither 32 nor 64 bits wide).
std::optional<ProcessingChoice> choose_processing(int dp_type, int device_type, unsigned total_bits);

// Logs why data processing one could not be set up (`text` ends with a line
// end), then that it was not activated; the older loop runs instead.
void log_processing_one_failure(const char* text);

// The older loop of the detector kind: what runs when data processing one is
// not asked for or cannot be set up.
std::optional<ProcessingChoice> choose_older_loop(int dp_type, int device_type, unsigned total_bits);

} // namespace dp
