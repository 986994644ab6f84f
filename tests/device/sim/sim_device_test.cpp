#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "IterationCountModel.h"
#include "core/errors.h"
#include "device/sim/FpgaDummy.h"
#include "device/sim/GpxDummy.h"
#include "device/sim/SimWordFile.h"
#include "vocabulary/shared/StartLedger.h"

namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) { return std::string(ZK_TEST_FIXTURES) + "/" + name; }

// A word file written for one test and removed afterwards.
class TempWordFile {
public:
    explicit TempWordFile(const std::string& text) {
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("zk_sim_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".txt");
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempWordFile() { fs::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

struct SimDevice {
    std::shared_ptr<device::CGPX_Dummy> gpx = std::make_shared<device::CGPX_Dummy>(0, "sim");
    std::unique_ptr<device::CGPX_Dummy::FpgaDummy> fpga;
    vocabulary::StartLedger ledger;
    // Bytes delivered so far: the stream offset of the next byte.
    uint64_t stream = 0;

    explicit SimDevice(const std::string& path, bool follow = true)
        : fpga(std::make_unique<device::CGPX_Dummy::FpgaDummy>(gpx, path)) {
        if (follow) fpga->follow(ledger);
    }

    // A start as the reader makes it: its first byte noted, then the GPX
    // starts reading.
    void start(uint32_t iterations = 1) {
        fpga->reg_set(23, iterations);
        ledger.stream_begins(stream);
        gpx->start_reading();
    }

    // One read, as 32-bit values.
    std::vector<uint32_t> read(int size = 512) {
        // Exactly the size asked for, so that a write past it is caught.
        std::vector<unsigned char> bytes(static_cast<size_t>(size > 0 ? size : 0));
        const int got = fpga->read_data(bytes.data(), size);
        EXPECT_GE(got, 0);
        EXPECT_EQ(got % 4, 0);
        stream += static_cast<uint64_t>(got);
        std::vector<uint32_t> values(static_cast<size_t>(got) / 4);
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }
};

std::vector<uint32_t> repeat(const std::vector<uint32_t>& values, int times) {
    std::vector<uint32_t> result;
    for (int i = 0; i < times; ++i) result.insert(result.end(), values.begin(), values.end());
    return result;
}

// ---------------------------------------------------------------------------
// Word file parsing

struct ParseCase {
    const char* name;
    std::string text;
    device::SimWordFile::Width width;
    std::vector<uint32_t> reads;
    size_t stopped_at_line;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class SimWordFileParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SimWordFileParse, GivesTheReadsTheDeviceMakes) {
    const ParseCase& c = GetParam();
    const device::SimWordFile file = device::parse_sim_words(c.text, "sim.txt");
    EXPECT_EQ(file.width, c.width);
    EXPECT_EQ(file.reads, c.reads);
    EXPECT_EQ(file.stopped_at_line, c.stopped_at_line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimWordFileParse,
    ::testing::Values(
        ParseCase{"Words32",
                  "FFFFFFFC 00000001\n00000002\tFFFFFFF0\n",
                  device::SimWordFile::Width::Bits32,
                  {0xFFFFFFFC, 1, 2, 0xFFFFFFF0},
                  0},
        ParseCase{"LowerCaseAndCrLf",
                  "\r\n  deadBEEF\r\n0000abcd\r\n",
                  device::SimWordFile::Width::Bits32,
                  {0xDEADBEEF, 0xABCD},
                  0},
        ParseCase{"Words64SplitHighFirst",
                  "0000000100000002 FFFFFFFFFFFFFFF0",
                  device::SimWordFile::Width::Bits64,
                  {1, 2, 0xFFFFFFFF, 0xFFFFFFF0},
                  0},
        // Only 16 characters of the first token decide the width.
        ParseCase{"LongFirstTokenIs64",
                  "00000001000000020000000300000004",
                  device::SimWordFile::Width::Bits64,
                  {1, 2, 3, 4},
                  0},
        // Later tokens are read 8 digits at a time whatever their length.
        ParseCase{"LongLaterTokenIn32",
                  "00000001 0000000200000003 12",
                  device::SimWordFile::Width::Bits32,
                  {1, 2, 3, 0x12},
                  0},
        ParseCase{"StopsAtTextThatIsNotHex",
                  "00000001\n00000002\nxyz\n00000003\n",
                  device::SimWordFile::Width::Bits32,
                  {1, 2},
                  3},
        ParseCase{"StopsInsideAToken", "00000001 12zz 00000003", device::SimWordFile::Width::Bits32, {1, 0x12}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadFileCase {
    const char* name;
    std::string path;
    std::string message;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class SimFileRefused : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(SimFileRefused, WithNoSimFileAndItsMessage) {
    const BadFileCase& c = GetParam();
    auto gpx = std::make_shared<device::CGPX_Dummy>(0, "sim");
    try {
        device::CGPX_Dummy::FpgaDummy fpga(gpx, c.path);
        FAIL() << "file accepted";
    } catch (const error::NoSimFile& e) {
        EXPECT_EQ(e.code(), -18);
        EXPECT_EQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimFileRefused,
    // The path and the reason follow the code's text.
    ::testing::Values(
        BadFileCase{"Missing", fixture("no_such_sim_file.txt"),
                    "GPX_Dummy[333]: FpgaDummy: " + fixture("no_such_sim_file.txt") + ": No such file or directory"},
        BadFileCase{"Directory", ZK_TEST_FIXTURES,
                    "GPX_Dummy[333]: FpgaDummy: " ZK_TEST_FIXTURES ": not a regular file"},
        BadFileCase{"EndlessDevice", "/dev/zero", "GPX_Dummy[333]: FpgaDummy: /dev/zero: not a regular file"},
        BadFileCase{"Empty", fixture("sim_empty.txt"),
                    "GPX_Dummy[361]: FpgaDummy: " + fixture("sim_empty.txt") + ": the file is empty"},
        BadFileCase{"BlanksOnly", fixture("sim_blanks.txt"),
                    "GPX_Dummy[361]: FpgaDummy: " + fixture("sim_blanks.txt") + ": the file holds only white space"},
        BadFileCase{"ShortFirstToken", fixture("sim_short_token.txt"),
                    "GPX_Dummy[358]: FpgaDummy: " + fixture("sim_short_token.txt") +
                        ": the first token has 3 characters, not 8 (32-bit words) or 16 (64-bit words)"},
        BadFileCase{"NineDigitFirstToken", fixture("sim_nine_digits.txt"),
                    "GPX_Dummy[358]: FpgaDummy: " + fixture("sim_nine_digits.txt") +
                        ": the first token has 9 characters, not 8 (32-bit words) or 16 (64-bit words)"},
        // Would otherwise rewind for ever on the first read.
        BadFileCase{"FirstTokenNotHex", fixture("sim_not_hex.txt"),
                    "GPX_Dummy[358]: FpgaDummy: " + fixture("sim_not_hex.txt") +
                        ": the first token does not begin with a hexadecimal digit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimWordFileErrors, WhiteSpaceOnlyAndOtherWidthsAreRefused) {
    // The path is shown as given; what is wrong follows it.
    const std::string other_width = " characters, not 8 (32-bit words) or 16 (64-bit words)";
    const std::pair<std::string, std::string> cases[] = {
        {" \n\t\r\n", "GPX_Dummy[361]: FpgaDummy: run/sim.txt: the file holds only white space"},
        {"", "GPX_Dummy[361]: FpgaDummy: run/sim.txt: the file is empty"},
        {"123456789 00000001", "GPX_Dummy[358]: FpgaDummy: run/sim.txt: the first token has 9" + other_width},
        {"1234567", "GPX_Dummy[358]: FpgaDummy: run/sim.txt: the first token has 7" + other_width},
        {"\n 0123456789abcde", "GPX_Dummy[358]: FpgaDummy: run/sim.txt: the first token has 15" + other_width},
        {"-1234567 00000001",
         "GPX_Dummy[358]: FpgaDummy: run/sim.txt: the first token does not begin with a hexadecimal digit"},
    };
    for (const auto& [text, message] : cases) {
        try {
            device::parse_sim_words(text, "run/sim.txt");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const error::NoSimFile& e) {
            EXPECT_EQ(e.what(), message) << text;
        }
    }
}

// ---------------------------------------------------------------------------
// Replay

TEST(SimDevice, DeliversNothingUntilStarted) {
    SimDevice dev(fixture("sim_32bit.txt"));
    EXPECT_TRUE(dev.fpga->ready());
    EXPECT_EQ(dev.fpga->iterations(), 1);
    EXPECT_TRUE(dev.read().empty());
    EXPECT_TRUE(dev.read(4).empty());
}

TEST(SimDevice, AStartDeliversItsIterationsThenNothing) {
    // Four words, two iterations: the file twice, then the stream stops,
    // with or without a processing that follows the starts (one that has
    // taken nothing of them yet).
    const std::vector<uint32_t> file{0xFFFFFFFC, 1, 2, 0xFFFFFFF0};
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "with a ledger" : "without a ledger");
        SimDevice dev(fixture("sim_32bit.txt"), follow);
        dev.start(2);
        EXPECT_EQ(dev.gpx->iterations(), 2);
        EXPECT_EQ(dev.fpga->iterations(), 2);
        EXPECT_EQ(dev.read(16 * 5), repeat(file, 2));
        EXPECT_TRUE(dev.read().empty());
        std::this_thread::sleep_for(3 * device::CGPX_Dummy::FpgaDummy::kSettle);
        EXPECT_TRUE(dev.read().empty());
        // The next start delivers its own count.
        dev.start(1);
        EXPECT_EQ(dev.read(), file);
    }
}

TEST(SimDevice, NoIterationsDeliverNothing) {
    SimDevice dev(fixture("sim_32bit.txt"));
    dev.start(0);
    EXPECT_TRUE(dev.read().empty());
    // Not even once the processing has taken everything and time has passed.
    dev.ledger.taken(dev.stream);
    std::this_thread::sleep_for(3 * device::CGPX_Dummy::FpgaDummy::kSettle);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(dev.read().empty());
    dev.gpx->interrupt_timer();
    EXPECT_TRUE(dev.ledger.end_due(1, 0));
}

TEST(SimDevice, TheIterationRegisterHoldsSixteenBits) {
    SimDevice dev(fixture("sim_32bit.txt"));
    EXPECT_TRUE(dev.fpga->reg_set(23, 0x10002));
    EXPECT_EQ(dev.fpga->iterations(), 2);
    EXPECT_EQ(dev.gpx->iterations(), 2);
    EXPECT_TRUE(dev.fpga->reg_set(23, 0x10000));
    EXPECT_EQ(dev.fpga->iterations(), 0);
    EXPECT_TRUE(dev.fpga->reg_set(23, 0xFFFF));
    EXPECT_EQ(dev.fpga->iterations(), 65535);
}

struct CountCase {
    const char* name;
    std::string text;
    uint32_t iterations;
    // The 32-bit values delivered before the stream stops.
    std::vector<uint32_t> delivered;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class SimDeviceCount : public ::testing::TestWithParam<CountCase> {};

// Where the device's own count of iterations stops a start, read in blocks
// of every size from one word to the whole buffer.
TEST_P(SimDeviceCount, StopsRightAfterTheWordThatEndsTheLastIteration) {
    const CountCase& c = GetParam();
    TempWordFile file(c.text);
    for (const int size : {4, 8, 12, 20, 28, 44, 64, 100, 128, 252, 256, 508, 512}) {
        SimDevice dev(file.path(), false);
        // A read takes at least one word of the file.
        if (dev.fpga->is_64_bit() && size < 8) continue;
        dev.start(c.iterations);
        std::vector<uint32_t> got;
        // Far more than expected stops the reading: the count was missed.
        for (std::vector<uint32_t> part = dev.read(size); !part.empty() && got.size() < 4096; part = dev.read(size))
            got.insert(got.end(), part.begin(), part.end());
        ASSERT_EQ(got, c.delivered) << "reads of " << size << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimDeviceCount,
    ::testing::Values(
        // The two subdevices' iteration ends at the second one's end.
        CountCase{
            "TwoSubdevices",
            "FFFFFFF2 00000000 FFFFFFFC FFFFFFF2 00000001 FFFFFFFC FFFFFFF2 00000000 FFFFFFF0 FFFFFFF2 00000001 "
            "FFFFFFF0",
            1,
            {0xFFFFFFF2, 0, 0xFFFFFFFC, 0xFFFFFFF2, 1, 0xFFFFFFFC, 0xFFFFFFF2, 0, 0xFFFFFFF0, 0xFFFFFFF2, 1,
             0xFFFFFFF0}},
        // The device does not know the new signs: the word of all ones
        // ends an iteration of a 32-bit file.
        CountCase{"AllOnesEnds32",
                  "FFFFFFFC 00000001 FFFFFFFF 00000005",
                  2,
                  {0xFFFFFFFC, 1, 0xFFFFFFFF, 5, 0xFFFFFFFC, 1, 0xFFFFFFFF}},
        // Each of two ends in a row counts.
        CountCase{"EndsInARow",
                  "FFFFFFFC 00000001 FFFFFFF0 FFFFFFF0",
                  3,
                  {0xFFFFFFFC, 1, 0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFFC, 1, 0xFFFFFFF0}},
        // An end without a start still ends an iteration.
        CountCase{"EndWithoutStart", "00000001 00000002 FFFFFFF0", 2, {1, 2, 0xFFFFFFF0, 1, 2, 0xFFFFFFF0}},
        // The word after SubDeviceNumberFollow is a number, whatever it holds.
        CountCase{"EndSignAsSubdeviceNumber",
                  "FFFFFFF2 FFFFFFF0 FFFFFFFC 00000001 FFFFFFF0",
                  1,
                  {0xFFFFFFF2, 0xFFFFFFF0, 0xFFFFFFFC, 1, 0xFFFFFFF0}},
        // 64-bit: only a whole EndOfMeasure word ends an iteration, not the
        // word of all ones nor a data word with a sign in a half.
        CountCase{
            "WholeSignWords64",
            "FFFFFFFFFFFFFFFC 00000001FFFFFFF0 FFFFFFF0FFFFFFFF FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFF0 0000000000000007",
            1,
            {0xFFFFFFFC, 0xFFFFFFFF, 0xFFFFFFF0, 1, 0xFFFFFFFF, 0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0,
             0xFFFFFFFF}},
        // 64-bit subdevices: the number is the low half of the next word.
        CountCase{"TwoSubdevices64",
                  "FFFFFFFFFFFFFFF2 0000000000000003 FFFFFFFFFFFFFFFC FFFFFFFFFFFFFFF2 0000000000000001 "
                  "FFFFFFFFFFFFFFFC FFFFFFFFFFFFFFF0 FFFFFFFFFFFFFFF2 0000000000000003 FFFFFFFFFFFFFFF0 "
                  "0000000000000009",
                  1,
                  {0xFFFFFFF2, 0xFFFFFFFF, 3, 0,          0xFFFFFFFC, 0xFFFFFFFF, 0xFFFFFFF2,
                   0xFFFFFFFF, 1,          0, 0xFFFFFFFC, 0xFFFFFFFF, 0xFFFFFFF0, 0xFFFFFFFF,
                   0xFFFFFFF2, 0xFFFFFFFF, 3, 0,          0xFFFFFFF0, 0xFFFFFFFF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimDevice, AnInterruptStopsTheStreamAndTellsTheLedgerWhere) {
    SimDevice dev(fixture("sim_32bit.txt"));
    dev.start(10);
    EXPECT_EQ(dev.read(24).size(), 6u);
    dev.gpx->interrupt_timer();
    EXPECT_TRUE(dev.read().empty());
    EXPECT_FALSE(dev.ledger.end_due(1, 23));
    EXPECT_TRUE(dev.ledger.end_due(1, 24));
    // Another start's numbers are not touched.
    EXPECT_FALSE(dev.ledger.end_due(2, 24));
    // A second interrupt changes nothing.
    dev.gpx->interrupt_timer();
    EXPECT_TRUE(dev.ledger.end_due(1, 24));
}

TEST(SimDevice, TheNextStartGoesOnWhereTheLedgerSays) {
    const std::vector<uint32_t> file{0xFFFFFFFC, 1, 2, 0xFFFFFFF0};
    struct Case {
        const char* name;
        // Bytes of the first start the processing took up to its last end;
        // negative: the start was stopped where the processing stood.
        int ended_after;
        std::vector<uint32_t> next;
    };
    const Case cases[] = {
        {"after the last end's word", 16, {0xFFFFFFFC, 1, 2, 0xFFFFFFF0}},
        {"inside the first start's words", 8, {2, 0xFFFFFFF0, 0xFFFFFFFC, 1}},
        {"at the start's first byte", 0, {0xFFFFFFFC, 1, 2, 0xFFFFFFF0}},
        {"stopped where the processing stood", -1, {0xFFFFFFFC, 1, 2, 0xFFFFFFF0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice dev(fixture("sim_32bit.txt"));
        // Something before the first start, so offsets do not start at 0.
        dev.stream = 1000;
        dev.start(2);
        EXPECT_EQ(dev.read(24), (std::vector<uint32_t>{0xFFFFFFFC, 1, 2, 0xFFFFFFF0, 0xFFFFFFFC, 1}));
        if (c.ended_after >= 0) {
            dev.ledger.end_handed_over_at(1000 + static_cast<uint64_t>(c.ended_after));
        } else {
            dev.ledger.ended_where_it_stood();
        }
        dev.start(2);
        EXPECT_EQ(dev.read(16), c.next);
    }
}

TEST(SimDevice, AStopAfterAResumeBeginsTheFileAgain) {
    // The middle of the file is no measurement's beginning.
    SimDevice dev(fixture("sim_32bit.txt"));
    dev.start();
    dev.read(8);
    dev.ledger.end_handed_over_at(8);
    dev.start();
    EXPECT_EQ(dev.read(8), (std::vector<uint32_t>{2, 0xFFFFFFF0}));
    dev.gpx->interrupt_timer();
    dev.ledger.ended_where_it_stood();
    dev.start();
    EXPECT_EQ(dev.read(8), (std::vector<uint32_t>{0xFFFFFFFC, 1}));
}

TEST(SimDevice, WithoutALedgerEachStartGoesOnWhereTheLastStopped) {
    SimDevice dev(fixture("sim_32bit.txt"), false);
    dev.start();
    EXPECT_EQ(dev.read(12), (std::vector<uint32_t>{0xFFFFFFFC, 1, 2}));
    dev.gpx->interrupt_timer();
    EXPECT_TRUE(dev.read().empty());
    // The end sign is the next start's first word, and ends its iteration.
    dev.start();
    EXPECT_EQ(dev.read(8), (std::vector<uint32_t>{0xFFFFFFF0}));
}

TEST(SimDevice, TheReplayKeepsWithinReachOfWhatTheProcessingTook) {
    // No end sign: one measurement without end.
    TempWordFile file("FFFFFFFC 00000001 00000002");
    SimDevice dev(file.path());
    dev.stream = 100;
    dev.start();
    const uint64_t most = device::CGPX_Dummy::FpgaDummy::kMostAhead;
    // Nothing taken yet: the replay stops most bytes past the start's own
    // first byte's reach, that is at `most` bytes of the stream.
    while (!dev.read().empty()) {
    }
    EXPECT_GE(dev.stream, most);
    EXPECT_LT(dev.stream, most + 512);
    const uint64_t stopped = dev.stream;
    dev.ledger.taken(4096);
    EXPECT_FALSE(dev.read().empty());
    while (!dev.read().empty()) {
    }
    EXPECT_GE(dev.stream, 4096 + most);
    EXPECT_LT(dev.stream, 4096 + most + 512);
    EXPECT_GT(dev.stream, stopped);
}

// Reads until the replay gives something, within a limit that only guards
// against hangs: past its count the replay waits for the processing.
std::vector<uint32_t> read_when_it_comes(SimDevice& dev, int size = 512) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<uint32_t> got = dev.read(size);
        if (!got.empty() || std::chrono::steady_clock::now() > limit) return got;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Bytes the replay gives now, until a read gives nothing.
uint64_t read_all(SimDevice& dev) {
    uint64_t got = 0;
    for (std::vector<uint32_t> part = dev.read(); !part.empty(); part = dev.read()) got += part.size() * 4;
    return got;
}

void expect_nothing_more(SimDevice& dev) {
    std::this_thread::sleep_for(3 * device::CGPX_Dummy::FpgaDummy::kSettle);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(dev.read().empty());
}

// Past its count the replay goes on only while the processing wants more
// of the stream: once it has taken the whole count, one further pass and
// what a processing may hold back to look ahead; then only as far beyond
// each end it takes as the window allows.
TEST(SimDevice, PastItsCountTheReplayFollowsTheEndsTheProcessingTakes) {
    using Dummy = device::CGPX_Dummy::FpgaDummy;
    const std::vector<uint32_t> file{0xFFFFFFFC, 1, 2, 0xFFFFFFF0};
    SimDevice dev(fixture("sim_32bit.txt"));
    dev.stream = 100;
    dev.start(1);
    EXPECT_EQ(dev.read(), file);
    expect_nothing_more(dev);
    // All but the last word taken: still nothing.
    dev.ledger.taken(dev.stream - 4);
    expect_nothing_more(dev);

    // All taken and no end of the processing's: the window, then nothing,
    // however long the processing waits.
    dev.ledger.taken(dev.stream);
    const uint64_t count_end = dev.stream;
    const uint64_t first = 16 + Dummy::kHeldBack;
    const std::vector<uint32_t> part = read_when_it_comes(dev);
    EXPECT_EQ(std::vector<uint32_t>(part.begin(), part.begin() + 4), file);
    EXPECT_EQ(part.size() * 4 + read_all(dev), first);
    dev.ledger.taken(dev.stream);
    expect_nothing_more(dev);
    // An end the processing took within the count moves nothing.
    dev.ledger.end_handed_over_at(count_end - 4);
    expect_nothing_more(dev);

    // The processing took an end in the window: the window grows from it.
    uint64_t window = first * Dummy::kWindowGrowth;
    dev.ledger.end_handed_over_at(count_end + 32);
    const uint64_t due = count_end + 32 + window - dev.stream;
    EXPECT_EQ(read_all(dev), due);
    // Again and again: never beyond what the replay may run ahead.
    for (int k = 0; k < 4; ++k) {
        dev.ledger.taken(dev.stream);
        const uint64_t end = dev.stream - 16;
        dev.ledger.end_handed_over_at(end);
        window = std::min<uint64_t>(window * Dummy::kWindowGrowth, Dummy::kMostAhead);
        const uint64_t more = end + window - dev.stream;
        EXPECT_EQ(read_all(dev), more) << "round " << k;
    }
    EXPECT_EQ(window, Dummy::kMostAhead);
}

// Random files (signs, subdevice numbers of any value, 64-bit data words
// with a sign in one half) read in random block sizes: every start stops
// where a word-by-word model of firmware counting says. A long run is
// benchmarks/sim_count_property_run.
TEST(SimDevice, RandomFilesStopWhereTheCountSays) {
    constexpr size_t kMost = 4096;
    std::mt19937 rng(20261218);
    for (int k = 0; k < 2000; ++k) {
        const iteration_count_model::Case c = iteration_count_model::random_case(rng);
        ASSERT_EQ(iteration_count_model::delivered(c, kMost), iteration_count_model::expected(c, kMost))
            << "case " << k << ", " << c.iterations << " iterations, file:\n"
            << c.file.text();
    }
}

TEST(SimDevice, ReadsSplitAnywhereGiveTheSameStream) {
    TempWordFile file("FFFFFFFC 00000001 00000002 00000003 00000004 FFFFFFF0 00000007");
    const std::vector<uint32_t> period{0xFFFFFFFC, 1, 2, 3, 4, 0xFFFFFFF0, 7};
    const std::vector<uint32_t> expected = repeat(period, 40);
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SimDevice dev(file.path());
        dev.start(41);
        std::vector<uint32_t> got;
        while (got.size() < expected.size()) {
            const int size = static_cast<int>(random() % 64 + 4);
            std::vector<uint32_t> part = dev.read(size);
            got.insert(got.end(), part.begin(), part.end());
        }
        got.resize(expected.size());
        EXPECT_EQ(got, expected);
    }
}

TEST(SimDevice, TooSmallReadsGiveNothingAndConsumeNothing) {
    SimDevice dev(fixture("sim_32bit.txt"));
    EXPECT_TRUE(dev.read(3).empty());
    EXPECT_TRUE(dev.read(0).empty());
    EXPECT_TRUE(dev.read(-4).empty());
    dev.start(1);
    EXPECT_TRUE(dev.read(3).empty());
    EXPECT_EQ(dev.read(16), (std::vector<uint32_t>{0xFFFFFFFC, 1, 2, 0xFFFFFFF0}));

    SimDevice dev64(fixture("sim_64bit.txt"));
    EXPECT_TRUE(dev64.read(7).empty());
    dev64.start(1);
    EXPECT_TRUE(dev64.read(7).empty());
    EXPECT_EQ(dev64.read(8), (std::vector<uint32_t>{0xFFFFFFFC, 0xFFFFFFFF}));
}

TEST(SimDevice, SixtyFourBitWordsComeLowHalfFirst) {
    SimDevice dev(fixture("sim_64bit.txt"));
    dev.start(2);
    EXPECT_EQ(dev.read(24), (std::vector<uint32_t>{0xFFFFFFFC, 0xFFFFFFFF, 2, 1, 0xFFFFFFF0, 0xFFFFFFFF}));
    EXPECT_EQ(dev.read(8), (std::vector<uint32_t>{0xFFFFFFFC, 0xFFFFFFFF}));
}

TEST(SimDevice, RegisterAnswersFollowTheFileWidth) {
    SimDevice dev32(fixture("sim_32bit.txt"));
    SimDevice dev64(fixture("sim_64bit.txt"));
    uint32_t value = 7;
    EXPECT_TRUE(dev32.fpga->reg_get(29, value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(dev64.fpga->reg_get_checked(value, 29), 90u);
    EXPECT_EQ(dev64.fpga->reg_get_checked(value, 0), 0u);
    EXPECT_EQ(dev64.fpga->reg_get10(), 0u);

    EXPECT_TRUE(dev64.fpga->reg_set(100, 5));
    EXPECT_TRUE(dev64.fpga->fpga_init("anything"));
    EXPECT_EQ(dev64.fpga->buffer_size(), 512);
    EXPECT_EQ(dev64.fpga->set_callback(nullptr, nullptr, 0), -9000);
    EXPECT_EQ(dev64.fpga->status_info(), 0);
}

TEST(SimDevice, ResetRewindsToTheBeginning) {
    SimDevice dev(fixture("sim_32bit.txt"));
    dev.start(1);
    EXPECT_EQ(dev.read(8), (std::vector<uint32_t>{0xFFFFFFFC, 1}));
    EXPECT_TRUE(dev.fpga->fpga_reset());
    EXPECT_EQ(dev.read(16), (std::vector<uint32_t>{0xFFFFFFFC, 1, 2, 0xFFFFFFF0}));

    SimDevice dev64(fixture("sim_64bit.txt"));
    dev64.start(1);
    EXPECT_EQ(dev64.read(12), (std::vector<uint32_t>{0xFFFFFFFC, 0xFFFFFFFF, 2}));
    dev64.fpga->fpga_reset();
    EXPECT_EQ(dev64.read(24), (std::vector<uint32_t>{0xFFFFFFFC, 0xFFFFFFFF, 2, 1, 0xFFFFFFF0, 0xFFFFFFFF}));
}

TEST(SimDevice, OddNumberOfReadsIn64BitFilePairsAcrossTheEnd) {
    // Three reads: the second word is made of the last read and the first.
    TempWordFile file("0000000100000002 00000003");
    SimDevice dev(file.path());
    dev.start(1);
    // No end sign in the file: the start goes on for ever, read a few.
    std::vector<uint32_t> got = dev.read(6 * 4);
    EXPECT_EQ(got, (std::vector<uint32_t>{2, 1, 1, 3, 3, 2}));
}

TEST(SimDevice, FileCutShortByTextThatIsNotHexReplaysTheWordsBeforeIt) {
    SimDevice dev(fixture("sim_truncated.txt"));
    dev.start(2);
    EXPECT_EQ(dev.read(24), repeat({0xFFFFFFFC, 1, 0xFFFFFFF0}, 2));
}

TEST(SimDevice, DestroyedFpgaIsNoLongerTheListener) {
    auto gpx = std::make_shared<device::CGPX_Dummy>(0, "sim");
    {
        device::CGPX_Dummy::FpgaDummy fpga(gpx, fixture("sim_32bit.txt"));
        fpga.reg_set(23, 4);
        EXPECT_EQ(gpx->iterations(), 4);
        gpx->start_reading();
        uint32_t value = 0;
        EXPECT_EQ(fpga.read_data(&value, 4), 4);
    }
    EXPECT_EQ(gpx->start_reading(), 0); // must not reach the destroyed listener

    // The other order: the GPX goes first.
    auto gpx2 = std::make_shared<device::CGPX_Dummy>(1, "sim");
    auto fpga2 = std::make_unique<device::CGPX_Dummy::FpgaDummy>(gpx2, fixture("sim_32bit.txt"));
    gpx2.reset();
    EXPECT_TRUE(fpga2->reg_set(23, 2));
    fpga2.reset();
}

// ---------------------------------------------------------------------------
// Simulated GPX

TEST(SimGpx, WriteRegister) {
    struct Case {
        uint32_t address;
        uint32_t value;
        bool written;
    };
    const Case cases[] = {{7, 0x0FFFFFFF, true},  {31, 5, true}, {24, 1, true}, {32, 1, false},
                          {7, 0x10000000, false}, {8, 1, false}, {9, 1, false}};
    for (const Case& c : cases) {
        device::CGPX_Dummy gpx(0, "sim");
        EXPECT_EQ(gpx.write_register(c.address, c.value), c.written) << c.address;
        EXPECT_EQ(gpx.gpx_register(c.address), c.written ? c.value : 0u) << c.address;
    }
}

TEST(SimGpx, FlagsAddressWritesRegister30AndResetBitClearsTheChips) {
    device::CGPX_Dummy gpx(0, "sim");
    gpx.write_register(3, 0x1234);
    gpx.write_register(17, 0x5678);
    EXPECT_TRUE(gpx.write_register(15, 0x1FD)); // bit 1 clear
    EXPECT_EQ(gpx.fpga_register(30), 0xFD);
    EXPECT_EQ(gpx.read_register(3), 0x1234u);
    EXPECT_TRUE(gpx.write_register(15, 2));
    EXPECT_EQ(gpx.fpga_register(30), 2);
    EXPECT_EQ(gpx.read_register(3), 0u);
    EXPECT_EQ(gpx.read_register(17), 0u);
}

TEST(SimGpx, ReadRegister) {
    device::CGPX_Dummy gpx(0, "sim");
    for (uint32_t address = 0; address < 32; ++address)
        if (address != 8 && address != 9 && address != 15) gpx.write_register(address, 0x100 + address);
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 128}, {16, 128},  {32, 128},   {13, 0},     {14, 0},
                                                   {15, 0},  {1, 0x101}, {29, 0x11D}, {31, 0x11F}, {40, 0}};
    for (const auto& [address, expected] : cases) EXPECT_EQ(gpx.read_register(address), expected) << address;
}

TEST(SimGpx, StartReadingProgramsTheStartAndStartsTheListener) {
    auto gpx = std::make_shared<device::CGPX_Dummy>(0, "sim");
    device::CGPX_Dummy::FpgaDummy fpga(gpx, fixture("sim_32bit.txt"));
    EXPECT_EQ(gpx->set_mode(1, 32, 3), 0);
    EXPECT_EQ(gpx->flags, 0x908);
    gpx->set_mode_offset(2);
    fpga.reg_set(23, 3);
    EXPECT_EQ(gpx->start_reading(), 0);
    EXPECT_EQ(gpx->fpga_register(20), 9);
    EXPECT_EQ(gpx->fpga_register(22), 0x90A);
    EXPECT_EQ(gpx->fpga_register(21), 4);
    uint32_t value = 0;
    EXPECT_EQ(fpga.read_data(&value, 4), 4);
    EXPECT_EQ(value, 0xFFFFFFFCu);
}

TEST(SimGpx, SetModeIgnoresTimeTag7) {
    device::CGPX_Dummy gpx(0, "sim");
    gpx.set_mode(2, 64, 7);
    EXPECT_EQ(gpx.flags, 24);
    gpx.set_mode(9, 32, 6);
    EXPECT_EQ(gpx.flags, 24 | 0x100 | 0xA00);
}

TEST(SimGpx, CorrectionsKeep23Bits) {
    device::CGPX_Dummy gpx(0, "sim");
    std::vector<uint32_t> out{9, 9};
    EXPECT_TRUE(gpx.get_corrections(out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(gpx.set_corrections({0x12345678, 0xFFFFFFFF, 7}));
    EXPECT_EQ(gpx.fpga_register(64), 0x5678);
    EXPECT_EQ(gpx.fpga_register(65), 0x34);
    EXPECT_EQ(gpx.fpga_register(67), 0x7F);
    EXPECT_TRUE(gpx.get_corrections(out));
    EXPECT_EQ(out, (std::vector<uint32_t>{0x345678, 0x7FFFFF, 7}));
}

TEST(SimGpx, RegisterWritesAndFixedAnswers) {
    device::CGPX_Dummy gpx(0, "sim");
    EXPECT_EQ(gpx.set_timer(0x12345678), 0);
    EXPECT_EQ(gpx.fpga_register(32), 0x5678);
    EXPECT_EQ(gpx.fpga_register(33), 0x1234);

    EXPECT_TRUE(gpx.set_start_generator(1, 2, 3, 0x00050004, 0x10006));
    const uint16_t generator[] = {1, 2, 3, 4, 5, 6};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(gpx.fpga_register(50 + i), generator[i]) << i;

    EXPECT_EQ(gpx.set_time_range_extender(0x00020001, 0x00040003, 0x70005), 0);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(gpx.fpga_register(59 + i), i + 1) << i;

    EXPECT_TRUE(gpx.write_reg44(0x1234));
    EXPECT_EQ(gpx.fpga_register(44), 0x1234);
    EXPECT_TRUE(gpx.write_flags(0xAB));
    EXPECT_EQ(gpx.fpga_register(30), 0xAB);
    EXPECT_TRUE(gpx.fire_start());
    EXPECT_EQ(gpx.fpga_register(21), 64);

    EXPECT_EQ(gpx.set_mode_words(1, 2), 0);
    EXPECT_EQ(gpx.fpga_register(24), 0);
    EXPECT_EQ(gpx.set_start_divider(5), 0);
    EXPECT_EQ(gpx.fpga_register(47), 0);
    gpx.interrupt_timer();

    uint32_t low = 0, high = 9;
    EXPECT_EQ(gpx.get_start_frequency(low, high), 0);
    EXPECT_EQ(low, 1u);
    EXPECT_EQ(high, 0u);
    low = 0, high = 9;
    EXPECT_EQ(gpx.get_tag_frequency(low, high), 0);
    EXPECT_EQ(low, 1u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(gpx.get_start_measure_counter(), 0xFFFFFFFFu);
    EXPECT_EQ(gpx.read_flags(), 0u);

    std::vector<uint16_t> segments;
    EXPECT_TRUE(gpx.read_segments(segments, 3, true));
    EXPECT_EQ(segments, std::vector<uint16_t>(6, 0));
}

} // namespace
