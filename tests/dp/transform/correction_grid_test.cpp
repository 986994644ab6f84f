// The correction grid read from "cal_xyt.txt": which files load, the lattice
// they give in any order of their lines, and the interpolation between and
// beyond the nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/errors.h"
#include "dp/transform/CorrectionGrid.h"
#include "support/ScratchCurrentDirectory.h"
#include "TransformTestSupport.h"

namespace {

using transform_test::write_file;

// Writes `text` over any earlier cal_xyt.txt in the current directory and reads it into a fresh
// grid, so a test needs a ScratchCurrentDirectory alive before it calls this. The stream in
// write_file is a temporary, closed before the read begins.
dp::CorrectionGrid load(const std::string& text) {
    write_file("cal_xyt.txt", text);
    dp::CorrectionGrid grid;
    dp::load_correction_grid("cal_xyt.txt", grid);
    return grid;
}

// Compares to within a few units in the last place. A failure is reported at these lines rather
// than at the caller's, so loops add a SCOPED_TRACE to tell their cases apart.
void expect_cell(const dp::CorrectionCell& c, double x, double y, double t) {
    EXPECT_DOUBLE_EQ(c.x, x);
    EXPECT_DOUBLE_EQ(c.y, y);
    EXPECT_DOUBLE_EQ(c.t, t);
}

TEST(BufferedImage, at_refuses_cells_off_the_image_with_its_message) {
    imgops::BufferedImage<dp::CorrectionCell> image;
    image.width = 3;
    image.height = 2;
    image.pixels.resize(6);
    // Cells lie row by row: (2, 1) in an image 3 wide is pixel 1 x 3 + 2 = 5.
    image.at(2, 1).x = 5.0;
    EXPECT_DOUBLE_EQ(image.pixels[5].x, 5.0);

    // Each coordinate needs its own bound. (3, 0) would give pixel 3, which exists but belongs to
    // the next row. UINT32_MAX is -1 turned unsigned, and adding 1 to it in a bounds check would
    // wrap to 0.
    const struct { uint32_t x, y; } off[] = {{3, 0}, {0, 2}, {3, 2}, {UINT32_MAX, 0}, {0, UINT32_MAX}};
    for (const auto& c : off) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        try {
            image.at(c.x, c.y);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "BufferedImage<T>::at(...) : x,y is out of range");
        }
    }
    // An image whose cells were never filled refuses every cell.
    imgops::BufferedImage<double> unfilled;
    // The size claims 16 cells while `pixels` is still empty, so a check against width and height
    // alone would let (0, 0) through.
    unfilled.width = unfilled.height = 4;
    EXPECT_THROW(unfilled.at(0, 0), std::out_of_range);
}

// The steps of an empty grid are 1, not 0, and cell() answers with a zero cell where
// BufferedImage::at would throw.
TEST(CorrectionGrid, a_new_grid_is_empty_and_unloaded) {
    const dp::CorrectionGrid grid;
    EXPECT_FALSE(grid.loaded());
    EXPECT_EQ(grid.nx(), 0u);
    EXPECT_EQ(grid.ny(), 0u);
    EXPECT_EQ(grid.x0(), 0);
    EXPECT_EQ(grid.dx(), 1);
    EXPECT_EQ(grid.dy(), 1);
    expect_cell(grid.cell(0, 0), 0, 0, 0);
}

TEST(CorrectionGrid, files_without_a_usable_lattice_leave_the_grid_unloaded) {
    ScratchCurrentDirectory scratch;
    // A lattice needs a smallest x and a smallest y from lines with two integer coordinates and at
    // least two corrections. The search for the smallest starts at 1048576, so in the case with x
    // of 1048576 and 2000000 no x is ever found, although its y values 0 and 5 are fine.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"only_comments", "# x y cx cy\n#0 0 1 1\n"},
        {"empty", ""},
        {"empty_lines", "\n\n\n"},
        {"three_numbers_per_line", "0 0 1\n10 5 1\n"},
        {"words", "zero zero one one\n"},
        {"real_coordinates", "0.5 0 1 1\n10.5 5 1 1\n"},
        {"coordinates_beyond_int", "0 99999999999 1 1\n-99999999999 5 1 1\n"},
        {"all_x_at_or_above_the_search_start", "1048576 0 1 1\n2000000 5 1 1\n"},
        {"indented_comment_is_not_a_comment_but_unusable", "  # 0 0 1 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dp::CorrectionGrid grid = load(c.text);
        EXPECT_FALSE(grid.loaded());
        EXPECT_EQ(grid.nx(), 0u);
    }
    // A file that is not there is no error: the call returns normally and the grid stays unloaded.
    dp::CorrectionGrid missing;
    dp::load_correction_grid("no_such_file.txt", missing);
    EXPECT_FALSE(missing.loaded());
}

TEST(CorrectionGrid, the_lattice_is_found_from_the_smallest_coordinates_and_their_next_values) {
    ScratchCurrentDirectory scratch;
    // The origin is the smallest coordinate and the step is the distance to the next larger one.
    // With no second value the search start stands in for it, hence 1048576 - 7 for the single
    // column at 7. The count is the whole steps to the far end plus one: 20 / 4 + 1 = 6 in the
    // case with gaps. The negative x values count up to 0, not to -20, so -30 in steps of 10 gives
    // 4 nodes.
    const struct {
        const char* name;
        const char* text;
        int32_t x0, dx, y0, dy;
        uint32_t nx, ny;
    } cases[] = {
        {"rows_in_ascending_order", "0 0 1 1\n10 0 1 1\n20 0 1 1\n0 5 1 1\n10 5 1 1\n20 5 1 1\n", 0, 10, 0, 5, 3, 2},
        {"one_column", "7 0 1 1\n7 4 1 1\n7 8 1 1\n", 7, 1048576 - 7, 0, 4, 1, 3},
        {"one_row_listed_from_its_far_end", "20 0 1 1\n10 0 1 1\n0 0 1 1\n", 0, 10, 0, 1048576, 3, 1},
        {"negative_origin", "-30 -10 1 1\n-20 -10 1 1\n-30 0 1 1\n", -30, 10, -10, 10, 4, 2},
        {"gaps_between_nodes", "0 0 1 1\n4 0 1 1\n20 3 1 1\n", 0, 4, 0, 3, 6, 2},
        {"coordinates_beyond_the_search_start_extend_the_lattice", "0 0 1 1\n1500000 1 1 1\n", 0, 1048576, 0, 1, 2,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dp::CorrectionGrid grid = load(c.text);
        // A fatal check leaves the whole test, so the cases after a failing one do not run.
        ASSERT_TRUE(grid.loaded());
        EXPECT_EQ(grid.x0(), c.x0);
        EXPECT_EQ(grid.dx(), c.dx);
        EXPECT_EQ(grid.y0(), c.y0);
        EXPECT_EQ(grid.dy(), c.dy);
        EXPECT_EQ(grid.nx(), c.nx);
        EXPECT_EQ(grid.ny(), c.ny);
    }
}

// The same nodes listed from the origin, from the far corner and shuffled
// give one grid.
TEST(CorrectionGrid, every_order_of_the_lines_gives_the_same_grid) {
    ScratchCurrentDirectory scratch;
    const char* orders[] = {
        "0 0 1 2 3\n10 0 4 5 6\n20 0 7 8 9\n0 5 -1 -2 -3\n10 5 -4 -5 -6\n20 5 -7 -8 -9\n",
        "20 5 -7 -8 -9\n10 5 -4 -5 -6\n0 5 -1 -2 -3\n20 0 7 8 9\n10 0 4 5 6\n0 0 1 2 3\n",
        "10 5 -4 -5 -6\n0 0 1 2 3\n20 5 -7 -8 -9\n10 0 4 5 6\n0 5 -1 -2 -3\n20 0 7 8 9\n",
    };
    // The reference keeps its own cells, so the loads below may overwrite the file it came from.
    const dp::CorrectionGrid first = load(orders[0]);
    ASSERT_TRUE(first.loaded());
    for (const char* text : orders) {
        SCOPED_TRACE(text);
        const dp::CorrectionGrid grid = load(text);
        ASSERT_TRUE(grid.loaded());
        EXPECT_EQ(grid.x0(), 0);
        EXPECT_EQ(grid.dx(), 10);
        EXPECT_EQ(grid.nx(), 3u);
        EXPECT_EQ(grid.y0(), 0);
        EXPECT_EQ(grid.dy(), 5);
        EXPECT_EQ(grid.ny(), 2u);
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 3; ++i) {
                const dp::CorrectionCell& a = first.cell(i, j);
                expect_cell(grid.cell(i, j), a.x, a.y, a.t);
            }
        }
    }
    // Fixed values for two nodes, since the loop only shows that the orders agree with each other.
    // The first index counts along x: (2, 0) is the line "20 0".
    expect_cell(first.cell(2, 0), 7, 8, 9);
    expect_cell(first.cell(1, 1), -4, -5, -6);
}

TEST(CorrectionGrid, lines_fill_the_nodes_that_their_coordinates_truncate_to) {
    ScratchCurrentDirectory scratch;
    // The smallest x values are 0 and 10, so 13 does not change the step; it lands on node 13 / 10
    // = 1. A last line with only three numbers is skipped as a whole.
    const dp::CorrectionGrid grid = load(
        "# corrections\n"
        "0 0 1.5 2.5\n"         // no third value: 0
        "10 0 1 2 x\n"          // unreadable third value: 0
        "20 0 1 2 3 and more\n" // text after the numbers
        "0 10 9 9 9\n"
        "0 10 4 5 6\n"  // a later line wins
        "13 10 7 8 9\n" // between nodes: the node below
        "\n"
        "20 10 1\n"); // unusable
    ASSERT_TRUE(grid.loaded());
    EXPECT_EQ(grid.nx(), 3u);
    EXPECT_EQ(grid.ny(), 2u);
    expect_cell(grid.cell(0, 0), 1.5, 2.5, 0);
    expect_cell(grid.cell(1, 0), 1, 2, 0);
    expect_cell(grid.cell(2, 0), 1, 2, 3);
    expect_cell(grid.cell(0, 1), 4, 5, 6);
    expect_cell(grid.cell(1, 1), 7, 8, 9);
    // A node on the lattice that no usable line names keeps zero corrections.
    expect_cell(grid.cell(2, 1), 0, 0, 0);
    // Off the lattice: the default cell.
    expect_cell(grid.cell(3, 0), 0, 0, 0);
    expect_cell(grid.cell(-1, 0), 0, 0, 0);
    expect_cell(grid.cell(0, 2), 0, 0, 0);
}

// A lattice that cannot be held is refused, not allocated; for a device it
// becomes the library's bad-file error naming the file.
TEST(CorrectionGrid, a_lattice_too_large_to_hold_is_refused) {
    ScratchCurrentDirectory scratch;
    // The first text asks for 1000001 x 1000001 nodes and the second for 1000000001 x 2. In the
    // third the step from -2147483648 to 0 is 2147483648, one more than an int32_t holds.
    const char* cases[] = {
        "0 0 0 0\n1 1 0 0\n1000000 1000000 0 0\n",
        "0 0 0 0\n1 0 0 0\n1000000000 1 0 0\n",
        "-2147483648 0 0 0\n0 1 0 0\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        write_file("cal_xyt.txt", text);
        dp::CorrectionGrid grid;
        EXPECT_THROW(dp::load_correction_grid("cal_xyt.txt", grid), std::length_error);
        // The refusal must leave no half-built lattice behind; the same grid is used again for the
        // device call below.
        EXPECT_FALSE(grid.loaded());
        EXPECT_EQ(grid.nx(), 0u);
        try {
            dp::load_device_correction_grid("cal_xyt.txt", grid);
            ADD_FAILURE() << "no exception";
        } catch (const error::BadConfigurationFile& e) {
            EXPECT_EQ(e.code(), -9);
            EXPECT_NE(std::string(e.what()).find("]: cal_xyt.txt: "), std::string::npos) << e.what();
        }
    }
}

// In every cell y is twice and t three times x, so swapped components show up. Both members exist
// before SetUp runs, which puts the file in the scratch directory.
class Interpolation : public ::testing::Test {
protected:
    void SetUp() override {
        // x = 0, 10, 20; y = 0, 10.
        grid = load("0 0 2 4 6\n10 0 4 8 12\n20 0 6 12 18\n0 10 10 20 30\n10 10 20 40 60\n20 10 30 60 90\n");
        // A fatal failure in SetUp keeps the test body from running on an empty grid.
        ASSERT_TRUE(grid.loaded());
    }
    ScratchCurrentDirectory scratch;
    dp::CorrectionGrid grid;
};

TEST_F(Interpolation, at_a_node_gives_its_cell_and_between_nodes_the_blend) {
    expect_cell(grid.interpolate(10, 0), 4, 8, 12);
    expect_cell(grid.interpolate(10, 10), 20, 40, 60);
    expect_cell(grid.interpolate(5, 0), 3, 6, 9);   // half-way along a row: the mean
    expect_cell(grid.interpolate(0, 5), 6, 12, 18); // half-way along a column
    expect_cell(grid.interpolate(5, 5), 9, 18, 27); // centre of a cell: mean of four
    // A quarter step past node (1, 0) on both axes: row 0 gives 4.5, row 1 gives 22.5, and 0.75 x
    // 4.5 + 0.25 x 22.5 = 9.
    expect_cell(grid.interpolate(12.5, 2.5), 9, 18, 27);
}

// The node after the last column reads as a zero cell, so x = 25 is the mean of 6 and 0. From 30
// on both neighbours are zero.
TEST_F(Interpolation, beyond_the_last_column_falls_to_zero_over_one_step) {
    expect_cell(grid.interpolate(20, 0), 6, 12, 18);
    expect_cell(grid.interpolate(25, 0), 3, 6, 9);
    expect_cell(grid.interpolate(30, 0), 0, 0, 0);
    expect_cell(grid.interpolate(1e300, 0), 0, 0, 0);
}

TEST_F(Interpolation, below_the_origin_extrapolates_the_first_two_nodes) {
    // fx = -0.5: 1.5 x node 0 - 0.5 x node 1.
    expect_cell(grid.interpolate(-5, 0), 1, 2, 3);
    // The same along y: 1.5 x 2 - 0.5 x 10 = -2.
    expect_cell(grid.interpolate(0, -5), -2, -4, -6);
}

// Only x is blended; y merely picks the row. At (5, 5) that is row 0, the mean of 2 and 4, where
// interpolate() gives 9.
TEST_F(Interpolation, along_x_keeps_to_the_row_of_the_position) {
    const dp::CorrectionCell half = grid.interpolate_x(5, 5);
    EXPECT_DOUBLE_EQ(half.x, 3);
    EXPECT_DOUBLE_EQ(half.y, 6);
    const dp::CorrectionCell upper = grid.interpolate_x(15, 10);
    EXPECT_DOUBLE_EQ(upper.x, 25);
    EXPECT_DOUBLE_EQ(upper.y, 50);
}

TEST_F(Interpolation, positions_far_off_or_not_numbers_read_no_correction) {
    // None of these fits an int32_t, and converting a double to an integer type that cannot hold
    // it is undefined in C++. On the negative side too the result is zero, not the extrapolation
    // used just below the origin.
    const double far[] = {-1e300, 1e300, 3e9, -3e9};
    for (double v : far) {
        SCOPED_TRACE(v);
        expect_cell(grid.interpolate(v, 0), 0, 0, 0);
        expect_cell(grid.interpolate(0, v), 0, 0, 0);
    }
    const dp::CorrectionCell nan = grid.interpolate(std::nan(""), 0);
    // The not-a-number carries through to the result. It equals nothing, itself included, so it
    // needs isnan.
    EXPECT_TRUE(std::isnan(nan.x));
}

} // namespace
