#pragma once
// After a recording has stopped: what to tell the user when its file holds
// fewer measurements than finished while it ran (their frames never reached
// the file), and when a stop cut short left frames unwritten.

#include <QString>

#include <cstdint>

// Empty when the file holds at least the measurements that finished.
QString lost_measurements_text(uint64_t finished, uint64_t recorded);

// Empty for none.
QString unwritten_frames_text(uint64_t frames);
