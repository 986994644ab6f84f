#pragma once
// Reads once, through the viewer's own reader, everything the file reader
// window and its frame windows, histograms and exports may read of a
// recording. It runs in a child process before the viewer opens a file
// (RecordingCheck): when libhdf5 crashes on a damaged file, it takes only
// that process down.

#include <string>

// The first problem found, as a short sentence; empty when every read of a
// part that the file lists succeeded.
std::string walk_recording(const std::string& path);
