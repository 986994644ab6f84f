#pragma once
// Reads once, through the viewer's own reader and in its order, everything
// the file reader window and its frame windows, histograms and exports may
// read of a recording. It runs in a child process before the viewer opens a
// file (RecordingCheck): when libhdf5 crashes on a damaged file, it takes
// only that process down.

#include "hdf5/RecordingGaps.h"

#include <string>

struct RecordingWalkResult {
    // Why the viewer cannot work with the file, as a short sentence; empty
    // when it can.
    std::string problem;
    // What could not be read; the viewer shows the rest.
    RecordingGaps gaps;
};

RecordingWalkResult walk_recording(const std::string& path);
