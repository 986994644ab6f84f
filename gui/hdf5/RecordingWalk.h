#pragma once
// Reads once, through the viewer's own reader and in its order, everything
// the file reader window and its frame windows, histograms and exports may
// read of a recording. It runs in a child process before the viewer opens a
// file (RecordingCheck): when libhdf5 crashes on a damaged file, it takes
// only that process down.

#include "hdf5/RecordingGaps.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct RecordingWalkResult {
    // Why the viewer cannot work with the file, as a short sentence; empty
    // when it can.
    std::string problem;
    // The problem is that a recording writes the file now.
    bool being_recorded = false;
    // What could not be read; the viewer shows the rest.
    RecordingGaps gaps;
};

// How far a walk has come. The check's child writes it as a line of its
// standard error, which the program reads while the child runs.
struct RecordingWalkProgress {
    enum Stage : int {
        describing = 1, // each member's description: done of `total` members
        reading = 2,    // each raw image's pixels: done of `total` images
    };
    int stage = describing;
    uint64_t done = 0;
    uint64_t total = 0;

    // "progress <stage> <done> <total>".
    std::string to_line() const;
    // None for any other line.
    static std::optional<RecordingWalkProgress> from_line(const std::string& line);
    bool operator==(const RecordingWalkProgress& other) const {
        return stage == other.stage && done == other.done && total == other.total;
    }
};
using RecordingWalkReport = std::function<void(const RecordingWalkProgress&)>;

// Reports on every member, as it goes. A flush that a killed recording
// left half done is completed first (complete_interrupted_commit).
RecordingWalkResult walk_recording(const std::string& path, const RecordingWalkReport& report = {});
