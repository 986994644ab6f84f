// The simulated device's word file: parsing, and the replay of its words
// through the end-of-stream finder of its width.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "device/sim/EndOfStreamFinders.h"
#include "device/sim/SimFileReaders.h"
#include "device/sim/SimWordFile.h"
#include "device/sim/StreamReading.h"

namespace {

// A few passes over the file's reads, in reads of varying size, so the bulk
// copies and the single steps both meet the file's signs, as each
// processing reads them; then the words an interrupt would send.
template <class Reader, class Finder>
void replay_some(const SimWordFile& file, const CGPX_Dummy_::StreamReading& reading) {
    Finder finder(reading);
    Reader reader(file.reads, finder);
    std::vector<unsigned char> out(64 * sizeof(uint32_t));
    const size_t total = 3 * file.reads.size() + 8;
    size_t delivered = 0;
    size_t capacity = 1;
    int remaining = 1 << 30;
    while (delivered < total) {
        const size_t stored = CGPX_Dummy_::replay(reader, finder, remaining, out.data(), capacity);
        if (stored == 0) break;
        delivered += stored;
        capacity = capacity % 64 + 1;
    }
    const uint32_t high_half = finder.high_half_due() ? reader.next() : 0;
    finder.close(high_half);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SimWordFile file;
    try {
        file = parse_sim_words(text);
    } catch (const error::NoSimFile&) {
        return 0;
    }
    if (file.reads.empty()) __builtin_trap(); // a parsed file always has a read
    using CGPX_Dummy_::Processing;
    for (const Processing processing : {Processing::Zero, Processing::Two, Processing::One, Processing::Camera,
                                        Processing::Counter, Processing::HighResolution}) {
        for (const bool new_signs : {false, true}) {
            CGPX_Dummy_::StreamReading reading;
            reading.processing = processing;
            reading.new_signs = new_signs;
            reading.expected_subdevices = new_signs ? 3u : 1u;
            // A board's 16-bit units, which data processing one pairs into
            // 32-bit words.
            reading.cesys = processing == Processing::One && file.width == SimWordFile::Width::Bits32;
            if (file.width == SimWordFile::Width::Bits32) {
                replay_some<CGPX_Dummy_::FileReader32, CGPX_Dummy_::EndOfStreamFinder32>(file, reading);
            } else {
                replay_some<CGPX_Dummy_::FileReader64, CGPX_Dummy_::EndOfStreamFinder64>(file, reading);
            }
        }
    }
    return 0;
}
