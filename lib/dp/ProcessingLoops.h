#pragma once

#include <memory>

#include "dp/ProcessingChoice.h"
#include "dp/iProcessingHost.h"
#include "dp/iProcessingLoop.h"

namespace dp {

// Data processing one for the word width; none when its set-up fails. Every
// failure is logged, whatever its kind, so that the thread can fall back.
std::unique_ptr<iProcessingLoop> try_processing_one(iProcessingHost& host, bool wide_words);

// The older loop `loop` as far as the host offers what it needs: data
// processing zero and 2 need the zero side, the camera and Counter1 loops the
// older-loop side (the camera loop its camera side too), the 2DDLDHR loop the
// older-loop and delay-line sides. None where a side is missing: the set-up
// fails, rather than a loop reading the stream without deciding its ends.
std::unique_ptr<iProcessingLoop> set_up_older_loop(const HostInterfaces& offered, Loop loop);

} // namespace dp
