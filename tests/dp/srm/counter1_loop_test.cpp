// The Counter1 loop over a scripted byte stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dp/srm/Counter1Loop.h"
#include "dp/srm/SrmTestHost.h"
#include "vocabulary/shared/DLDCommonData.h"
#include "vocabulary/contracts/EOMAcceptor.h"

namespace {

using srm_test::SrmTestHost;

constexpr uint32_t kStart = 0xFFFFFFFC;
constexpr uint32_t kStatBegin = 0xFFFFFFFB;
constexpr uint32_t kEnd = 0xFFFFFFF0;
constexpr uint32_t kNop = 0xFFFFFFFE;

// The loop reads whole 64-bit units in either word width, so a 32-bit
// stream is written in pairs (a Nop fills the last one).
void run(SrmTestHost& host) {
    dp::Counter1Loop loop(host);
    loop.run();
}

struct CountCase {
    const char* name;
    const char* protocol;
    std::vector<uint32_t> words;
    std::vector<uint64_t> times;
    uint32_t total;
};

class Counter1Counts : public ::testing::TestWithParam<CountCase> {};

TEST_P(Counter1Counts, become_tdc_events_with_the_channel_in_the_time) {
    const CountCase& c = GetParam();
    SrmTestHost host;
    host.set("Counter1:Protocol", c.protocol);
    host.shared.statistics.words[0] = 99;
    host.feed(c.words);
    run(host);
    EXPECT_EQ(host.recorder.tdc_times, c.times);
    EXPECT_EQ(host.shared.statistics.words[0], c.total);
    EXPECT_EQ(host.recorder.lines,
              (std::vector<std::string>{"start", "statistics " + std::to_string(c.total), "end"}));
    EXPECT_EQ(host.eom.ends, 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Counter1Counts,
    ::testing::Values(
        CountCase{"thirty_two_bit_protocol_eight_channels_per_time_unit",
                  "0",
                  {kStart, 0x00000021, kEnd, kNop},
                  {8, 9, 9},
                  3},
        CountCase{"an_empty_word_still_advances_the_time",
                  "0",
                  {kStart, 0, 0, 0x80000001, kEnd, kNop},
                  {24, 31, 31, 31, 31, 31, 31, 31, 31},
                  9},
        CountCase{"sixteen_bit_protocol_the_upper_half_advances_the_time",
                  "1",
                  {kStart, 0x00050003, 0x00000010, kEnd},
                  {20, 20, 20, 25},
                  4},
        CountCase{"sixteen_bit_protocol_a_word_without_counts_only_advances_the_time",
                  "1",
                  {kStart, 0x00010000, 0x00000001, kEnd},
                  {8},
                  1}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(Counter1, a_start_inside_a_measurement_resets_nothing) {
    SrmTestHost host;
    host.feed(std::vector<uint32_t>{kStart, 0x1, kStart, 0x1, kEnd, kNop});
    run(host);
    EXPECT_EQ(host.recorder.tdc_times, (std::vector<uint64_t>{8, 16}));
    EXPECT_EQ(host.shared.statistics.words[0], 2u);
}

TEST(Counter1, statistics_begin_starts_without_resetting_the_time_and_a_missing_end_is_forced) {
    SrmTestHost host;
    std::vector<uint32_t> words{kStart, 0x1, kEnd, 0x1, kStatBegin};
    for (uint32_t n = 0; n < 64; ++n) words.push_back(n);
    words.push_back(0x12345678); // not the end sign: taken as one
    words.push_back(0x1);        // after the end: still counted
    words.push_back(kNop);
    host.feed(words);
    run(host);
    EXPECT_EQ(host.recorder.tdc_times, (std::vector<uint64_t>{8, 16, 24}));
    EXPECT_EQ(host.eom.ends, 2);
    // The second measurement's count is its own: the count after the end
    // and before StatBegin, not the first measurement's count as well.
    EXPECT_EQ(host.recorder.lines,
              (std::vector<std::string>{"start", "statistics 1", "end", "start", "statistics 1", "end"}));
}

// A client that starts the next measurement as soon as one ends: the
// device zeroes the statistics block at every start.
class RestartingClient : public vocabulary::EOMAcceptor {
public:
    explicit RestartingClient(vocabulary::DLDCommonData& common) : common_(common) {}
    bool end_of_measure() override {
        ++ends;
        common_.statistics = statistics_t{};
        return false;
    }
    int ends = 0;

private:
    vocabulary::DLDCommonData& common_;
};

class RestartedDevice : public SrmTestHost {
public:
    RestartingClient client{shared};
    vocabulary::EOMAcceptor& end_of_measure_acceptor() override { return client; }
};

// The second measurement starts at its statistics block; the count that
// came after the client's start is its own, the first measurement's are not.
TEST(Counter1, each_measurement_reports_its_own_count_also_when_it_starts_at_its_statistics) {
    RestartedDevice host;
    std::vector<uint32_t> words{kStart, 0x00000021, kEnd, 0x1, kStatBegin};
    for (uint32_t n = 0; n < 64; ++n) words.push_back(n);
    words.push_back(kEnd);
    host.feed(words);
    run(host);
    EXPECT_EQ(host.client.ends, 2);
    EXPECT_EQ(host.recorder.lines,
              (std::vector<std::string>{"start", "statistics 3", "end", "start", "statistics 1", "end"}));
}

TEST(Counter1, with_the_older_signs_the_forced_end_is_the_old_end_sign) {
    // Old signs: 0xFFFFFFFF closes the statistics block, and is not otherwise
    // an end.
    SrmTestHost host;
    std::vector<uint32_t> words{kStatBegin};
    for (uint32_t n = 0; n < 64; ++n) words.push_back(n);
    words.push_back(0xFFFFFFFF);
    words.push_back(0xFFFFFFFF);
    words.push_back(kNop);
    host.feed(words);
    run(host);
    EXPECT_EQ(host.eom.ends, 1);
}

TEST(Counter1, a_64_bit_stream_counts_both_halves_and_ignores_upper_sign_halves) {
    SrmTestHost host;
    host.input.total_bits = 64;
    const uint64_t sign = 0xFFFFFFFF00000000ull;
    host.feed(std::vector<uint64_t>{sign | kStart, 0x0000002000000001ull, sign | kEnd});
    run(host);
    EXPECT_EQ(host.recorder.tdc_times, (std::vector<uint64_t>{8, 17, 17}));
    EXPECT_EQ(host.eom.ends, 1);
}

} // namespace
