/*
 * Drives the FLIM scan by hand and checks how pixel, line and frame marks move it, and how
 * duration words become correction factors. A rig joins one scan to recorders for the pipe calls
 * and the markers, and starts it with the given settings. Marks and duration words must alternate
 * as in the data stream: a word belongs to the mark or line end before it and gives the duration
 * of the pixel scanned until then. Results are read from the recorded calls or from the scan's own
 * counts, tables and position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dp/zero/flim/FlimScan.h"
#include "udps/iProcessorDataOutput.h"

namespace {

using dp::FlimScan;

// Records what the scan hands to the pipes, one line per call.
class RecordingOutput : public udps::iProcessorDataOutput {
public:
    void device_lost() override {}
    // Four significant digits, so that a factor such as 2 / 3 can be expected as the short text
    // 0.6667.
    void scale_pixel(uint32_t x, uint32_t y, double factor) override {
        char text[64];
        std::snprintf(text, sizeof text, "scale %u,%u %.4g", x, y, factor);
        calls.emplace_back(text);
    }
    void set_pixel(uint32_t x, uint32_t y, uint32_t value) override {
        calls.push_back("set " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(value));
    }
    void flim_line_end() override { calls.emplace_back("line end"); }
    void flim_pixel_group() override { calls.emplace_back("pixel group"); }

    std::vector<std::string> scaled() const { return only("scale"); }
    // The recorded calls that begin with the prefix, in the order they came. This leaves out line
    // ends and pixel groups where a test looks at factors alone.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
        return found;
    }

    std::vector<std::string> calls;
};

// Keeps the marks meant for the client's words, apart from the pipe calls. The order between a
// mark and a pipe call is therefore not recorded.
class RecordingMarkers : public dp::iFlimMarkerSink {
public:
    void write_flim_marker(int64_t marker) override { markers.push_back(marker); }
    std::vector<int64_t> markers;
};

// Tables and counts hold two entries per pixel of a line: the lower half for forward rows, the
// upper half for the backward rows of a both-way scan. A stored table is given in the same layout.
vocabulary::FlimScanSettings settings(uint32_t pixels, uint32_t lines, uint32_t repeat, int mode,
                                      bool both_way = false, std::vector<double> stored = {}) {
    vocabulary::FlimScanSettings s;
    s.pixels_per_line = pixels;
    s.line_count = lines;
    s.line_repeat = repeat;
    s.both_way_scan = both_way;
    s.pixel_trigger_mode = mode;
    s.stored_table = std::move(stored);
    return s;
}

// A duration word whose low byte gives the duration d (accumulator 0).
uint32_t duration_word_for(uint32_t d) { return 0x12345600u | (d - 1); }

struct Rig {
    explicit Rig(vocabulary::FlimScanSettings s) { scan.start(std::move(s)); }

    // One pass over a line with pixel timing from the data flow (code 8):
    // the word after the first mark only marks the start; the words after
    // the further marks and after the line end are the durations of the
    // pixels in the order they were scanned.
    void timed_pass(const std::vector<uint32_t>& durations) {
        // Needs at least one duration. With {10, 20} the scan gets a mark, 0xFF, a mark, the word
        // for 10, the line end and the word for 20. If 0xFF were counted, it would add 256.
        for (std::size_t k = 0; k < durations.size(); ++k) {
            scan.pixel_begin(false);
            scan.duration_word(k == 0 ? 0xFFu : duration_word_for(durations[k - 1]));
        }
        scan.line_end(false);
        scan.duration_word(duration_word_for(durations.back()));
    }
    // A pass without pixel timing: `marks` pixel marks and the line end.
    void pass(int marks) {
        for (int k = 0; k < marks; ++k) scan.pixel_begin(false);
        scan.line_end(false);
    }

    RecordingOutput output;
    vocabulary::FlimCounters counters;
    RecordingMarkers markers;
    // Declared after the recorders and counters, because members are built in this order and the
    // scan is constructed from them.
    FlimScan scan{output, counters, markers};
};

using Strings = std::vector<std::string>;
using Counts = std::vector<uint32_t>;

TEST(FlimScan, both_way_scan_turns_at_the_first_mark_of_each_pass_and_counts_the_backward_row_in_the_upper_half) {
    // The to-file mode keeps its counts when a row is completed, so both rows can still be read at
    // the end.
    Rig rig(settings(4, 2, 1, vocabulary::kPixelTriggerTableFromDataFlowToFile, true));
    std::vector<uint32_t> pixels;
    for (int k = 0; k < 4; ++k) {
        rig.scan.pixel_begin(false);
        rig.scan.duration_word(duration_word_for(5));
        pixels.push_back(rig.scan.pixel());
    }
    rig.scan.line_end(false);
    // The line end leaves the pixel at 3. Turning to the new direction waits for the next mark,
    // which stays on 3 instead of stepping to 2.
    EXPECT_EQ(rig.scan.pixel(), 3u);
    rig.scan.duration_word(duration_word_for(5));
    EXPECT_EQ(rig.scan.line(), 1u);
    for (int k = 0; k < 4; ++k) {
        rig.scan.pixel_begin(false);
        // The words for 10, 20 and 30 time pixels 3, 2 and 1, and the word for 40 after the line
        // end times pixel 0. In the upper half, where pixel p has entry 4 + p, this reads 40, 30,
        // 20, 10.
        rig.scan.duration_word(k == 0 ? 0 : duration_word_for(static_cast<uint32_t>(10 * k)));
        pixels.push_back(rig.scan.pixel());
    }
    rig.scan.line_end(false);
    rig.scan.duration_word(duration_word_for(40));
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0, 1, 2, 3, 3, 2, 1, 0}));
    // The second pass ran backward over pixels 3 to 0 of an odd row.
    EXPECT_EQ(rig.scan.duration_counts(), (Counts{5, 5, 5, 5, 40, 30, 20, 10}));
}

TEST(FlimScan, both_way_rows_are_completed_in_pairs_with_half_the_mean_of_both) {
    Rig rig(settings(4, 4, 1, vocabulary::kPixelTriggerTableFromDataFlow, true));
    rig.timed_pass({10, 20, 30, 40});
    EXPECT_TRUE(rig.output.scaled().empty()) << "an even row waits for its odd partner";
    rig.timed_pass({10, 20, 30, 40}); // backward: pixels 3, 2, 1, 0
    // Mean 200 / 4 * 0.5 = 25 over both rows.
    EXPECT_EQ(rig.output.scaled(),
              (Strings{"scale 0,0 2.5", "scale 1,0 1.25", "scale 2,0 0.8333", "scale 3,0 0.625", "scale 0,1 0.625",
                       "scale 1,1 0.8333", "scale 2,1 1.25", "scale 3,1 2.5"}));
    // Once both rows are scaled the counts are cleared, so that the next pair starts from zero.
    EXPECT_EQ(rig.scan.duration_counts(), Counts(8, 0));
}

TEST(FlimScan, one_way_row_completion_by_pixel_trigger_mode) {
    // What one trigger mode does with the first completed row, and what its counts hold after a
    // second row.
    struct Case {
        int mode;
        Strings first_row;
        Counts counts_after_two_lines;
    };
    const Case cases[] = {
        {vocabulary::kPixelTriggerTableFromDataFlow,
         {"scale 0,0 2", "scale 1,0 1", "scale 2,0 0.6667"},
         {0, 0, 0, 0, 0, 0}},
        {vocabulary::kPixelTriggerTableFromDataFlowToUser,
         {"set 0,0 10", "set 1,0 20", "set 2,0 30"},
         {0, 0, 0, 0, 0, 0}},
        // The counts and the line sum grow over the whole measurement.
        {vocabulary::kPixelTriggerTableFromDataFlowToFile,
         {"scale 0,0 2", "scale 1,0 1", "scale 2,0 0.6667"},
         {11, 22, 33, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Rig rig(settings(3, 4, 1, c.mode));
        // The mean is 20, so the factors are 20 / 10, 20 / 20 and 20 / 30. The to-user mode hands
        // over the durations themselves as pixel values.
        rig.timed_pass({10, 20, 30});
        EXPECT_EQ(rig.output.only(c.mode == vocabulary::kPixelTriggerTableFromDataFlowToUser ? "set" : "scale"),
                  c.first_row);
        // Other durations than in the first row, so that counts kept over both rows (10 + 1 = 11)
        // differ from those of either row alone.
        rig.timed_pass({1, 2, 3});
        EXPECT_EQ(rig.scan.duration_counts(), c.counts_after_two_lines);
        EXPECT_EQ(rig.scan.line(), 2u);
    }
}

TEST(FlimScan, a_pixel_without_a_counted_duration_gets_the_neutral_factor) {
    Rig rig(settings(4, 2, 1, vocabulary::kPixelTriggerTableFromDataFlow));
    // Two marks only: pixels 2 and 3 of the line are never timed.
    rig.timed_pass({30, 10});
    // The mean is taken over all four pixels of the line, not over the two timed ones: 40 / 4 =
    // 10. Pixel 0 gets 10 / 30 and pixel 1 gets 10 / 10. For pixels 2 and 3 the division would be
    // by zero, so they get 1.
    EXPECT_EQ(rig.output.scaled(), (Strings{"scale 0,0 0.3333", "scale 1,0 1", "scale 2,0 1", "scale 3,0 1"}));
    for (double factor : rig.scan.correction_table()) EXPECT_TRUE(std::isfinite(factor));
}

TEST(FlimScan, durations_beyond_the_pixels_of_a_pass_are_dropped) {
    // A list of timed passes over lines of two pixels, and the four counts they must leave.
    struct Case {
        const char* name;
        bool both_way;
        std::vector<std::vector<uint32_t>> passes;
        Counts counts;
    };
    const Case cases[] = {
        // Forward: the index runs past P - 1 and would reach the odd row's
        // entries.
        {"one way", false, {{4, 5, 6, 7, 8}}, {4, 5, 0, 0}},
        {"both ways, forward pass", true, {{4, 5, 6, 7, 8}}, {4, 5, 0, 0}},
        // Backward: below index 0 the next word starts the pass over and is
        // not counted.
        {"both ways, backward pass", true, {{1, 1}, {4, 5, 6, 7, 8}}, {1, 1, 5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(settings(2, 4, 1, vocabulary::kPixelTriggerTableFromDataFlowToFile, c.both_way));
        for (const auto& pass : c.passes) rig.timed_pass(pass);
        // In the backward case the forward row keeps 1, 1. The second pass puts 4 on pixel 1
        // (entry 3) and 5 on pixel 0 (entry 2), and 6, 7 and 8 leave no trace.
        EXPECT_EQ(rig.scan.duration_counts(), c.counts);
    }
}

TEST(FlimScan, dropped_durations_do_not_enter_the_row_mean) {
    Rig rig(settings(2, 2, 1, vocabulary::kPixelTriggerTableFromDataFlow));
    // With the two extra durations the sum would be 440 and the factors 22 and 7.333.
    rig.timed_pass({10, 30, 200, 200});
    // Mean (10 + 30) / 2 = 20.
    EXPECT_EQ(rig.output.scaled(), (Strings{"scale 0,0 2", "scale 1,0 0.6667"}));
}

TEST(FlimScan, a_mark_with_the_high_byte_first_takes_two_duration_words) {
    Rig rig(settings(2, 2, 1, vocabulary::kPixelTriggerTableFromDataFlowToFile));
    rig.scan.pixel_begin(true);
    EXPECT_TRUE(rig.scan.duration_word_pending());
    rig.scan.duration_word(0x77); // high byte of the start: dropped
    EXPECT_TRUE(rig.scan.duration_word_pending());
    rig.scan.duration_word(0x88); // marks the start of the pass
    EXPECT_FALSE(rig.scan.duration_word_pending());

    rig.scan.pixel_begin(true);
    rig.scan.duration_word(0xFFFFFF02); // a control sign is a duration word too
    EXPECT_TRUE(rig.scan.duration_word_pending());
    rig.scan.duration_word(0x03);
    EXPECT_FALSE(rig.scan.duration_word_pending());

    rig.scan.line_end(false);
    rig.scan.duration_word(0x04);
    EXPECT_FALSE(rig.scan.duration_word_pending());
    // The first duration joins its two words as 2 * 256 + 3 and adds one, 516 in all. The line end
    // announced no high byte, so the single word 0x04 gives 5.
    EXPECT_EQ(rig.scan.duration_counts(), (Counts{2 * 256 + 1 + 3, 5, 0, 0}));
}

TEST(FlimScan, the_pixel_timer_overflow_adds_0xffff_to_the_next_duration) {
    Rig rig(settings(2, 2, 1, vocabulary::kPixelTriggerTableFromDataFlowToFile));
    rig.scan.pixel_timer_overflow(); // the first mark of the pass clears it
    rig.scan.pixel_begin(false);
    rig.scan.duration_word(0);
    rig.scan.pixel_timer_overflow();
    rig.scan.pixel_timer_overflow();
    rig.scan.pixel_begin(false);
    rig.scan.duration_word(2);
    rig.scan.line_end(false);
    rig.scan.duration_word(2);
    // Two overflows and the word 2 make 2 * 65535 + 3 = 131073. The second pixel gets plain 3,
    // because the overflow sum is used up by the first.
    EXPECT_EQ(rig.scan.duration_counts(), (Counts{2 * 0xFFFF + 3, 3, 0, 0}));
}

TEST(FlimScan, without_pixel_timing_no_word_is_taken_as_a_duration) {
    for (int mode : {vocabulary::kPixelTriggerOldStyleInternal, vocabulary::kPixelTriggerNoDataCorrection,
                     vocabulary::kPixelTriggerTableFromUser}) {
        SCOPED_TRACE(mode);
        // The table of ones serves the mode that takes its factors from the user. The other two
        // modes get it as well, to keep the cases alike.
        Rig rig(settings(4, 2, 1, mode, false, std::vector<double>(4, 1.0)));
        // Both calls announce a high byte, the case that would ask for two words. If the scan
        // waited for them here, it would swallow ordinary data words as durations.
        rig.scan.pixel_begin(true);
        rig.scan.line_end(true);
        EXPECT_FALSE(rig.scan.duration_word_pending());
    }
}

TEST(FlimScan, a_stored_table_is_applied_only_in_the_last_pass_over_a_line) {
    for (int mode : {vocabulary::kPixelTriggerTableFromFile, vocabulary::kPixelTriggerTableFromUser}) {
        SCOPED_TRACE(mode);
        // Three passes per line. The entries of 9 belong to the upper half, which a one-way scan
        // must not touch, so a wrong index would show in the factors.
        Rig rig(settings(3, 2, 3, mode, false, {0.5, 2, 4, 9, 9, 9}));
        rig.pass(3);
        rig.pass(3);
        // Factors applied in every pass would multiply up: pixel 1 would end at 2 * 2 * 2 = 8
        // instead of 2.
        EXPECT_TRUE(rig.output.scaled().empty());
        EXPECT_EQ(rig.scan.line(), 0u);
        rig.pass(3);
        EXPECT_EQ(rig.output.scaled(), (Strings{"scale 0,0 0.5", "scale 1,0 2", "scale 2,0 4"}));
        EXPECT_EQ(rig.scan.line(), 1u);
    }
}

TEST(FlimScan, a_stored_both_way_table_takes_the_upper_half_on_odd_lines) {
    Rig rig(settings(2, 2, 1, vocabulary::kPixelTriggerTableFromUser, true, {1, 2, 3, 4}));
    rig.pass(2);
    rig.pass(2);
    // Backward on line 1: pixel 1 then 0, from entries 3 and 2.
    EXPECT_EQ(rig.output.scaled(), (Strings{"scale 0,0 1", "scale 1,0 2", "scale 1,1 4", "scale 0,1 3"}));
}

TEST(FlimScan, sixteen_pixel_marks_make_a_pixel_group_and_a_line_end_starts_a_new_one) {
    Rig rig(settings(64, 2, 1, vocabulary::kPixelTriggerOldStyleInternal));
    // If the line end did not clear the ten marks, the group would already be complete at the
    // sixth mark of the second line.
    for (int k = 0; k < 10; ++k) rig.scan.pixel_begin(false);
    rig.scan.line_end(false);
    for (int k = 0; k < 15; ++k) rig.scan.pixel_begin(false);
    EXPECT_EQ(rig.output.only("pixel group").size(), 0u);
    rig.scan.pixel_begin(false);
    EXPECT_EQ(rig.output.calls, (Strings{"line end", "pixel group"}));
    // The line end is marked as -9 and the pixel group as -8, in the same order as the pipe calls.
    EXPECT_EQ(rig.markers.markers, (std::vector<int64_t>{-9, -8}));
}

TEST(FlimScan, the_pixel_group_count_of_a_client_word_is_taken_once) {
    Rig rig(settings(64, 2, 1, vocabulary::kPixelTriggerOldStyleInternal));
    for (int k = 0; k < 5; ++k) rig.scan.pixel_begin(false);
    // Taking the count also resets it, so marks already reported in one client word are not
    // reported again in the next.
    EXPECT_EQ(rig.scan.take_pixel_group_count(), 5u);
    EXPECT_EQ(rig.scan.take_pixel_group_count(), 0u);
}

TEST(FlimScan, the_last_line_stays_and_a_frame_mark_only_counts) {
    Rig rig(settings(4, 2, 1, vocabulary::kPixelTriggerOldStyleInternal));
    rig.pass(4);
    rig.pass(4);
    EXPECT_EQ(rig.scan.line(), 1u);
    rig.scan.frame_begin();
    rig.pass(4);
    EXPECT_EQ(rig.scan.line(), 1u);
    const zk_flim_counters_t counters = rig.counters.read();
    EXPECT_EQ(counters.pixel_marks, 12u);
    EXPECT_EQ(counters.line_marks, 3u);
    EXPECT_EQ(counters.frames, 1u);
    // No -8 appears, although twelve marks were counted, because each line end comes after four
    // marks and starts the group anew.
    EXPECT_EQ(rig.markers.markers, (std::vector<int64_t>{-9, -9, -3, -9}));
}

TEST(FlimScan, marks_beyond_the_line_keep_the_pixel_within_it) {
    for (bool both_way : {false, true}) {
        SCOPED_TRACE(both_way);
        Rig rig(settings(3, 2, 1, vocabulary::kPixelTriggerOldStyleInternal, both_way));
        for (int k = 0; k < 7; ++k) rig.scan.pixel_begin(false);
        EXPECT_EQ(rig.scan.pixel(), 2u);
        rig.scan.line_end(false);
        for (int k = 0; k < 7; ++k) rig.scan.pixel_begin(false);
        // The backward pass enters at pixel 2 and stops at 0 after three marks. The four marks
        // left must not take the unsigned pixel below zero.
        EXPECT_EQ(rig.scan.pixel(), both_way ? 0u : 2u);
    }
}

TEST(FlimScan, positions_with_the_xy_swap) {
    vocabulary::FlimScanSettings s = settings(512, 256, 1, vocabulary::kPixelTriggerOldStyleInternal);
    s.xy_swap = true;
    Rig rig(s);
    rig.scan.pixel_begin(false);
    EXPECT_TRUE(rig.scan.in_line());
    // With the swap the line gives x and the pixel gives y, both counted down from the far edge: x
    // = 256 - 1 - line and y = 512 - 1 - pixel.
    EXPECT_EQ(rig.scan.position().x, 255u);
    EXPECT_EQ(rig.scan.position().y, 511u);
    rig.scan.pixel_begin(false);
    rig.scan.line_end(false);
    EXPECT_FALSE(rig.scan.in_line());
    rig.scan.pixel_begin(false);
    rig.scan.pixel_begin(false);
    EXPECT_EQ(rig.scan.position().x, 254u);
    EXPECT_EQ(rig.scan.position().y, 510u);
}

TEST(FlimScan, a_start_moves_the_scan_home_and_clears_counts_and_counters) {
    Rig rig(settings(2, 3, 1, vocabulary::kPixelTriggerTableFromDataFlowToFile));
    rig.timed_pass({3, 4});
    rig.scan.frame_begin();
    rig.scan.pixel_begin(false);
    rig.scan.start(settings(2, 3, 1, vocabulary::kPixelTriggerTableFromDataFlowToFile));
    EXPECT_EQ(rig.scan.line(), 0u);
    EXPECT_EQ(rig.scan.pixel(), 0u);
    EXPECT_FALSE(rig.scan.in_line());
    EXPECT_EQ(rig.scan.duration_counts(), Counts(4, 0));
    const zk_flim_counters_t counters = rig.counters.read();
    EXPECT_EQ(counters.pixel_marks + counters.line_marks + counters.frames, 0u);
    // The last completed table is what the file would still be written from.
    EXPECT_EQ(rig.scan.line_correction_table().values, (std::vector<double>{3.5 / 3, 3.5 / 4, 0, 0}));
}

TEST(FlimScan, a_line_repeat_of_zero_scans_each_line_once) {
    Rig rig(settings(2, 3, 0, vocabulary::kPixelTriggerOldStyleInternal));
    rig.pass(2);
    // One pass is enough to move on, as with a repeat of 1.
    EXPECT_EQ(rig.scan.line(), 1u);
}

TEST(FlimScan, marks_without_a_scanner_are_harmless) {
    // Codes 6 to 9 reach the scan on every device, also before any start or
    // with no pixels set.
    for (int mode : {vocabulary::kPixelTriggerOldStyleInternal, vocabulary::kPixelTriggerTableFromDataFlow,
                     vocabulary::kPixelTriggerTableFromUser}) {
        SCOPED_TRACE(mode);
        RecordingOutput output;
        vocabulary::FlimCounters counters;
        RecordingMarkers markers;
        FlimScan scan(output, counters, markers);
        // A mark and a line end before any start, when the scan has no line length or mode from a
        // test yet.
        scan.pixel_begin(true);
        scan.line_end(true);
        // No pixels and no lines, in a both-way scan. A last pixel computed as 0 - 1 would wrap to
        // a huge unsigned index.
        scan.start(settings(0, 0, 0, mode, true));
        for (int k = 0; k < 3; ++k) {
            scan.pixel_begin(true);
            while (scan.duration_word_pending()) scan.duration_word(7);
            scan.line_end(false);
            while (scan.duration_word_pending()) scan.duration_word(7);
        }
        EXPECT_EQ(scan.pixel(), 0u);
        EXPECT_EQ(scan.line(), 0u);
        EXPECT_TRUE(output.scaled().empty());
        EXPECT_TRUE(output.only("set").empty());
        // The three marks after the start are counted even without pixels. The one before it is
        // not, since a start clears the counters.
        EXPECT_EQ(counters.read().pixel_marks, 3u);
    }
}

} // namespace
