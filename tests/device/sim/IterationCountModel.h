#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "device/sim/FpgaDummy.h"
#include "device/sim/GpxDummy.h"

// The simulated device's own iteration count, checked against a plain model
// of firmware counting on random word files read in random block sizes:
// a start delivers the cycled file up to and with the word that ends its
// last iteration, and nothing after it. Used by the device tests (a short
// run with a fixed seed) and by benchmarks/sim_count_property_run (a long
// one).
namespace iteration_count_model {

// A word file: its words (64-bit words in 64-bit files) and its text.
struct WordFile {
    bool wide = false;
    std::vector<uint64_t> words;
    std::string text() const {
        std::string text;
        char token[24];
        for (uint64_t w : words) {
            if (wide)
                std::snprintf(token, sizeof token, "%016llX\n", static_cast<unsigned long long>(w));
            else
                std::snprintf(token, sizeof token, "%08X\n", static_cast<unsigned>(w));
            text += token;
        }
        return text;
    }
};

// One case: the file, the start's iterations and the sizes of the reads.
struct Case {
    WordFile file;
    uint32_t iterations = 1;
    std::vector<int> read_sizes;
};

inline uint64_t sign(bool wide, unsigned code) { return (wide ? 0xFFFFFFFFFFFFFFF0ull : 0xFFFFFFF0ull) | code; }

// Files of 1 to 40 words: hits, every sign, StartMeasure and both ends more
// often, subdevice numbers 0 to 40 or of a sign's value, and in 64-bit files
// data words with a sign's value in one half.
inline Case random_case(std::mt19937& rng) {
    Case c;
    c.file.wide = rng() % 2 == 0;
    const bool wide = c.file.wide;
    const size_t count = 1 + rng() % 40;
    for (size_t k = 0; k < count; ++k) {
        uint64_t w = 0;
        switch (rng() % 10) {
        case 0:
        case 1: w = sign(wide, 12); break;
        case 2:
        case 3: w = sign(wide, 0); break;
        case 4: w = sign(wide, 15); break;
        case 5: w = sign(wide, rng() % 16); break;
        case 6:
            c.file.words.push_back(sign(wide, 2));
            w = rng() % 3 == 0 ? sign(wide, rng() % 16) : rng() % 41;
            break;
        case 7:
            if (wide) {
                // One call to the generator a statement: the same cases
                // whatever order a compiler evaluates operands in.
                const uint64_t half = 0xFFFFFFF0u | (rng() % 16);
                const bool high = rng() % 2 == 0;
                const uint64_t other = rng() % 1000;
                w = high ? (half << 32) | other : (other << 32) | half;
                break;
            }
            [[fallthrough]];
        default: {
            const uint64_t high = rng() & 0x7FFFFFFF;
            w = wide ? (high << 32) | rng() : high;
        }
        }
        c.file.words.push_back(w);
    }
    c.iterations = rng() % 4 == 0 ? 1 : 1 + rng() % 20;
    // One word of the file up to the device's buffer size.
    const unsigned word = wide ? 8 : 4;
    const unsigned sizes = (device::CGPX_Dummy::FpgaDummy::kBufferSize - word) / 4 + 1;
    for (int k = 0; k < 64; ++k) c.read_sizes.push_back(static_cast<int>(word + 4 * (rng() % sizes)));
    return c;
}

// The 32-bit values a start delivers, by the firmware rule written out word
// by word; at most `most` of them (a file whose count never ends).
inline std::vector<uint32_t> expected(const Case& c, size_t most) {
    const bool wide = c.file.wide;
    std::vector<uint32_t> values;
    bool number_due = false;
    uint32_t subdevice = 0;
    uint32_t open = 0;
    uint32_t ended = 0;
    for (size_t k = 0; values.size() < most; k = (k + 1) % c.file.words.size()) {
        const uint64_t w = c.file.words[k];
        if (wide) {
            values.push_back(static_cast<uint32_t>(w));
            values.push_back(static_cast<uint32_t>(w >> 32));
        } else {
            values.push_back(static_cast<uint32_t>(w));
        }
        const uint32_t bit = 1u << (subdevice % 32);
        bool closes = false;
        if (wide) {
            // The word after SubDeviceNumberFollow gives the number in its
            // low half, whatever it holds; only EndOfMeasure closes.
            if (number_due) {
                number_due = false;
                subdevice = static_cast<uint32_t>(w);
            } else if (w == sign(true, 2)) {
                number_due = true;
            } else if (w == sign(true, 12)) {
                open |= bit;
            } else if (w == sign(true, 0)) {
                closes = true;
            }
        } else {
            if (w == sign(false, 2)) {
                number_due = true;
            } else if (number_due) {
                number_due = false;
                subdevice = static_cast<uint32_t>(w);
            } else if (w == sign(false, 12)) {
                open |= bit;
            } else if (w == sign(false, 0) || w == sign(false, 15)) {
                closes = true;
            }
        }
        if (closes) {
            open &= ~bit;
            if (open == 0 && ++ended == c.iterations) break;
        }
    }
    if (values.size() > most) values.resize(most);
    return values;
}

// What the device delivers for the case, read in the case's sizes in turn
// until a read gives nothing or `most` values have come.
inline std::vector<uint32_t> delivered(const Case& c, size_t most) {
    static int counter = 0;
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("zk_count_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::ofstream(path) << c.file.text();
    std::vector<uint32_t> values;
    {
        auto gpx = std::make_shared<device::CGPX_Dummy>(0, "model");
        device::CGPX_Dummy::FpgaDummy fpga(gpx, path.string());
        fpga.reg_set(device::CGPX_Dummy::FpgaDummy::kIterationsRegister, c.iterations);
        fpga.start();
        std::vector<uint32_t> block(device::CGPX_Dummy::FpgaDummy::kBufferSize / 4);
        for (size_t k = 0; values.size() < most; ++k) {
            const int got = fpga.read_data(block.data(), c.read_sizes[k % c.read_sizes.size()]);
            if (got <= 0) break;
            values.insert(values.end(), block.begin(), block.begin() + got / 4);
        }
    }
    std::filesystem::remove(path);
    if (values.size() > most) values.resize(most);
    return values;
}

} // namespace iteration_count_model
