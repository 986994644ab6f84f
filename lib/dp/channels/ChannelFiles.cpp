/*
 * Turns number files into lookup vectors for a one-dimensional detector. Each reader loads the
 * whole text, has the tokenizer extract the numbers and lays them over a default: the identity for
 * channels, 128 live lines for the bridge. A refused file gives an empty vector, on which
 * load_channel_maps keeps its own default.
 */
#include "dp/channels/ChannelFiles.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "core/ConsoleText.h"
#include "core/RegularFile.h"
#include "dp/channels/ChannelFileTokenizer.h"
#include "dp/channels/ChannelMaps.h"

namespace dp {

namespace {

constexpr std::size_t kChannelFileSize = 256;
constexpr std::size_t kBridgeFileLines = 128;

void warn_unopened(const std::string& file_name) {
    print_text(stderr, "WARNING: unable to open 1D channel file %s\n", file_name.c_str());
}

} // namespace

std::vector<uint32_t> read_channel_file(const std::string& file_name) {
    const RegularFileText file = read_regular_file(file_name, kMaxTableFileBytes);
    if (file.refusal != FileRefusal::None) {
        warn_unopened(file_name);
        return {};
    }
    std::istringstream in(file.text);
    const std::vector<uint32_t> numbers = read_channel_numbers(in);
    std::vector<uint32_t> map = identity_channel_map();
    // The position in the file is the physical channel: "7 3" sets channels 0 and 1 only. Numbers
    // after the 256th lengthen the map.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i < map.size()) {
            map[i] = numbers[i];
        } else {
            map.push_back(numbers[i]);
        }
    }
    if (numbers.size() < kChannelFileSize)
        print_text(stderr, "WARNING : less than 256 numeric values found in 1D channel file %s\n", file_name.c_str());
    return map;
}

std::vector<uint32_t> read_bridge_file(const std::string& file_name) {
    const RegularFileText file = read_regular_file(file_name, kMaxTableFileBytes);
    if (file.refusal != FileRefusal::None) {
        warn_unopened(file_name);
        return {};
    }
    std::istringstream in(file.text);
    const std::vector<uint32_t> numbers = read_channel_numbers(in);
    std::vector<uint32_t> map(kBridgeFileLines, kLineLive);
    for (const uint32_t n : numbers) {
        print_text(stdout, "bridgefile reading - line to correct: %" PRIu32 "\n", n);
        // The sum is taken in 64 bits because 4294967295 + 1 would wrap to 0 and pass. Line n + 1
        // must exist, as it is marked below.
        if (n + uint64_t{1} < map.size()) {
            if (n > 0) {
                print_text(stdout, "bridgefile reading - line to tag before with 1: %" PRIu32 "\n", n - 1);
                map[n - 1] |= kNextLineDead;
            }
            // The dead line keeps the marks of dead neighbours of its own.
            const uint32_t old = map[n];
            map[n] = old == (kLineLive | kPreviousLineDead) ? kPreviousLineDead
                     : old == (kLineLive | kNextLineDead)   ? kNextLineDead
                                                            : 0u;
            map[n + 1] |= kPreviousLineDead;
            print_text(stdout, "bridgefile reading - line to tag after with 2: %" PRIu32 "\n", n + 1);
        } else {
            map.push_back(kPreviousLineDead);
        }
    }
    return map;
}

} // namespace dp
