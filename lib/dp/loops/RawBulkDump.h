#pragma once

#include <cstddef>
#include <string>

#include "dp/loops/iLoopHost.h"

namespace dp {

// Blocks are dumped when bulk saving is on and the device is not simulated
// (the simulation reads its words from such a file); data processing zero and
// 2 also want a debug level other than 0.
inline bool dumps_raw_blocks(const RawDumpSettings& settings, bool needs_debug_level) {
    return settings.save_bulk && !settings.simulation && (!needs_debug_level || settings.debug_level != 0);
}

// How a loop writes its blocks into the bulk data file, and which words it
// leaves out (the empty signs, which carry nothing).
enum class RawDumpFormat {
    // 32-bit words, "%08X"; without -2 (Nop) and -13 (DummyNop).
    Words32,
    // 32-bit words, "%08X"; without -2, -1 and -13.
    Words32WithoutEnds,
    // Pairs of 32-bit words, high half first, "%08X%08X"; without the pairs
    // whose low half is -2 or -13.
    Pairs32,
    // 64-bit words, "%016llX"; without -2, -1 and -13.
    Words64WithoutEnds,
};

// Appends every block of a loop to the bulk data file, one word per line.
// The file is opened ("at") and closed for every block, so that it can be
// read while the device runs. A file that cannot be opened is skipped: the
// block is dropped, and the first failure is logged.
class RawBulkDump {
public:
    RawBulkDump(std::string path, RawDumpFormat format);

    // `bytes` of whole words (a partial word at the end is not written).
    void append(const unsigned char* block, size_t bytes);

private:
    std::string path_;
    RawDumpFormat format_;
    bool failure_logged_ = false;
};

} // namespace dp
