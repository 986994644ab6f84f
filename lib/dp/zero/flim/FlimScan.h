#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dp/loops/iLoopHost.h"
#include "vocabulary/shared/FlimCounters.h"
#include "vocabulary/words/FlimScanSettings.h"

namespace udps {
class iProcessorDataOutput;
} // namespace udps

namespace dp {

// Where the scan's markers go: the client's word stream of the older
// interface (-3 frame, -8 pixel group, -9 line end). The loop writes them
// under the device spin lock.
class iFlimMarkerSink {
public:
    virtual ~iFlimMarkerSink() = default;
    virtual void write_flim_marker(int64_t marker) = 0;
};

// A pixel as the pipes see it, after the XY swap.
struct FlimPosition {
    uint32_t x = 0;
    uint32_t y = 0;
};

// The scanner's pixel, line and frame marks as data processing zero follows
// them: which pixel is being scanned, the measured dwell time of every pixel
// and the line correction table derived from it. One object per loop; it
// lives, and keeps its scan state, as long as the loop. Everything runs on
// the loop's thread. Apart from `start`, no operation takes a lock,
// allocates or logs: the tables are sized when a measurement starts.
class FlimScan {
public:
    // The pipe list, the device's counters and the client's word stream
    // outlive the scan.
    FlimScan(udps::iProcessorDataOutput& output, vocabulary::FlimCounters& counters, iFlimMarkerSink& markers);

    // StartMeasure on the TDC path, for every device type: takes the
    // settings this measurement runs with, moves the scan to pixel 0 of line
    // 0, clears the duration counts and the three counters. Allocates.
    void start(vocabulary::FlimScanSettings settings);

    // Codes 9 (`msb_first`, PixelBeginWithMSB) and 8 (PixelBeginWithLSB).
    void pixel_begin(bool msb_first);
    // Codes 6 (`msb_first`, LineEndWithMSB) and 7 (LineEndWithLSB). Without
    // pixel timing, code 6 is first the loop's pulse-ID check.
    void line_end(bool msb_first);
    // Code 13 (RamBegin) on a FLIM device.
    void frame_begin();
    // Code 3, and code 5 without TDC:NewSigns, on a FLIM device.
    void pixel_timer_overflow();

    // True while the next word, whatever it is, is a duration word.
    bool duration_word_pending() const { return duration_pending_ || msb_pending_; }
    // The pending duration word; only its low byte counts. No event.
    void duration_word(uint32_t word);
    // The stream that announced a duration word stopped before it came.
    void forget_duration_word() {
        duration_pending_ = false;
        msb_pending_ = false;
    }

    // Pixel timing comes from the data flow (modes 2 to 4).
    bool pixel_timing() const { return pixel_timing_; }
    int pixel_trigger_mode() const { return settings_.pixel_trigger_mode; }

    // What a photon's event needs: whether the scan is within a line, and
    // where.
    bool in_line() const { return in_line_; }
    FlimPosition position() const { return position_of(pixel_, line_); }
    // The pixel group count of a FLIM client word; reset to 0 when taken.
    uint32_t take_pixel_group_count() {
        const uint32_t count = pixel_group_count_;
        pixel_group_count_ = 0;
        return count;
    }

    uint32_t pixel() const { return pixel_; }
    uint32_t line() const { return line_; }
    // The 2P duration counts and correction factors (empty without a table
    // mode).
    const std::vector<uint32_t>& duration_counts() const { return counts_; }
    const std::vector<double>& correction_table() const { return table_; }
    // The table as "line_cor.txt" is written from it at the end of a
    // measurement in the mode TableFromDataFlowToFile.
    LineCorrectionTable line_correction_table() const;

private:
    FlimPosition position_of(uint32_t pixel, uint32_t line) const;
    std::size_t table_entry(uint32_t pixel, uint32_t line) const;
    void scale_current_pixel();
    void count_duration(uint32_t duration);
    void complete_row();
    void hand_over_row(double mean, uint32_t first_entry, uint32_t row);

    udps::iProcessorDataOutput& output_;
    vocabulary::FlimCounters& counters_;
    iFlimMarkerSink& markers_;

    vocabulary::FlimScanSettings settings_;
    uint32_t last_pixel_ = 0;
    uint32_t line_repeat_ = 1;
    bool pixel_timing_ = false;
    // A stored table is applied (modes 5 and 6).
    bool applies_stored_table_ = false;
    std::vector<uint32_t> counts_;
    std::vector<double> table_;

    // Scan position.
    uint32_t pixel_ = 0;
    uint32_t line_ = 0;
    bool in_line_ = false;
    bool forward_ = true;
    uint32_t repetitions_left_ = 0;
    bool line_done_ = false;

    // Pixel timing.
    bool duration_pending_ = false;
    bool msb_pending_ = false;
    uint32_t accumulator_ = 0;
    int32_t duration_index_ = -1;
    uint32_t line_sum_ = 0;

    // Correction rows.
    uint32_t current_row_ = 0;
    uint32_t previous_row_ = 0;

    uint32_t pixel_group_count_ = 0;
};

} // namespace dp
