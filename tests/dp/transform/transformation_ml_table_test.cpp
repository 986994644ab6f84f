// The 1DDLD table transformation read from "cal_ml.cfg": which lines count,
// how x is corrected, reloads, and reloads while events are transformed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>

#include "TransformTestSupport.h"
#include "dp/transform/PublishedTable.h"
#include "dp/transform/TransformationMLTable.h"
#include "support/ScratchCurrentDirectory.h"

namespace {

using namespace transform_test;

Outcomes run(dp::TransformationMLTable& t, int x, int y) {
    const dp::DelayLineSettings dld{};
    return outcomes(x, y, [&](int& tx, int& ty) { t.apply(dld, tx, ty, false, 0); });
}

TEST(TransformationMLTable, corrects_x_by_the_entry_of_the_low_ten_bits_of_y) {
    ScratchCurrentDirectory scratch;
    write_file("cal_ml.cfg", "5 2.0 10\n1023 1 -7\n");
    dp::TransformationMLTable t("cal_ml.cfg");
    ASSERT_TRUE(t.loaded());
    // 1029 & 1023 = 5: floor(2 x (3 + d) + 10).
    EXPECT_EQ(run(t, 3, 1029), (Outcomes{{16, 1029}, {17, 1029}}));
    EXPECT_EQ(run(t, 3, 5), (Outcomes{{16, 5}, {17, 5}}));
    // A negative y is masked like any other.
    EXPECT_EQ(run(t, 3, -1), (Outcomes{{-4, -1}}));
    // Entries not named keep offset 0 and scale 1.
    EXPECT_EQ(run(t, 3, 6), (Outcomes{{3, 6}}));
    // The second-layer flag and the quadrant play no part.
    int x = 3;
    int y = 1023;
    t.apply(dp::DelayLineSettings{}, x, y, true, 99);
    EXPECT_EQ(x, -4);
}

TEST(TransformationMLTable, takes_only_well_formed_lines_with_an_index_below_1024) {
    ScratchCurrentDirectory scratch;
    write_file("cal_ml.cfg",
               "# index scale offset\n"
               "#5 9 9\n"
               "1024 3 3\n"
               "-1 3 3\n"
               "99999999999999999999999 3 3\n"
               "7 3\n"
               "8 x 3\n"
               "9x 3 3\n"
               "\n"
               "10 0.5 1 trailing words\n"
               "  11 4 -2\n"
               "12 1 1\n"
               "12 1 2\n");
    dp::TransformationMLTable t("cal_ml.cfg");
    ASSERT_TRUE(t.loaded());
    const dp::TransformationMLTable::Table e = t.entries();
    for (unsigned i = 0; i < e.size(); ++i) {
        SCOPED_TRACE(i);
        double offset = 0.0;
        double scale = 1.0;
        if (i == 10) offset = 1, scale = 0.5;
        if (i == 11) offset = -2, scale = 4;
        if (i == 12) offset = 2, scale = 1;
        EXPECT_EQ(e[i].offset, offset);
        EXPECT_EQ(e[i].scale, scale);
    }
}

TEST(TransformationMLTable, without_its_file_is_not_loaded_and_changes_nothing) {
    ScratchCurrentDirectory scratch;
    dp::TransformationMLTable t("cal_ml.cfg");
    EXPECT_FALSE(t.loaded());
    EXPECT_EQ(run(t, 3, 5), (Outcomes{{3, 5}}));
    // A file that appears later is not read: reload acts only while loaded.
    write_file("cal_ml.cfg", "5 2.0 10\n");
    t.reload();
    EXPECT_FALSE(t.loaded());
}

TEST(TransformationMLTable, reload_reads_the_file_over_the_entries_in_force) {
    ScratchCurrentDirectory scratch;
    write_file("cal_ml.cfg", "5 2.0 10\n6 3.0 0\n");
    dp::TransformationMLTable t("cal_ml.cfg");
    write_file("cal_ml.cfg", "6 1.0 100\n");
    t.reload();
    EXPECT_EQ(run(t, 3, 5), (Outcomes{{16, 5}, {17, 5}}));
    EXPECT_EQ(run(t, 3, 6), (Outcomes{{103, 6}}));
    // Once the file is gone the table is unloaded for good.
    std::remove("cal_ml.cfg");
    t.reload();
    EXPECT_FALSE(t.loaded());
    EXPECT_EQ(run(t, 3, 5), (Outcomes{{3, 5}}));
    write_file("cal_ml.cfg", "5 2.0 10\n");
    t.reload();
    EXPECT_FALSE(t.loaded());
}

// The processing thread transforms events while a start reloads the table:
// every event sees one whole table, the old or the new.
TEST(TransformationMLTable, events_see_whole_tables_while_reloads_publish_new_ones) {
    ScratchCurrentDirectory scratch;
    write_file("cal_ml.cfg", "");
    dp::TransformationMLTable t("cal_ml.cfg");
    ASSERT_TRUE(t.loaded());

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread processing([&] {
        const dp::DelayLineSettings dld{};
        while (!done.load()) {
            for (int y = 0; y < 1024; ++y) {
                int x = 3;
                int ty = y;
                t.apply(dld, x, ty, false, 0);
                // Table A: x unchanged; table B: offset 1000.
                if (x != 3 && x != 1003) ++bad;
            }
        }
    });
    std::string offsets;
    for (int i = 0; i < 1024; ++i) offsets += std::to_string(i) + " 1 1000\n";
    std::string plain;
    for (int i = 0; i < 1024; ++i) plain += std::to_string(i) + " 1 0\n";
    for (int round = 0; round < 50; ++round) {
        write_file("cal_ml.cfg", round % 2 == 0 ? offsets : plain);
        t.reload();
    }
    done = true;
    processing.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(PublishedTable, publishes_only_tables_that_differ_from_the_one_in_force) {
    using Table = std::array<double, 4>;
    dp::PublishedTable<Table> table;
    EXPECT_EQ(table.current(), nullptr);
    table.publish({1, 2, 3, 4});
    const Table* first = table.current();
    ASSERT_NE(first, nullptr);
    table.publish({1, 2, 3, 4});
    EXPECT_EQ(table.current(), first);
    EXPECT_EQ(table.published(), 1u);

    // A NaN entry is no change either, although NaN != NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    table.publish({nan, 2, 3, 4});
    table.publish({nan, 2, 3, 4});
    EXPECT_EQ(table.published(), 2u);

    // A withdrawn table's block stays readable for a reader that holds it.
    table.withdraw();
    EXPECT_EQ(table.current(), nullptr);
    EXPECT_EQ((*first)[3], 4.0);
}

} // namespace
