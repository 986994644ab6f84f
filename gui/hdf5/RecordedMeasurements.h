#pragma once
// After a recording has stopped: how many measurements its file holds, and
// what to tell the user when that is fewer than the measurements that
// finished while it ran (their frames never reached the file).

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// The length of the closed file's "mapMeasToFrameIndex"; none when the file
// or the dataset cannot be read.
std::optional<uint64_t> recorded_measurements(const std::string& path);

// Empty when the file holds at least the measurements that finished.
QString lost_measurements_text(uint64_t finished, uint64_t recorded);
