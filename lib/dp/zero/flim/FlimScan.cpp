#include "dp/zero/flim/FlimScan.h"

#include <algorithm>
#include <utility>

#include "dp/loops/ClientStreamMarkers.h"
#include "udps/iProcessorDataOutput.h"

namespace dp {

namespace {

constexpr uint32_t kPixelGroupSize = 16;
// The pixel timer counts to 0xFFFF and starts again at 0.
constexpr uint32_t kPixelTimerWrap = 0xFFFF;

bool takes_timing_from_data_flow(int mode) {
    return mode == vocabulary::kPixelTriggerTableFromDataFlow ||
           mode == vocabulary::kPixelTriggerTableFromDataFlowToUser ||
           mode == vocabulary::kPixelTriggerTableFromDataFlowToFile;
}

bool applies_stored(int mode) {
    return mode == vocabulary::kPixelTriggerTableFromFile || mode == vocabulary::kPixelTriggerTableFromUser;
}

// Duration index at the start of a pass, and below pixel 0 at the end of a
// backward one.
constexpr int32_t kPassStart = -1;
constexpr int32_t kBeforeFirstPixel = -2;

// A pixel that never had a duration counted has no dwell time to correct
// by; it keeps its value.
double correction_factor(double mean, uint32_t count) { return count == 0 ? 1.0 : mean / count; }

} // namespace

FlimScan::FlimScan(udps::iProcessorDataOutput& output, vocabulary::FlimCounters& counters, iFlimMarkerSink& markers)
    : output_(output), counters_(counters), markers_(markers) {}

void FlimScan::start(vocabulary::FlimScanSettings settings) {
    const bool keeps_table = pixel_timing_ && takes_timing_from_data_flow(settings.pixel_trigger_mode) &&
                             settings.pixels_per_line == settings_.pixels_per_line;
    settings_ = std::move(settings);
    const uint32_t p = settings_.pixels_per_line;
    const std::size_t entries = 2 * std::size_t{p};
    last_pixel_ = p == 0 ? 0 : p - 1;
    // A line is scanned at least once, also when no repeat was given.
    line_repeat_ = std::max<uint32_t>(settings_.line_repeat, 1);
    pixel_timing_ = takes_timing_from_data_flow(settings_.pixel_trigger_mode);
    applies_stored_table_ = applies_stored(settings_.pixel_trigger_mode);

    if (pixel_timing_ || applies_stored_table_) {
        counts_.assign(entries, 0);
    } else {
        counts_.clear();
    }
    if (applies_stored_table_) {
        table_ = std::move(settings_.stored_table);
        // Entries the device did not fill leave their pixels as they are.
        table_.resize(entries, 1.0);
    } else if (pixel_timing_) {
        // Until the first row completes, the file would hold the table of
        // the last measurement with this scanner, as the device keeps it.
        if (!keeps_table) table_.assign(entries, 0.0);
    } else {
        table_.clear();
    }
    settings_.stored_table.clear();

    pixel_group_count_ = 0;
    line_ = 0;
    pixel_ = 0;
    current_row_ = 0;
    previous_row_ = 0;
    forward_ = !settings_.both_way_scan;
    line_sum_ = 0;
    repetitions_left_ = line_repeat_;
    in_line_ = false;
    counters_.clear();
}

void FlimScan::pixel_begin(bool msb_first) {
    if (msb_first && pixel_timing_) msb_pending_ = true;
    counters_.count_pixel_mark();
    if (pixel_timing_) duration_pending_ = true;

    if (in_line_) {
        if (applies_stored_table_ && repetitions_left_ == 1) scale_current_pixel();
        if (forward_) {
            if (pixel_ < last_pixel_) ++pixel_;
        } else if (pixel_ > 0) {
            --pixel_;
        }
    } else {
        // The first mark of a pass starts its pixel timing.
        accumulator_ = 0;
        duration_index_ = kPassStart;
        in_line_ = true;
        if (settings_.both_way_scan) forward_ = !forward_;
    }

    if (++pixel_group_count_ == kPixelGroupSize) {
        output_.flim_pixel_group();
        pixel_group_count_ = 0;
        markers_.write_flim_marker(kFlimPixelGroupMarker);
    }
}

void FlimScan::line_end(bool msb_first) {
    if (msb_first && pixel_timing_) msb_pending_ = true;
    counters_.count_line_mark();
    if (pixel_timing_) duration_pending_ = true;

    if (applies_stored_table_ && repetitions_left_ == 1) scale_current_pixel();
    pixel_ = (settings_.both_way_scan && forward_) ? last_pixel_ : 0;

    if (--repetitions_left_ == 0) {
        line_done_ = true;
        if (line_ + 1 < settings_.line_count) ++line_;
        repetitions_left_ = line_repeat_;
    }

    in_line_ = false;
    output_.flim_line_end();
    pixel_group_count_ = 0;
    markers_.write_flim_marker(kFlimLineEndMarker);
}

void FlimScan::frame_begin() {
    counters_.count_frame();
    markers_.write_flim_marker(kFlimFrameMarker);
}

void FlimScan::pixel_timer_overflow() { accumulator_ += kPixelTimerWrap; }

void FlimScan::duration_word(uint32_t word) {
    const uint32_t low_byte = word & 0xFF;
    if (duration_index_ == kPassStart) {
        // The first duration word of a pass only marks where it begins.
        if (msb_pending_) {
            msb_pending_ = false;
            return;
        }
        duration_pending_ = false;
        duration_index_ = forward_ ? 0 : static_cast<int32_t>(last_pixel_);
        return;
    }
    if (msb_pending_) {
        accumulator_ += low_byte * 256;
        msb_pending_ = false;
        return;
    }

    const uint32_t duration = accumulator_ + 1 + low_byte;
    duration_pending_ = false;
    count_duration(duration);
    if (line_done_) complete_row();
    accumulator_ = 0;
    // Past either end of the line every further duration of the pass is
    // dropped; the index stops just beyond it, so that it can neither
    // overflow nor be taken for the start of a new pass.
    if (forward_) {
        if (duration_index_ < static_cast<int32_t>(settings_.pixels_per_line)) ++duration_index_;
    } else {
        duration_index_ = duration_index_ > 0 ? duration_index_ - 1 : kBeforeFirstPixel;
    }
}

void FlimScan::count_duration(uint32_t duration) {
    // More durations in a pass than the line has pixels: they belong to no
    // pixel and would land in the other row's entries or beyond the table.
    if (duration_index_ < 0 || static_cast<uint32_t>(duration_index_) >= settings_.pixels_per_line) return;
    const std::size_t offset = (settings_.both_way_scan && (current_row_ & 1) != 0) ? settings_.pixels_per_line : 0;
    counts_[offset + static_cast<std::size_t>(duration_index_)] += duration;
    line_sum_ += duration;
}

void FlimScan::complete_row() {
    const uint32_t p = settings_.pixels_per_line;
    const bool keep_counts = settings_.pixel_trigger_mode == vocabulary::kPixelTriggerTableFromDataFlowToFile;
    if (p != 0 && settings_.both_way_scan) {
        // Rows are completed in pairs: an even row waits for the odd one.
        if ((current_row_ & 1) != 0) {
            const double mean = static_cast<double>(line_sum_) / p * 0.5;
            hand_over_row(mean, 0, previous_row_);
            hand_over_row(mean, p, current_row_);
            if (!keep_counts) {
                std::fill(counts_.begin(), counts_.end(), 0u);
                line_sum_ = 0;
            }
        }
    } else if (p != 0) {
        const double mean = static_cast<double>(line_sum_) / p;
        hand_over_row(mean, 0, current_row_);
        if (!keep_counts) {
            std::fill(counts_.begin(), counts_.begin() + p, 0u);
            line_sum_ = 0;
        }
    }
    line_done_ = false;
    previous_row_ = current_row_;
    current_row_ = line_;
}

void FlimScan::hand_over_row(double mean, uint32_t first_entry, uint32_t row) {
    const bool counts_to_user = settings_.pixel_trigger_mode == vocabulary::kPixelTriggerTableFromDataFlowToUser;
    for (uint32_t j = 0; j < settings_.pixels_per_line; ++j) {
        const std::size_t entry = first_entry + j;
        table_[entry] = correction_factor(mean, counts_[entry]);
        const FlimPosition at = position_of(j, row);
        if (counts_to_user) {
            output_.set_pixel(at.x, at.y, counts_[entry]);
        } else {
            output_.scale_pixel(at.x, at.y, table_[entry]);
        }
    }
}

void FlimScan::scale_current_pixel() {
    if (table_.empty()) return;
    const FlimPosition at = position_of(pixel_, line_);
    output_.scale_pixel(at.x, at.y, table_[table_entry(pixel_, line_)]);
}

std::size_t FlimScan::table_entry(uint32_t pixel, uint32_t line) const {
    const bool second_half = settings_.both_way_scan && (line & 1) != 0;
    return pixel + (second_half ? std::size_t{settings_.pixels_per_line} : 0);
}

FlimPosition FlimScan::position_of(uint32_t pixel, uint32_t line) const {
    if (!settings_.xy_swap) return {pixel, line};
    const uint32_t p = settings_.pixels_per_line;
    const uint32_t l = settings_.line_count;
    return {line < l ? l - line - 1 : 0, pixel < p ? p - pixel - 1 : 0};
}

LineCorrectionTable FlimScan::line_correction_table() const {
    return {static_cast<uint16_t>(settings_.pixels_per_line), settings_.both_way_scan, table_};
}

} // namespace dp
