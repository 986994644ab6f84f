// The end finders of the simulated device on their own: fed a stream value
// by value, they must end an iteration exactly where the data processing
// ends a measurement.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "device/sim/EndOfStreamFinders.h"

namespace end_of_stream_finders_test {

using CGPX_Dummy_::EndOfStreamFinder32;
using CGPX_Dummy_::EndOfStreamFinder64;
using CGPX_Dummy_::StreamReading;

StreamReading signs(bool new_signs) {
    StreamReading reading;
    reading.new_signs = new_signs;
    return reading;
}

constexpr uint64_t kSign = 0xFFFFFFFFFFFFFFF0ull;
constexpr uint64_t kEndOfMeasure = kSign;
constexpr uint64_t kSubDeviceNumberFollow = kSign | 2;
constexpr uint64_t kStartMeasure = kSign | 0xC;
constexpr uint64_t kNop = kSign | 0xE;
constexpr uint64_t kAllOnes = kSign | 0xF;

// The 32-bit values of 64-bit words, low half first, as the device delivers
// them.
std::vector<uint32_t> halves(const std::vector<uint64_t>& words) {
    std::vector<uint32_t> values;
    for (uint64_t w : words) {
        values.push_back(static_cast<uint32_t>(w));
        values.push_back(static_cast<uint32_t>(w >> 32));
    }
    return values;
}

// The positions (from 1) of the values after which the finder reported an
// iteration's end.
template <class Finder>
std::vector<size_t> ends(Finder& finder, const std::vector<uint32_t>& values) {
    std::vector<size_t> at;
    for (size_t i = 0; i < values.size(); ++i)
        if (finder.accept(values[i])) at.push_back(i + 1);
    return at;
}

struct Case64 {
    const char* name;
    std::vector<uint64_t> words;
    bool new_signs;
    // Words (from 1) that end an iteration.
    std::vector<size_t> ending_words;
};

void PrintTo(const Case64& c, std::ostream* out) { *out << c.name; }

class Finder64 : public ::testing::TestWithParam<Case64> {};

} // namespace end_of_stream_finders_test

using namespace end_of_stream_finders_test;

TEST_P(Finder64, ends_after_the_words_that_end_a_measurement) {
    const Case64& c = GetParam();
    EndOfStreamFinder64 finder(signs(c.new_signs));
    std::vector<size_t> expected;
    for (size_t w : c.ending_words) expected.push_back(2 * w); // after the word's high half
    EXPECT_EQ(ends(finder, halves(c.words)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Finder64,
    ::testing::Values(
        Case64{"end_of_measure", {kStartMeasure, 5, kEndOfMeasure}, false, {3}},
        Case64{"end_of_measure_with_new_signs", {kStartMeasure, 5, kEndOfMeasure}, true, {3}},
        Case64{"all_ones_ends_without_new_signs", {kStartMeasure, 5, 6, kAllOnes}, false, {4}},
        Case64{"all_ones_is_a_nop_with_new_signs", {kStartMeasure, 5, kAllOnes, 6, kEndOfMeasure}, true, {5}},
        Case64{
            "every_start_is_ended_again", {kStartMeasure, kAllOnes, kNop, kStartMeasure, 1, kAllOnes}, false, {2, 6}},
        // Only whole words are signs: the high half 0xFFFFFFFF of a sign is
        // no code 15, and sign-like halves of data words are data.
        Case64{"high_halves_of_signs_end_nothing", {kStartMeasure, kSign | 1, kNop, 7, kEndOfMeasure}, false, {5}},
        Case64{"sign_halves_within_data_words",
               {kStartMeasure, 0x00000007FFFFFFFFull, 0xFFFFFFF000000000ull, 0x12345678FFFFFFFFull,
                0x00000000FFFFFFFFull, 0xFFFFFFFC00000000ull, 0x00000003FFFFFFFFull, kAllOnes},
               false,
               {8}},
        // Subdevices 0 and 1: the iteration ends when both have ended; the
        // number is the word after SubDeviceNumberFollow.
        Case64{"two_subdevices",
               {kSubDeviceNumberFollow, 0, kStartMeasure, kSubDeviceNumberFollow, 1, kStartMeasure,
                kSubDeviceNumberFollow, 0, kAllOnes, kSubDeviceNumberFollow, 1, kEndOfMeasure},
               false,
               {12}}),
    [](const ::testing::TestParamInfo<Case64>& info) { return info.param.name; });

TEST(Finder64Replay, values_passed_over_keep_the_word_boundaries) {
    // The replay hands over runs of values the finder need not see; after an
    // odd run the next value is the high half of a word whose low half was
    // the run's last value.
    EndOfStreamFinder64 finder(signs(false));
    const std::vector<uint32_t> start = halves({kStartMeasure});
    EXPECT_EQ(ends(finder, start), std::vector<size_t>{});
    finder.passed_over(3, 0xFFFFFFFF); // a data word, then the low half of the end
    EXPECT_EQ(finder.unseen_limit(), 0u);
    EXPECT_TRUE(finder.accept(0xFFFFFFFF));

    EndOfStreamFinder64 even(signs(false));
    EXPECT_EQ(ends(even, start), std::vector<size_t>{});
    even.passed_over(2, 0xFFFFFFFF); // a whole data word whose high half is all ones
    EXPECT_NE(even.unseen_limit(), 0u);
    EXPECT_EQ(ends(even, {0xFFFFFFFF, 7}), std::vector<size_t>{});
    EXPECT_EQ(ends(even, halves({kAllOnes})), std::vector<size_t>{2});
}

TEST(Finder64Replay, watches_only_low_halves_of_possible_signs) {
    const EndOfStreamFinder64 finder(signs(false));
    for (uint32_t value : {0xFFFFFFF2u, 0xFFFFFFFCu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        EXPECT_TRUE(finder.must_see(value, 0)) << value;
        EXPECT_TRUE(finder.must_see(value, 6)) << value;
        EXPECT_FALSE(finder.must_see(value, 7)) << value;
    }
    EXPECT_FALSE(finder.must_see(0xFFFFFFFE, 0));
    EXPECT_FALSE(finder.must_see(5, 0));
}

TEST(Finder32, code_15_ends_an_iteration_whatever_the_new_signs_say) {
    // With the new signs the processing ignores it: the replay then waits
    // for the interrupt with the measurement open.
    const std::vector<uint32_t> values{0xFFFFFFFC, 1, 0xFFFFFFFF, 2, 0xFFFFFFF0};
    for (bool new_signs : {false, true}) {
        EndOfStreamFinder32 finder(signs(new_signs));
        EXPECT_EQ(ends(finder, values), (std::vector<size_t>{3, 5})) << new_signs;
    }
}
