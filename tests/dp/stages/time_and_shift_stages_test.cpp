#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dp/stages/support/StageFactory.h"

using namespace stage_tests;

TEST(ModuloApplier, folds_dld_sums_and_tdc_times_into_one_period_given_in_thirty_seconds_of_a_bin) {
    struct Case {
        const char* what;
        uint32_t modulo;
        uint64_t in;
        uint64_t out;
    };
    const std::vector<Case> cases = {
        {"a whole number of bins, beyond the period", 3200, 250, 50},
        {"a whole number of bins, within the period", 3200, 99, 99},
        {"at the period", 3200, 100, 0},
        {"a fraction of a bin", 100, 4, 0},
        {"a fraction of a bin, remainder kept in whole bins", 100, 7, 0},
        {"fraction with a remainder of a whole bin", 100, 5, 1},
        {"the largest modulo", UINT32_MAX, 1u << 26, 1u << 26},
        // 32 v wraps in 64 bits before the fold.
        {"time beyond 59 bits", 3200, (uint64_t{1} << 59) + 250, 50},
        // Built by hand with 0, the stage folds nothing instead of dividing
        // by zero.
        {"modulo 0", 0, 123456789, 123456789},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAcceptor::Record record;
        auto stage =
            make_stage<dp::one::DataElementAcceptorDecoModuloApplier>(record, [&](auto& p) { p.modulo = c.modulo; });
        stage->accept_dld(dld(c.in, 3, 4));
        stage->accept_tdc(tdc(c.in));
        ASSERT_EQ(record.dld.size(), 1u);
        ASSERT_EQ(record.tdc.size(), 1u);
        EXPECT_EQ(record.dld[0].sum, c.out);
        EXPECT_EQ(record.tdc[0].time_data, c.out);
        EXPECT_EQ(record.dld[0].dif1, 3u);
        EXPECT_EQ(record.dld[0].dif2, 4u);
    }
}

TEST(SoftTimeBinningApplier, divides_dld_sums_and_tdc_times_by_a_power_of_two) {
    struct Case {
        const char* what;
        uint32_t shift;
        uint64_t in;
        uint64_t out;
    };
    const std::vector<Case> cases = {
        {"shift 2", 2, 7, 1},
        {"shift 0", 0, 7, 7},
        {"logical shift of the top bit", 63, uint64_t{1} << 63, 1},
        // A shift by the width or more leaves nothing of the time.
        {"shift by the whole width", 64, UINT64_MAX, 0},
        {"shift far beyond the width", 200, UINT64_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAcceptor::Record record;
        auto stage = make_stage<dp::one::DataElementAcceptorDecoSoftTimeBinningApplier>(record, [&](auto& p) {
            p.time_shift = c.shift;
        });
        stage->accept_dld(dld(c.in, 3, 4));
        stage->accept_tdc(tdc(c.in));
        ASSERT_EQ(record.dld.size(), 1u);
        ASSERT_EQ(record.tdc.size(), 1u);
        EXPECT_EQ(record.dld[0].sum, c.out);
        EXPECT_EQ(record.tdc[0].time_data, c.out);
        EXPECT_EQ(record.dld[0].dif1, 3u);
    }
}

namespace {

// One element through the stage on its own and as a run of three (the
// run road takes its own loop): every copy lands at (x, y).
void expect_shifted(int64_t x_shift, int64_t y_shift, uint32_t dif1, uint32_t dif2, int32_t x, int32_t y) {
    RecordingAcceptor::Record record;
    auto stage = make_stage<dp::one::DataElementAcceptorDecoShift>(record, [&](auto& p) {
        p.x_shift = x_shift;
        p.y_shift = y_shift;
    });
    stage->accept_dld(dld(42, dif1, dif2));
    std::vector<dp::DldDataElement> run(3, dld(42, dif1, dif2));
    stage->accept_dld_run(run.data(), run.size());
    ASSERT_EQ(record.dld.size(), 4u);
    for (const auto& element : record.dld) {
        EXPECT_EQ(static_cast<int32_t>(element.dif1), x);
        EXPECT_EQ(static_cast<int32_t>(element.dif2), y);
        EXPECT_EQ(element.sum, 42u);
    }
}

} // namespace

TEST(Shift, moves_positions_by_fixed_offsets_wrapping_in_32_bits) {
    struct Case {
        const char* what;
        int32_t x_shift;
        int32_t y_shift;
        uint32_t dif1;
        uint32_t dif2;
        int32_t x;
        int32_t y;
    };
    const std::vector<Case> cases = {
        {"below zero", -10, 5, 3, 0, -7, 5},
        {"no shift", 0, 0, 3, 4, 3, 4},
        {"wraps at the top", 1, 0, 0x7FFFFFFF, 0, INT32_MIN, 0},
        {"wraps at the bottom", 0, -1, 0, static_cast<uint32_t>(INT32_MIN), 0, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_shifted(c.x_shift, c.y_shift, c.dif1, c.dif2, c.x, c.y);
    }
}

// A pre-offset and a shift near the same end of the int range add up to an
// offset beyond it: a position it moves out of the int range becomes -1
// instead of wrapping onto a small coordinate; one it leaves within the
// range keeps its place, negative or not.
TEST(Shift, an_offset_beyond_the_int_range_makes_what_it_moves_out_of_the_range_minus_one) {
    constexpr int64_t kTop = int64_t{INT32_MAX} * 2;        // 2^32 - 2
    constexpr int64_t kBottom = int64_t{INT32_MIN} * 2 + 1; // 1 - 2^32
    struct Case {
        const char* what;
        int64_t x_shift;
        int64_t y_shift;
        int32_t dif1;
        int32_t dif2;
        int32_t x;
        int32_t y;
    };
    const std::vector<Case> cases = {
        {"above the range, not at 18", kTop, 0, 20, 7, -1, 7},
        {"the lowest position stays within", kTop, 0, INT32_MIN, 0, INT32_MAX - 1, 0},
        {"below the range, not at 21", 0, kBottom, 5, 20, 5, -1},
        {"the highest position stays within, below zero", 0, kBottom, 0, INT32_MAX, 0, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_shifted(c.x_shift, c.y_shift, static_cast<uint32_t>(c.dif1), static_cast<uint32_t>(c.dif2), c.x, c.y);
    }
}

TEST(Shift, tdc_elements_pass_unchanged) {
    RecordingAcceptor::Record record;
    auto stage = make_stage<dp::one::DataElementAcceptorDecoShift>(record, [](auto& p) {
        p.x_shift = 10;
        p.y_shift = 10;
    });
    stage->accept_tdc(tdc(9));
    ASSERT_EQ(record.tdc.size(), 1u);
    EXPECT_EQ(record.tdc[0].time_data, 9u);
    EXPECT_EQ(record.tdc[0].channel, 3u);
}
