#pragma once

#include <string>

#include "ProcessingSetups.h"
#include "Rng.h"
#include "WordFile.h"

namespace start_slices {

// The kinds of word file the generator writes.
enum class FileKind {
    Clean,           // whole measurements, some with a full statistics block
    Subdevices,      // measurements of several subdevices, numbers 0 to 40 and of a sign's value
    OrphanEnds,      // ends where no measurement runs: doubled, at the file's start, after data
    Blocks,          // statistics and RAM blocks cut anywhere, cells random or of a sign's value
    NoStart,         // data and ends, no StartMeasure
    NoEnd,           // starts and data, no end sign
    OnlyAllOnesEnds, // every end is the word of all ones, with the new signs (which ignore it)
    SignsOnly,       // control signs and subdevice numbers only
    Between,         // data before the first measurement and between measurements, marked (DataMarks.h)
    Soup,            // any of the pieces above in any order
};

const char* file_kind_name(FileKind kind);
// The kind of that name; false when none has it.
bool file_kind_of(const std::string& name, FileKind& kind);
constexpr unsigned kFileKinds = 10;

struct GeneratedFile {
    FileKind kind;
    WordFile file;
    CaseSettings settings;
};

// A random word file of `kind` for `setup`, its data words of the set-up's
// kind (and some of any value).
GeneratedFile generate_word_file(Rng& rng, const ProcessingSetup& setup, FileKind kind);

// A kind chosen with the generator's weights.
FileKind random_file_kind(Rng& rng);

} // namespace start_slices
