/*
 * Checks the pulse-width correction of an edge time and the table of per-channel correction
 * entries read from a text file. The correction cases call tot_correct on entries built in memory,
 * while the table cases write a small file, build a table on it, rewrite or remove the file and
 * call reload. File and table meet only through the relative name cal_tot.cfg, so a scratch
 * directory is set up before the first write. The last case reads the table from a second thread
 * while the main thread reloads it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ScratchCurrentDirectory.h"
#include "vocabulary/shared/TotCorrectionTable.h"


namespace {

// Truncating makes each call replace the whole file, so lines of an earlier call are gone. The
// stream closes when the function returns, which puts the full text in place before the caller
// goes on to load it.
void write_file(const std::string& text, const std::string& name = "cal_tot.cfg") {
    std::ofstream out(name, std::ios::trunc);
    out << text;
}

vocabulary::TotEntry entry_of(uint32_t lo1, uint32_t hi1, double k1, uint32_t lo2, uint32_t hi2, double k2,
                              double spare, uint32_t offset) {
    vocabulary::TotEntry e;
    e.lo1 = lo1, e.hi1 = hi1, e.k1 = k1, e.lo2 = lo2, e.hi2 = hi2, e.k2 = k2, e.spare = spare, e.offset = offset;
    return e;
}

// ------------------------------------------------------------ correction

struct CorrectionCase {
    const char* name;
    vocabulary::TotEntry entry;
    uint64_t first;
    uint64_t second;
    bool accepted;
    // Compared only when accepted is true; rejected cases carry 0 here without expecting it.
    uint64_t time;
};

TEST(TotCorrect, corrects_the_earlier_edge_by_the_pulse_width) {
    // The cases below pin the defaults to a factor of 0.3 in both ranges, a border at width 100
    // and no offset: width 150 gives 100 * 0.3 + 50 * 0.3 = 45.
    const vocabulary::TotEntry defaults;
    const vocabulary::TotEntry entry5 = entry_of(0, 50, 0.5, 50, 150, 0.2, 1.0, 7);
    // The offset is 2^32 - 3, so it acts as -3 in 32-bit two's complement: 5000 + 30 - 3 = 5027.
    // From time 0 with width 1 the correction floors to 0, and 0 - 3 wraps to 2^64 - 3.
    const vocabulary::TotEntry minus3 = entry_of(0, 100, 0.3, 100, 200, 0.3, 1.0, 4294967293u);
    const CorrectionCase cases[] = {
        {"width 100 is range 1: +30", defaults, 1000, 1100, true, 1030},
        {"width 150 is range 2: 30 + 15", defaults, 1000, 1150, true, 1045},
        {"width 200 is the last accepted", defaults, 1000, 1200, true, 1060},
        {"width 201 is not accepted", defaults, 1000, 1201, false, 0},
        {"width 0 is not accepted", defaults, 1000, 1000, false, 0},
        {"width 1 floors the correction", defaults, 1000, 1001, true, 1000},
        {"edge order does not matter", defaults, 1100, 1000, true, 1030},
        {"width is taken on 32 bits", defaults, 1000, 1000 + (uint64_t{1} << 32) + 100, true, 1030},
        {"own ranges and offset", entry5, 2000, 2040, true, 2000 + 20 + 7},
        {"own range 2: (w - lo2) * k2 + lo2 * k1", entry5, 2000, 2100, true, 2000 + 10 + 25 + 7},
        {"offset 4294967293 acts as -3", minus3, 5000, 5100, true, 5027},
        {"a time below zero wraps as integers do", minus3, 0, 1, true, ~uint64_t{0} - 2},
    };
    for (const auto& c : cases) {
        const vocabulary::TotCorrection got = vocabulary::tot_correct(c.entry, c.first, c.second);
        EXPECT_EQ(got.accepted, c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(got.time, c.time) << c.name;
        }
    }
}

TEST(TotCorrect, extreme_factors_give_a_time_without_undefined_conversion) {
    // Width 50 gives 5e301, far beyond 64 bits. Converting such a double to an integer is
    // undefined in C++, so the value has to be limited first, and the expected time is the largest
    // uint64_t.
    const vocabulary::TotEntry huge = entry_of(0, 100, 1e300, 100, 200, -1e300, 1.0, 0);
    EXPECT_EQ(vocabulary::tot_correct(huge, 0, 50).time, ~uint64_t{0});
    EXPECT_TRUE(vocabulary::tot_correct(huge, 0, 150).accepted);
}

// ------------------------------------------------------------ file lines

struct LineCase {
    const char* name;
    std::string text;
    // False means that the whole table must still hold the defaults, also for lines that name an
    // index other than 5.
    bool changes_entry5;
};

TEST(TotCorrectionTable, a_line_of_nine_values_replaces_its_entry_and_other_lines_change_nothing) {
    const vocabulary::TotEntry wanted = entry_of(0, 50, 0.5, 50, 150, 0.2, 1.0, 7);
    const LineCase cases[] = {
        {"nine values", "5 0 50 0.5 50 150 0.2 1.0 7\n", true},
        {"tabs and a CR line end", "5\t0\t50\t0.5\t50\t150\t0.2\t1.0\t7\r\n", true},
        {"text after the ninth value", "5 0 50 0.5 50 150 0.2 1.0 7 extra words\n", true},
        {"no line end at the end of the file", "5 0 50 0.5 50 150 0.2 1.0 7", true},
        {"eight values", "5 0 50 0.5 50 150 0.2 1.0\n", false},
        {"comment", "#5 0 50 0.5 50 150 0.2 1.0 7\n", false},
        {"not a number", "5 0 fifty 0.5 50 150 0.2 1.0 7\n", false},
        {"a number glued to text", "5 0 50x 0.5 50 150 0.2 1.0 7\n", false},
        {"an unsigned value beyond 32 bits", "5 0 4294967296 0.5 50 150 0.2 1.0 7\n", false},
        {"a minus sign in an unsigned column", "5 0 -50 0.5 50 150 0.2 1.0 7\n", false},
        {"an infinite factor", "5 0 50 inf 50 150 0.2 1.0 7\n", false},
        {"empty line", "\n", false},
        {"index 1024", "1024 0 50 0.5 50 150 0.2 1.0 7\n", false},
        {"index far beyond", "4294967295 0 50 0.5 50 150 0.2 1.0 7\n", false},
    };
    for (const auto& c : cases) {
        ScratchCurrentDirectory scratch;
        write_file(c.text);
        // A new table for each case is needed because entries survive a reload; with a shared one,
        // entry 5 from an accepted line would still be there in the rejected cases.
        vocabulary::TotCorrectionTable table("cal_tot.cfg");
        // Expected even when no line is usable: loaded() tells that the file was there, not that
        // an entry was taken from it.
        EXPECT_TRUE(table.loaded()) << c.name;
        EXPECT_EQ(table.entry(5), c.changes_entry5 ? wanted : vocabulary::TotEntry{}) << c.name;
        for (std::size_t i = 0; i < vocabulary::TotCorrectionTable::kChannels; ++i) {
            if (i != 5) {
                // An ASSERT leaves the test at the first stray entry instead of reporting up to
                // 1023 of them for one bad case.
                ASSERT_EQ(table.entry(i), vocabulary::TotEntry{}) << c.name << " touched entry " << i;
            }
        }
    }
}

TEST(TotCorrectionTable, a_later_line_wins_and_a_negative_offset_may_be_written_signed) {
    ScratchCurrentDirectory scratch;
    write_file(
        "7 1 2 0.1 3 4 0.2 0.5 1\n"
        "7 0 100 0.3 100 200 0.3 1.0 -3\n"
        "1023 0 10 1.0 10 20 1.0 2.0 4294967293\n");
    vocabulary::TotCorrectionTable table("cal_tot.cfg");
    // The second line for index 7 replaces every field of the first. The offset column takes -3
    // and stores it as 4294967293, whereas a minus sign in another unsigned column rejects the
    // line.
    EXPECT_EQ(table.entry(7), entry_of(0, 100, 0.3, 100, 200, 0.3, 1.0, 4294967293u));
    EXPECT_EQ(table.entry(1023), entry_of(0, 10, 1.0, 10, 20, 1.0, 2.0, 4294967293u));
}

TEST(TotCorrectionTable, an_index_beyond_the_table_reads_the_defaults) {
    ScratchCurrentDirectory scratch;
    // Entry 0 differs from the defaults, so an index of 1024 wrapped round to 0 would show up.
    write_file("0 1 2 0.1 3 4 0.2 0.5 1\n");
    vocabulary::TotCorrectionTable table("cal_tot.cfg");
    EXPECT_EQ(table.entry(1024), vocabulary::TotEntry{});
    EXPECT_EQ(table.entry(~std::size_t{0}), vocabulary::TotEntry{});
}

// ------------------------------------------------------------- lifecycle

TEST(TotCorrectionTable, without_a_file_the_defaults_stay_and_a_later_file_is_never_read) {
    ScratchCurrentDirectory scratch;
    vocabulary::TotCorrectionTable table("cal_tot.cfg");
    EXPECT_FALSE(table.loaded());
    write_file("5 0 50 0.5 50 150 0.2 1.0 7\n");
    // The file is now present and valid, so only the remembered failure of the first load keeps it
    // from being read.
    table.reload();
    EXPECT_FALSE(table.loaded());
    EXPECT_EQ(table.entry(5), vocabulary::TotEntry{});
}

TEST(TotCorrectionTable, a_reload_reads_over_the_current_entries) {
    ScratchCurrentDirectory scratch;
    write_file("5 0 50 0.5 50 150 0.2 1.0 7\n");
    vocabulary::TotCorrectionTable table("cal_tot.cfg");
    write_file("6 0 60 0.6 60 160 0.6 1.0 6\n");
    table.reload();
    // Entry 5 is not named any more, but does not return to the defaults.
    EXPECT_EQ(table.entry(5), entry_of(0, 50, 0.5, 50, 150, 0.2, 1.0, 7));
    EXPECT_EQ(table.entry(6), entry_of(0, 60, 0.6, 60, 160, 0.6, 1.0, 6));
}

TEST(TotCorrectionTable, a_file_gone_at_a_reload_keeps_the_entries_and_ends_reloading) {
    ScratchCurrentDirectory scratch;
    write_file("5 0 50 0.5 50 150 0.2 1.0 7\n");
    vocabulary::TotCorrectionTable table("cal_tot.cfg");
    std::remove("cal_tot.cfg");
    table.reload();
    EXPECT_FALSE(table.loaded());
    EXPECT_EQ(table.entry(5), entry_of(0, 50, 0.5, 50, 150, 0.2, 1.0, 7));
    // These values differ from the held ones, so a reload that still read the file would change
    // entry 5.
    write_file("5 1 2 0.1 3 4 0.2 0.5 1\n");
    table.reload();
    EXPECT_EQ(table.entry(5), entry_of(0, 50, 0.5, 50, 150, 0.2, 1.0, 7));
}

TEST(TotCorrectionTable, an_unchanged_file_publishes_nothing_new_and_old_entries_stay_readable) {
    ScratchCurrentDirectory scratch;
    write_file("5 0 50 0.5 50 150 0.2 1.0 7\n");
    vocabulary::TotCorrectionTable table("cal_tot.cfg");
    // The block's address serves as the identity of the published state: same address, nothing new
    // published.
    const vocabulary::TotCorrectionTable::Block* first = &table.entries();
    for (int start = 0; start < 100; ++start) table.reload();
    EXPECT_EQ(&table.entries(), first);

    // Only the offset changes, from 7 to 8, which must be enough to publish another block. The
    // pointer taken above stays in use, so a replaced block may be neither freed nor overwritten
    // while the table lives.
    write_file("5 0 50 0.5 50 150 0.2 1.0 8\n");
    table.reload();
    EXPECT_NE(&table.entries(), first);
    // A reader that still holds the earlier state may go on reading it.
    EXPECT_EQ((*first)[5].offset, 7u);
    EXPECT_EQ(table.entry(5).offset, 8u);
}

// A reader on another thread sees every reload whole: all entries of one
// snapshot come from the same state of the file.
TEST(TotCorrectionTable, a_reader_thread_sees_only_whole_reloads) {
    ScratchCurrentDirectory scratch;
    // Every line of one file carries the same offset, so two different offsets within one block
    // betray a mix of two reloads.
    const auto file_with_offset = [](unsigned offset) {
        std::string text;
        for (unsigned i = 0; i < vocabulary::TotCorrectionTable::kChannels; ++i)
            text += std::to_string(i) + " 0 100 0.3 100 200 0.3 1.0 " + std::to_string(offset) + "\n";
        return text;
    };
    // The file must exist before the table is built, or reloading would be over for good.
    write_file(file_with_offset(0));
    vocabulary::TotCorrectionTable table("cal_tot.cfg");

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // The reference is taken once for the whole pass. Looking up each entry through the
            // table instead could cross a reload and count a tear that is none.
            const vocabulary::TotCorrectionTable::Block& block = table.entries();
            const uint32_t offset = block[0].offset;
            for (const vocabulary::TotEntry& e : block)
                if (e.offset != offset) ++torn;
            if (vocabulary::tot_correct(table.entry(1023), 100, 200).accepted) ++reads;
        }
    });
    for (unsigned round = 1; round <= 20; ++round) {
        // Writing and reloading happen in turn on this thread, so a reload never meets a
        // half-written file; the reader touches only memory.
        write_file(file_with_offset(round));
        table.reload();
    }
    // The flag must be set before the join, or the reader would loop forever. The join in turn
    // must come before the table and counters go out of scope, since the thread uses them by
    // reference.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(table.entry(512).offset, 20u);
}

} // namespace
