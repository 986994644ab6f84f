/*
 * Collects packed words in call order, so a test compares value and width together: 0x1 at 32 bits
 * differs from 0x1 at 64.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "vocabulary/contracts/iPackedOutput.h"

// Keeps every word written, with the width it was written in.
class RecordingPackedOutput : public vocabulary::iPackedOutput {
public:
    struct Word {
        int bits;
        std::uint64_t value;
        bool operator==(const Word& other) const { return bits == other.bits && value == other.value; }
    };

    void write32(std::uint32_t word) override { words.push_back({32, word}); }
    void write64(std::uint64_t word) override { words.push_back({64, word}); }

    std::vector<Word> words;
};

// gtest finds this by argument-dependent lookup; ending on std::dec keeps later numbers out of
// hex.
inline void PrintTo(const RecordingPackedOutput::Word& word, std::ostream* os) {
    *os << word.bits << "-bit 0x" << std::hex << word.value << std::dec;
}
