#pragma once

#include "core/Log1.h"

namespace device {

// Reports of the GPX chips' bring-up and access go to the log's stream
// reports under one tag.
inline void report_gpx(const char* text) { log_stream_report("GPX", text); }

} // namespace device
