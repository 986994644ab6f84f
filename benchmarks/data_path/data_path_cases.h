#pragma once

// The cases of the data-path benchmark, one function per road. The
// benchmark's main registers them in the order of their word sets, so that
// each set is generated once.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "data_path_shared.h"

namespace data_path {

// The 2D delay line with positions in the words (delay_line_cases.cpp):
// one x-y image; the same with a stretch on both axes; an x-y image and the
// raw event stream at once.
void delay_line_xy_image(benchmark::State& state);
void delay_line_xy_image_stretched(benchmark::State& state);
void delay_line_xy_image_and_raw_stream(benchmark::State& state);

// TDC hits (tdc_cases.cpp): a histogram and the raw event stream of 32-bit
// words; the same of 64-bit words with time tags; a histogram of words with
// a start counter.
void tdc_histogram(benchmark::State& state);
void tdc_raw_event_stream(benchmark::State& state);
void tdc_time_tag_histogram(benchmark::State& state);
void tdc_time_tag_raw_event_stream(benchmark::State& state);
void tdc_start_counter_histogram(benchmark::State& state);

// TDC hits handed to client callbacks (callback_cases.cpp): user callbacks
// and buffered-data callbacks.
void tdc_user_callbacks(benchmark::State& state);
void tdc_buffered_data_callbacks(benchmark::State& state);

// Raw delay-line hits assembled into quads, into one x-y image
// (quad_cases.cpp): data processing one; data processing zero and 2, each
// single-hit and multi-hit.
void delay_line_xy_image_processing_one(benchmark::State& state);
void quads_xy_image(benchmark::State& state);
void quads_xy_image_processing_two(benchmark::State& state);
void multi_hit_quads_xy_image(benchmark::State& state);
void multi_hit_quads_xy_image_processing_two(benchmark::State& state);

// The TDC stream of 32-bit words: the default layout (channel in the top 4
// bits, time in the low 28), 8 channels, times below kTdcTimes.
constexpr uint32_t kTdcTimes = 1u << 16;
constexpr uint32_t kTdcTimeMask = 0x0FFFFFFF;
const WordSet<uint32_t>& tdc_words();
const char* const kTdcIni = "[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\n";

} // namespace data_path
