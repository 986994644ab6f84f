// The camera, Counter1 and 2DDLDHR loops behind a real start gate, in both
// word widths: a start's last end cuts the stream right after its word, and
// a start that ends where the processing stands hands over what is open and
// leaves nothing half-read for the next start's stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "dp/hr/Dld2HRLoop.h"
#include "dp/hr/HrTestHost.h"
#include "dp/loops/GatedLoopHost.h"
#include "dp/srm/Counter1Loop.h"
#include "dp/srm/SrmLoop.h"
#include "dp/srm/SrmTestHost.h"

// Named, since the test programs may be built as one unit.
namespace start_ends {
namespace {

using loops_test::GatedLoopHost;
using Lines = std::vector<std::string>;

// Sign codes.
constexpr unsigned kEnd = 0;
constexpr unsigned kSubdeviceFollows = 2;
constexpr unsigned kStatBegin = 11;
constexpr unsigned kStart = 12;
constexpr unsigned kNop = 14;
constexpr unsigned kFrameStart = 6;
constexpr unsigned kFrameEnd = 8;

// A word of the stream in either width: a sign by its code, or a data word.
struct Word {
    bool sign;
    uint64_t value;
};
Word sign(unsigned code) { return {true, code}; }
Word data(uint64_t value) { return {false, value}; }
using Words = std::vector<Word>;

Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<unsigned char> bytes_of(const Words& words, bool wide) {
    std::vector<uint64_t> wide_words;
    std::vector<uint32_t> narrow_words;
    for (const Word& w : words) {
        if (wide)
            wide_words.push_back(w.sign ? 0xFFFFFFFFFFFFFFF0ull | w.value : w.value);
        else
            narrow_words.push_back(static_cast<uint32_t>(w.sign ? 0xFFFFFFF0u | w.value : w.value));
    }
    return wide ? loops_test::bytes_of(wide_words) : loops_test::bytes_of(narrow_words);
}

// What a run behind the gate gave.
struct Outcome {
    Lines lines;
    int ends = 0;
    int without_end = 0;
    std::vector<vocabulary::StartLedger::Resume> resumes;
};

// How the test drives the gate: the stream's pieces (each a read), where
// the simulated stream of the first start stopped (0: it did not), and
// where the starts after the first begin.
struct Script {
    std::vector<std::vector<unsigned char>> pieces;
    uint64_t stopped_at = 0;
    std::vector<uint64_t> next_starts;
};

template <class Host>
void prepare(Host& host, const Script& script, bool wide) {
    host.input.total_bits = wide ? 64 : 32;
    // No measurement runs on the device when the loop opens.
    host.shared.first_flags[0] = 0;
    for (const auto& piece : script.pieces) host.source.bytes(piece);
    host.ledger.stream_begins(0);
    if (script.stopped_at != 0) host.ledger.stream_stopped_at(1, script.stopped_at);
    // One measurement a start.
    host.control.iterations.assign(script.next_starts.size() + 1, 1);
    host.control.begin_next_starts_at(host.ledger, script.next_starts);
}

template <class Host>
Outcome outcome_of(const Host& host) {
    return {host.transcript.lines, host.control.ends, host.control.without_end, host.control.resumes};
}

Outcome run_camera(const Script& script, bool wide) {
    GatedLoopHost<srm_test::SrmTestHost> host;
    prepare(host, script, wide);
    dp::SrmLoop loop(host, host);
    loop.run();
    return outcome_of(host);
}

Outcome run_counter1(const Script& script, bool wide) {
    GatedLoopHost<srm_test::SrmTestHost> host;
    prepare(host, script, wide);
    dp::Counter1Loop loop(host);
    loop.run();
    return outcome_of(host);
}

struct HrHost : srm_test::SharedData, hr_test::HrTestHost {
    HrHost() : hr_test::HrTestHost(shared) {}
};

Outcome run_2ddldhr(const Script& script, bool wide) {
    GatedLoopHost<HrHost> host;
    prepare(host, script, wide);
    // Time in the low bits, so that a data word n is a hit at time n.
    host.input.time_data_length = wide ? 32 : 20;
    host.input.start_counter_offset = host.input.time_data_length;
    host.input.start_counter_length = 8;
    host.input.channel_offset = host.input.start_counter_offset + 8;
    host.input.channel_length = 4;
    dp::make_2ddldhr_loop(host, host, wide)->run();
    return outcome_of(host);
}

// One loop: how it runs, its measurement n and what reaches the pipes of
// it, and what its own end hands over.
struct Loop {
    const char* name;
    Outcome (*run)(const Script&, bool wide);
    Words (*measurement)(uint64_t n);
    Lines (*measurement_lines)(uint64_t n);
    Lines end_lines;
};

// A frame with ADC value n (the word's sign bit turned), a pixel word and
// time stamp n.
Words camera_measurement(uint64_t n) {
    return {sign(kStart),    sign(kFrameStart), data(0x8000 | n), data(0x01010101),
            sign(kFrameEnd), data(n),           sign(kEnd)};
}
Lines camera_lines(uint64_t n) {
    const std::string v = std::to_string(n);
    return {"start", "adc " + v, "stamp " + v, "frame " + v, "end"};
}

// n counts of channel 0 in the first time unit: n events at time 8.
Words counter1_measurement(uint64_t n) { return {sign(kStart), data(n), sign(kEnd)}; }
Lines counter1_lines(uint64_t n) {
    Lines lines{"start"};
    for (uint64_t i = 0; i < n; ++i) lines.push_back("tdc 8");
    return lines + Lines{"statistics", "end"};
}

// One hit at time n.
Words hr_measurement(uint64_t n) { return {sign(kStart), data(n), sign(kEnd)}; }
Lines hr_lines(uint64_t n) { return {"start", "tdc " + std::to_string(n), "statistics", "end"}; }

const Loop kCamera{"camera", run_camera, camera_measurement, camera_lines, {"end"}};
const Loop kCounter1{"Counter1", run_counter1, counter1_measurement, counter1_lines, {"statistics", "end"}};
const Loop k2DDLDHR{"2DDLDHR", run_2ddldhr, hr_measurement, hr_lines, {"statistics", "end"}};

size_t word_bytes(bool wide) { return wide ? 8 : 4; }

// A measurement that begins at its statistics block; the word after the
// entries is no end sign and is made the end. The loops reading 32-bit units
// take one entry from each 64-bit word, the 2DDLDHR loop two.
Words statistics_measurement(const Loop& loop, bool wide) {
    const size_t entries = wide && &loop == &k2DDLDHR ? 32 : 64;
    Words words{sign(kStatBegin)};
    for (size_t i = 0; i < entries; ++i) words.push_back(data(0x100 + i));
    words.push_back(data(0x7777));
    return words;
}
Lines statistics_lines(const Loop& loop) { return Lines{"start"} + loop.end_lines; }

struct Row {
    const Loop* loop;
    bool wide;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.loop->name << (row.wide ? " 64-bit" : " 32-bit"); }

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    return std::string(info.param.loop->name) + (info.param.wide ? "_64_bit" : "_32_bit");
}

const Row kRows[] = {{&kCamera, false},  {&kCamera, true},   {&kCounter1, false},
                     {&kCounter1, true}, {&k2DDLDHR, false}, {&k2DDLDHR, true}};

class LastEnd : public ::testing::TestWithParam<Row> {};

// Each start holds one measurement, and each read of the first two starts
// brings what the device sent after it too. The second start
// goes on elsewhere, read on from the stream state the last end left; the
// third begins at its statistics block.
TEST_P(LastEnd, cuts_the_stream_right_after_its_word_and_nothing_after_it_reaches_the_pipes) {
    const Loop& loop = *GetParam().loop;
    const bool wide = GetParam().wide;
    const Words first = loop.measurement(1);
    const Words second = loop.measurement(3);
    const Words third = statistics_measurement(loop, wide);
    const Words sent_after = loop.measurement(2);
    std::vector<unsigned char> first_read = bytes_of(first + sent_after, wide);
    // The read ends inside a word the device was sending.
    first_read.insert(first_read.end(), {0xAB, 0xCD});
    const std::vector<unsigned char> second_read = bytes_of(second + sent_after, wide);
    const uint64_t second_begins = first_read.size();
    const uint64_t third_begins = second_begins + second_read.size();
    Script script;
    script.pieces = {first_read, second_read, bytes_of(third + Words{sign(kNop)}, wide)};
    script.next_starts = {second_begins, third_begins};

    const Outcome out = loop.run(script, wide);

    EXPECT_EQ(out.lines, loop.measurement_lines(1) + loop.measurement_lines(3) + statistics_lines(loop));
    EXPECT_EQ(out.ends, 3);
    EXPECT_EQ(out.without_end, 0);
    ASSERT_EQ(out.resumes.size(), 3u);
    for (const vocabulary::StartLedger::Resume& resume : out.resumes) EXPECT_TRUE(resume.after_end);
    EXPECT_EQ(out.resumes[0].offset, first.size() * word_bytes(wide));
    EXPECT_EQ(out.resumes[1].offset, second_begins + second.size() * word_bytes(wide));
    // The forced end is a word too: the stream goes on after it.
    EXPECT_EQ(out.resumes[2].offset, third_begins + third.size() * word_bytes(wide));
}

INSTANTIATE_TEST_SUITE_P(Loops, LastEnd, ::testing::ValuesIn(kRows), row_name);

// Where the simulated stream of a start stopped: what it held, and what the
// loop hands over when the start ends there.
struct Stop {
    const char* name;
    const Loop* loop;
    Words stream;
    Lines lines;
    // A measurement was open: its end is handed over.
    bool open;
};

std::vector<Stop> stops() {
    std::vector<Stop> all;
    for (const Loop* loop : {&kCamera, &kCounter1, &k2DDLDHR}) {
        all.push_back({"inside_a_statistics_block",
                       loop,
                       {sign(kStart), sign(kStatBegin), data(1), data(2), data(3)},
                       Lines{"start"} + loop->end_lines,
                       true});
        all.push_back({"after_a_subdevice_sign",
                       loop,
                       {sign(kStart), sign(kSubdeviceFollows)},
                       Lines{"start"} + loop->end_lines,
                       true});
        all.push_back({"with_nothing_open", loop, {sign(kNop), sign(kNop)}, {}, false});
    }
    // The camera's announced words.
    all.push_back(
        {"with_the_adc_word_announced", &kCamera, {sign(kStart), sign(kFrameStart)}, {"start", "end"}, true});
    all.push_back({"with_the_time_stamp_announced",
                   &kCamera,
                   {sign(kStart), sign(kFrameStart), data(0x8005), data(0x01010101), sign(kFrameEnd)},
                   {"start", "adc 5", "end"},
                   true});
    return all;
}

struct StopRow {
    Stop stop;
    bool wide;
};
void PrintTo(const StopRow& row, std::ostream* os) {
    *os << row.stop.loop->name << " " << row.stop.name << (row.wide ? " 64-bit" : " 32-bit");
}

std::vector<StopRow> stop_rows() {
    std::vector<StopRow> rows;
    for (const Stop& stop : stops())
        for (bool wide : {false, true}) rows.push_back({stop, wide});
    return rows;
}

class EndWhereItStands : public ::testing::TestWithParam<StopRow> {};

TEST_P(EndWhereItStands, hands_over_what_is_open_once_and_the_next_stream_reads_cleanly) {
    const Stop& stop = GetParam().stop;
    const Loop& loop = *stop.loop;
    const bool wide = GetParam().wide;
    const std::vector<unsigned char> stopped = bytes_of(stop.stream, wide);
    // The next start's stream begins at the beginning of the word file.
    const Words fresh = loop.measurement(1);
    Script script;
    script.pieces = {stopped, bytes_of(fresh + Words{sign(kNop)}, wide)};
    script.stopped_at = stopped.size();
    script.next_starts = {stopped.size()};

    const Outcome out = loop.run(script, wide);

    EXPECT_EQ(out.lines, stop.lines + loop.measurement_lines(1));
    EXPECT_EQ(out.ends, stop.open ? 2 : 1);
    EXPECT_EQ(out.without_end, stop.open ? 0 : 1);
    ASSERT_EQ(out.resumes.size(), 2u);
    // The first start ended where the processing stood, the second at its
    // end sign.
    EXPECT_FALSE(out.resumes[0].after_end);
    EXPECT_TRUE(out.resumes[1].after_end);
    EXPECT_EQ(out.resumes[1].offset, stopped.size() + fresh.size() * word_bytes(wide));
}

INSTANTIATE_TEST_SUITE_P(Loops, EndWhereItStands, ::testing::ValuesIn(stop_rows()),
                         [](const ::testing::TestParamInfo<StopRow>& info) {
                             return std::string(info.param.stop.loop->name) + "_" + info.param.stop.name +
                                    (info.param.wide ? "_64_bit" : "_32_bit");
                         });

// The Counter1 loop reads a 32-bit stream in pairs of words: the stream's
// last word may wait in the reader for a second that never comes.
TEST(EndWhereItStandsCounter1, counts_the_word_the_reader_still_holds) {
    const std::vector<unsigned char> stopped = bytes_of({sign(kStart), data(1), data(2)}, false);
    Script script;
    script.pieces = {stopped};
    script.stopped_at = stopped.size();

    const Outcome out = run_counter1(script, false);

    // Time unit 2 holds two counts of channel 0.
    EXPECT_EQ(out.lines, (Lines{"start", "tdc 8", "tdc 16", "tdc 16", "statistics", "end"}));
    EXPECT_EQ(out.ends, 1);
}

} // namespace
} // namespace start_ends
