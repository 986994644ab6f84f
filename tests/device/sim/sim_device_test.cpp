#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/errors.h"
#include "device/sim/FpgaDummy.h"
#include "device/sim/GpxDummy.h"
#include "device/sim/SimWordFile.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEmpty32 = 0xFFFFFFFE;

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
    std::shared_ptr<CGPX_Dummy> gpx = std::make_shared<CGPX_Dummy>(0, "sim");
    std::unique_ptr<CGPX_Dummy::FpgaDummy> fpga;

    explicit SimDevice(const std::string& path, bool new_signs = false) : SimDevice(path, with_signs(new_signs)) {}
    SimDevice(const std::string& path, const CGPX_Dummy_::StreamReading& reading)
        : fpga(std::make_unique<CGPX_Dummy::FpgaDummy>(gpx, path, 0, reading)) {}

    static CGPX_Dummy_::StreamReading with_signs(bool new_signs) {
        CGPX_Dummy_::StreamReading reading;
        reading.new_signs = new_signs;
        return reading;
    }

    void start(uint32_t iterations) {
        fpga->reg_set(23, iterations);
        gpx->start_reading();
    }

    // One read, as 32-bit values.
    std::vector<uint32_t> read(int size = 512) {
        // Exactly the size asked for, so that a write past it is caught.
        std::vector<unsigned char> bytes(static_cast<size_t>(size > 0 ? size : 0));
        const int got = fpga->read_data(bytes.data(), size);
        EXPECT_GE(got, 0);
        EXPECT_EQ(got % 4, 0);
        std::vector<uint32_t> values(static_cast<size_t>(got) / 4);
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    // Reads until a read gives only an empty sign.
    std::vector<uint32_t> read_measurement(int size = 512) {
        std::vector<uint32_t> all;
        for (int guard = 0; guard < 100000; ++guard) {
            std::vector<uint32_t> part = read(size);
            if (part.empty()) continue;
            if (fpga->remaining() == 0 &&
                (part == std::vector<uint32_t>{kEmpty32} || part == std::vector<uint32_t>{kEmpty32, 0xFFFFFFFF}))
                return all;
            all.insert(all.end(), part.begin(), part.end());
        }
        ADD_FAILURE() << "measurement does not end";
        return all;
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
    SimWordFile::Width width;
    std::vector<uint32_t> reads;
    size_t stopped_at_line;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class SimWordFileParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SimWordFileParse, GivesTheReadsTheDeviceMakes) {
    const ParseCase& c = GetParam();
    const SimWordFile file = parse_sim_words(c.text);
    EXPECT_EQ(file.width, c.width);
    EXPECT_EQ(file.reads, c.reads);
    EXPECT_EQ(file.stopped_at_line, c.stopped_at_line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimWordFileParse,
    ::testing::Values(
        ParseCase{"Words32",
                  "FFFFFFFC 00000001\n00000002\tFFFFFFF0\n",
                  SimWordFile::Width::Bits32,
                  {0xFFFFFFFC, 1, 2, 0xFFFFFFF0},
                  0},
        ParseCase{"LowerCaseAndCrLf",
                  "\r\n  deadBEEF\r\n0000abcd\r\n",
                  SimWordFile::Width::Bits32,
                  {0xDEADBEEF, 0xABCD},
                  0},
        ParseCase{"Words64SplitHighFirst",
                  "0000000100000002 FFFFFFFFFFFFFFF0",
                  SimWordFile::Width::Bits64,
                  {1, 2, 0xFFFFFFFF, 0xFFFFFFF0},
                  0},
        // Only 16 characters of the first token decide the width.
        ParseCase{
            "LongFirstTokenIs64", "00000001000000020000000300000004", SimWordFile::Width::Bits64, {1, 2, 3, 4}, 0},
        // Later tokens are read 8 digits at a time whatever their length.
        ParseCase{
            "LongLaterTokenIn32", "00000001 0000000200000003 12", SimWordFile::Width::Bits32, {1, 2, 3, 0x12}, 0},
        ParseCase{
            "StopsAtTextThatIsNotHex", "00000001\n00000002\nxyz\n00000003\n", SimWordFile::Width::Bits32, {1, 2}, 3},
        ParseCase{"StopsInsideAToken", "00000001 12zz 00000003", SimWordFile::Width::Bits32, {1, 0x12}, 1}),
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
    auto gpx = std::make_shared<CGPX_Dummy>(0, "sim");
    try {
        CGPX_Dummy::FpgaDummy fpga(gpx, c.path);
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
        BadFileCase{"Empty", fixture("sim_empty.txt"), "GPX_Dummy[361]: FpgaDummy"},
        BadFileCase{"ShortFirstToken", fixture("sim_short_token.txt"), "GPX_Dummy[358]: FpgaDummy"},
        // Would otherwise rewind for ever on the first read.
        BadFileCase{"FirstTokenNotHex", fixture("sim_not_hex.txt"), "GPX_Dummy[358]: FpgaDummy"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimWordFileErrors, WhiteSpaceOnlyAndOtherWidthsAreRefused) {
    const std::pair<std::string, const char*> cases[] = {
        {" \n\t\r\n", "GPX_Dummy[361]: FpgaDummy"},         {"123456789 00000001", "GPX_Dummy[358]: FpgaDummy"},
        {"1234567", "GPX_Dummy[358]: FpgaDummy"},           {"0123456789abcde", "GPX_Dummy[358]: FpgaDummy"},
        {"-1234567 00000001", "GPX_Dummy[358]: FpgaDummy"},
    };
    for (const auto& [text, message] : cases) {
        try {
            parse_sim_words(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const error::NoSimFile& e) {
            EXPECT_STREQ(e.what(), message) << text;
        }
    }
}

// ---------------------------------------------------------------------------
// Replay

TEST(SimDevice, DeliversEmptySignsUntilStarted) {
    SimDevice dev(fixture("sim_32bit.txt"));
    EXPECT_TRUE(dev.fpga->ready());
    EXPECT_EQ(dev.fpga->iterations(), 1);
    EXPECT_EQ(dev.read(), std::vector<uint32_t>{kEmpty32});
    EXPECT_EQ(dev.read(4), std::vector<uint32_t>{kEmpty32});

    SimDevice dev64(fixture("sim_64bit.txt"));
    EXPECT_EQ(dev64.read(), (std::vector<uint32_t>{0xFFFFFFFE, 0xFFFFFFFF}));
}

TEST(SimDevice, StartDeliversTheProgrammedIterationsCyclingThroughTheFile) {
    SimDevice dev(fixture("sim_32bit.txt"));
    const std::vector<uint32_t> file{0xFFFFFFFC, 1, 2, 0xFFFFFFF0};
    dev.start(2);
    EXPECT_EQ(dev.read(), repeat(file, 2));
    EXPECT_EQ(dev.read(), std::vector<uint32_t>{kEmpty32});
    EXPECT_EQ(dev.gpx->iterations(), 2);

    dev.start(3);
    EXPECT_EQ(dev.read_measurement(), repeat(file, 3));
}

TEST(SimDevice, AnInterruptEndsTheStartWithTheEndOfItsSubdevice) {
    struct Case {
        const char* file;
        // SubDeviceNumberFollow, subdevice 0, EndOfMeasure.
        std::vector<uint32_t> end_sign;
        std::vector<uint32_t> empty_sign;
        std::vector<uint32_t> first_word;
    };
    const Case cases[] = {
        {"sim_32bit.txt", {0xFFFFFFF2, 0, 0xFFFFFFF0}, {kEmpty32}, {0xFFFFFFFC}},
        {"sim_64bit.txt",
         {0xFFFFFFF2, 0xFFFFFFFF, 0, 0, 0xFFFFFFF0, 0xFFFFFFFF},
         {0xFFFFFFFE, 0xFFFFFFFF},
         {0xFFFFFFFC, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int word = static_cast<int>(c.first_word.size()) * 4;
        for (bool started : {true, false}) {
            // Ending a start that still runs, and one whose iterations are
            // all delivered already.
            SimDevice dev(fixture(c.file));
            dev.start(started ? 2 : 0);
            if (started) {
                EXPECT_EQ(dev.read(word), c.first_word);
            }
            dev.gpx->interrupt_timer();
            EXPECT_EQ(dev.fpga->remaining(), 0);
            EXPECT_EQ(dev.read(), c.end_sign);
            EXPECT_EQ(dev.read(), c.empty_sign);
        }
        // An end not yet read when the next start comes belongs to the
        // interrupted one.
        SimDevice dev(fixture(c.file));
        dev.start(1);
        dev.gpx->interrupt_timer();
        dev.fpga->fpga_reset();
        dev.start(1);
        EXPECT_EQ(dev.read(word), c.first_word);
    }
}

TEST(SimDevice, AnInterruptEndsTheSubdevicesStillOpenAndLeavesTheCurrentOneAsItFoundIt) {
    // Subdevices 0 and 1 expected; only 0 starts and ends, which ends the
    // replay's iteration but not the general loop's measurement. The
    // interrupt ends subdevice 1 and then names subdevice 0 again, so that
    // the words replayed at the next start still belong to it.
    TempWordFile file("FFFFFFF2 00000000 FFFFFFFC 00000100 FFFFFFF0");
    CGPX_Dummy_::StreamReading reading;
    reading.expected_subdevices = 3;
    SimDevice dev(file.path(), reading);
    dev.start(1);
    EXPECT_EQ(dev.read().size(), 5u);
    dev.gpx->interrupt_timer();
    EXPECT_EQ(dev.read(), (std::vector<uint32_t>{0xFFFFFFF2, 1, 0xFFFFFFF0, 0xFFFFFFF2, 0}));
    EXPECT_EQ(dev.read(), std::vector<uint32_t>{kEmpty32});
}

TEST(SimDevice, ReadsSplitAnywhereAndStopAfterTheLastEnd) {
    TempWordFile file("00000001 FFFFFFFC 00000002 FFFFFFF0 00000003");
    const std::vector<uint32_t> words{1, 0xFFFFFFFC, 2, 0xFFFFFFF0, 3};
    for (int size : {4, 8, 12, 13, 20, 512}) {
        SimDevice dev(file.path());
        dev.start(3);
        // The stream continues across the end of the file, and the third
        // iteration ends within the third pass.
        std::vector<uint32_t> expected = repeat(words, 2);
        expected.insert(expected.end(), words.begin(), words.begin() + 4);
        EXPECT_EQ(dev.read_measurement(size), expected) << "read size " << size;
    }
}

TEST(SimDevice, TooSmallReadsGiveNothingAndConsumeNothing) {
    SimDevice dev(fixture("sim_32bit.txt"));
    EXPECT_TRUE(dev.read(3).empty());
    EXPECT_TRUE(dev.read(0).empty());
    EXPECT_TRUE(dev.read(-4).empty());
    dev.start(1);
    EXPECT_TRUE(dev.read(3).empty());
    EXPECT_EQ(dev.read(), (std::vector<uint32_t>{0xFFFFFFFC, 1, 2, 0xFFFFFFF0}));

    SimDevice dev64(fixture("sim_64bit.txt"));
    EXPECT_TRUE(dev64.read(7).empty());
    dev64.start(1);
    EXPECT_TRUE(dev64.read(7).empty());
    EXPECT_EQ(dev64.read(8), (std::vector<uint32_t>{0xFFFFFFFC, 0xFFFFFFFF}));
}

TEST(SimDevice, SixtyFourBitWordsComeLowHalfFirst) {
    SimDevice dev(fixture("sim_64bit.txt"));
    dev.start(1);
    EXPECT_EQ(dev.read(), (std::vector<uint32_t>{0xFFFFFFFC, 0xFFFFFFFF, 2, 1, 0xFFFFFFF0, 0xFFFFFFFF}));
    EXPECT_EQ(dev.read(), (std::vector<uint32_t>{0xFFFFFFFE, 0xFFFFFFFF}));
}

TEST(SimDevice, IterationsEndOnlyWhenEverySubdeviceHasEnded) {
    // Subdevices 0 and 1 both start; the iteration ends at the last token.
    TempWordFile file(
        "FFFFFFF2 00000000 FFFFFFFC FFFFFFF2 00000001 FFFFFFFC "
        "FFFFFFF2 00000000 FFFFFFF0 FFFFFFF2 00000001 FFFFFFF0");
    SimDevice dev(file.path());
    dev.start(1);
    EXPECT_EQ(dev.read().size(), 12u);
    EXPECT_EQ(dev.fpga->remaining(), 0);

    TempWordFile file64(
        "FFFFFFFFFFFFFFF2 0000000000000000 FFFFFFFFFFFFFFFC FFFFFFFFFFFFFFF2 0000000000000001 "
        "FFFFFFFFFFFFFFFC FFFFFFFFFFFFFFF2 0000000000000000 FFFFFFFFFFFFFFF0 FFFFFFFFFFFFFFF2 "
        "0000000000000001 FFFFFFFFFFFFFFF0");
    SimDevice dev64(file64.path());
    dev64.start(1);
    EXPECT_EQ(dev64.read().size(), 24u);
    EXPECT_EQ(dev64.fpga->remaining(), 0);
}

TEST(SimDevice, WhichSignsEndAnIteration) {
    struct Case {
        const char* text;
        bool new_signs;
        size_t values_in_one_iteration;
    };
    const Case cases[] = {
        // Code 15 ends in 32-bit streams whatever the new signs say; in
        // 64-bit streams only without them.
        {"FFFFFFFC 00000001 FFFFFFFF 00000002 FFFFFFF0", false, 3},
        {"FFFFFFFC 00000001 FFFFFFFF 00000002 FFFFFFF0", true, 3},
        {"FFFFFFFFFFFFFFFC 0000000000000001 FFFFFFFFFFFFFFFF 0000000000000002 FFFFFFFFFFFFFFF0", false, 6},
        {"FFFFFFFFFFFFFFFC 0000000000000001 FFFFFFFFFFFFFFFF 0000000000000002 FFFFFFFFFFFFFFF0", true, 10},
        {"FFFFFFFC 00000001 FFFFFFFE FFFFFFF0 00000002", false, 4}, // the empty sign ends nothing
        {"FFFFFFFFFFFFFFF0 FFFFFFFFFFFFFFFF", false, 2},
        {"FFFFFFFFFFFFFFF0 FFFFFFFFFFFFFFFF", true, 2},
        // The high half of a sign is not code 15 of its own.
        {"FFFFFFFFFFFFFFFC FFFFFFFFFFFFFFF1 0000000000000002 FFFFFFFFFFFFFFFF", false, 8},
        // Halves of data words that look like signs end nothing, whatever
        // stands beside them: a sign's high half followed by a data word's
        // low half of all ones, a data word's high half 0xFFFFFFF0 or
        // 0xFFFFFFFC followed by one.
        {"FFFFFFFFFFFFFFFC 00000007FFFFFFFF FFFFFFF000000000 12345678FFFFFFFF FFFFFFFFFFFFFFF0", false, 10},
        {"FFFFFFFFFFFFFFFC FFFFFFFF00000001 FFFFFFFC00000000 00000003FFFFFFFF FFFFFFFFFFFFFFFF", false, 10},
        // A data word with the low half of SubDeviceNumberFollow announces
        // no subdevice: the end sign still closes subdevice 0.
        {"FFFFFFFFFFFFFFFC 00000000FFFFFFF2 0000000000000007 FFFFFFFFFFFFFFF0", false, 8},
    };
    for (const Case& c : cases) {
        TempWordFile file(c.text);
        SimDevice dev(file.path(), c.new_signs);
        dev.start(1);
        EXPECT_EQ(dev.read().size(), c.values_in_one_iteration) << c.text << (c.new_signs ? " new signs" : "");
    }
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
    EXPECT_EQ(dev.read(), (std::vector<uint32_t>{0xFFFFFFFC, 1, 2, 0xFFFFFFF0}));

    // Between the halves of a word the high half is still delivered first.
    SimDevice dev64(fixture("sim_64bit.txt"));
    dev64.start(1);
    EXPECT_EQ(dev64.read(12), (std::vector<uint32_t>{0xFFFFFFFC, 0xFFFFFFFF, 2}));
    dev64.fpga->fpga_reset();
    EXPECT_EQ(dev64.read(), (std::vector<uint32_t>{1, 0xFFFFFFFC, 0xFFFFFFFF, 2, 1, 0xFFFFFFF0, 0xFFFFFFFF}));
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
    EXPECT_EQ(dev.read_measurement(), repeat({0xFFFFFFFC, 1, 0xFFFFFFF0}, 2));
}

TEST(SimDevice, DestroyedFpgaIsNoLongerTheListener) {
    auto gpx = std::make_shared<CGPX_Dummy>(0, "sim");
    {
        CGPX_Dummy::FpgaDummy fpga(gpx, fixture("sim_32bit.txt"));
        fpga.reg_set(23, 4);
        EXPECT_EQ(gpx->iterations(), 4);
        gpx->start_reading();
        EXPECT_EQ(fpga.remaining(), 4);
    }
    EXPECT_EQ(gpx->start_reading(), 0); // must not reach the destroyed listener

    // The other order: the GPX goes first.
    auto gpx2 = std::make_shared<CGPX_Dummy>(1, "sim");
    auto fpga2 = std::make_unique<CGPX_Dummy::FpgaDummy>(gpx2, fixture("sim_32bit.txt"));
    gpx2.reset();
    EXPECT_TRUE(fpga2->reg_set(23, 2));
    fpga2.reset();
}

// The replay copies runs of words in bulk; a literal word-by-word model of
// the device must deliver exactly the same bytes for any sequence of starts,
// resets and reads of any size.
class LiteralModel {
public:
    LiteralModel(const SimWordFile& file, const CGPX_Dummy_::StreamReading& reading)
        : reads_(file.reads), wide_(file.width == SimWordFile::Width::Bits64) {
        if (wide_)
            finder_ = std::make_unique<CGPX_Dummy_::EndOfStreamFinder64>(reading);
        else
            finder_ = std::make_unique<CGPX_Dummy_::EndOfStreamFinder32>(reading);
    }
    void set_iterations(int n) { iterations_ = n; }
    void start() {
        remaining_ = iterations_;
        end_due_ = false;
        finder_->measurement_started();
    }
    void reset() { position_ = 0; }
    void interrupt() {
        remaining_ = 0;
        end_due_ = true;
    }
    std::vector<uint32_t> read(int size) {
        const int word = wide_ ? 8 : 4;
        if (size < word) return {};
        if (closing_.empty() && end_due_) {
            end_due_ = false;
            const uint32_t high = finder_->high_half_due() ? next() : 0;
            closing_ = finder_->close(high);
        }
        if (!closing_.empty()) {
            const size_t n = std::min(closing_.size(), static_cast<size_t>(size / 4));
            std::vector<uint32_t> out(closing_.begin(), closing_.begin() + static_cast<std::ptrdiff_t>(n));
            closing_.erase(closing_.begin(), closing_.begin() + static_cast<std::ptrdiff_t>(n));
            return out;
        }
        if (remaining_ == 0)
            return wide_ ? std::vector<uint32_t>{0xFFFFFFFE, 0xFFFFFFFF} : std::vector<uint32_t>{kEmpty32};
        std::vector<uint32_t> out;
        for (int i = 0; i < size / 4 && remaining_ > 0; ++i) {
            const uint32_t value = next();
            out.push_back(value);
            if (finder_->accept(value) && remaining_ > 0) --remaining_;
        }
        return out;
    }

private:
    uint32_t read_file() {
        if (position_ == reads_.size()) position_ = 0;
        return reads_[position_++];
    }
    uint32_t next() {
        if (!wide_) return read_file();
        if (high_due_) {
            high_due_ = false;
            return high_;
        }
        high_ = read_file();
        high_due_ = true;
        return read_file();
    }

    std::vector<uint32_t> reads_;
    bool wide_;
    std::unique_ptr<CGPX_Dummy_::iEndOfStreamFinder> finder_;
    size_t position_ = 0;
    bool high_due_ = false;
    uint32_t high_ = 0;
    int iterations_ = 1;
    int remaining_ = 0;
    bool end_due_ = false;
    std::vector<uint32_t> closing_;
};

TEST(SimDevice, BulkReplayMatchesWordByWordModel) {
    // Every processing's reading, with interrupts among the steps: blocks
    // and announced words let runs of values go by unseen too, and an
    // interrupt's closing words depend on all that was seen.
    std::mt19937 rng(12345);
    const uint32_t alphabet[] = {0xFFFFFFF2, 0xFFFFFFFC, 0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFE,
                                 0xFFFFFFFB, 0xFFFFFFFD, 0xFFFFFFF3, 0xFFFFFFF6, 0xFFFFFFF8,
                                 0,          1,          2,          0x12345678, 0xFFFFFFF1};
    constexpr size_t kSigns = 10;
    constexpr size_t kLetters = sizeof alphabet / sizeof alphabet[0];
    const CGPX_Dummy_::Processing processings[] = {
        CGPX_Dummy_::Processing::Zero,   CGPX_Dummy_::Processing::Two,     CGPX_Dummy_::Processing::One,
        CGPX_Dummy_::Processing::Camera, CGPX_Dummy_::Processing::Counter, CGPX_Dummy_::Processing::HighResolution};
    for (int round = 0; round < 300; ++round) {
        const bool wide = round % 2 == 1;
        const size_t count = round % 10 == 0 ? 4000 + rng() % 3000 : 1 + rng() % 40;
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            char token[20];
            // Mostly plain data, with signs sprinkled in.
            auto pick = [&] {
                return rng() % 3 == 0 ? alphabet[rng() % kLetters] : static_cast<uint32_t>(rng() % 1000);
            };
            if (wide) {
                const bool sign = rng() % 3 == 0;
                const uint32_t low = sign ? alphabet[rng() % kSigns] : pick();
                std::snprintf(token, sizeof token, "%08X%08X ", sign ? 0xFFFFFFFFu : pick(), low);
            } else {
                std::snprintf(token, sizeof token, "%08x\n", pick());
            }
            text += token;
        }
        if (wide && rng() % 4 == 0) text += "00000007"; // odd number of reads
        TempWordFile file(text);
        CGPX_Dummy_::StreamReading reading;
        reading.new_signs = round % 4 >= 2;
        reading.processing = processings[(round / 4) % 6];
        reading.expected_subdevices = rng() % 2 == 0 ? 1u : 3u;
        reading.tdc_path = rng() % 2 == 0;
        reading.cesys = !wide && reading.processing == CGPX_Dummy_::Processing::One && rng() % 2 == 0;
        SimDevice dev(file.path(), reading);
        LiteralModel model(parse_sim_words(text), reading);

        for (int step = 0; step < 400; ++step) {
            const unsigned action = rng() % 20;
            if (action == 0) {
                const int n = static_cast<int>(rng() % 6);
                dev.start(static_cast<uint32_t>(n));
                model.set_iterations(n);
                model.start();
            } else if (action == 1) {
                dev.fpga->fpga_reset();
                model.reset();
            } else if (action == 2) {
                dev.gpx->interrupt_timer();
                model.interrupt();
            } else {
                const int size = static_cast<int>(rng() % 700);
                ASSERT_EQ(dev.read(size), model.read(size)) << "round " << round << " step " << step;
            }
        }
    }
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
        CGPX_Dummy gpx(0, "sim");
        EXPECT_EQ(gpx.write_register(c.address, c.value), c.written) << c.address;
        EXPECT_EQ(gpx.gpx_register(c.address), c.written ? c.value : 0u) << c.address;
    }
}

TEST(SimGpx, FlagsAddressWritesRegister30AndResetBitClearsTheChips) {
    CGPX_Dummy gpx(0, "sim");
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
    CGPX_Dummy gpx(0, "sim");
    for (uint32_t address = 0; address < 32; ++address)
        if (address != 8 && address != 9 && address != 15) gpx.write_register(address, 0x100 + address);
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 128}, {16, 128},  {32, 128},   {13, 0},     {14, 0},
                                                   {15, 0},  {1, 0x101}, {29, 0x11D}, {31, 0x11F}, {40, 0}};
    for (const auto& [address, expected] : cases) EXPECT_EQ(gpx.read_register(address), expected) << address;
}

TEST(SimGpx, StartReadingProgramsTheStartAndStartsTheListener) {
    auto gpx = std::make_shared<CGPX_Dummy>(0, "sim");
    CGPX_Dummy::FpgaDummy fpga(gpx, fixture("sim_32bit.txt"));
    EXPECT_EQ(gpx->set_mode(1, 32, 3), 0);
    EXPECT_EQ(gpx->flags, 0x908);
    gpx->set_mode_offset(2);
    fpga.reg_set(23, 3);
    EXPECT_EQ(gpx->start_reading(), 0);
    EXPECT_EQ(gpx->fpga_register(20), 9);
    EXPECT_EQ(gpx->fpga_register(22), 0x90A);
    EXPECT_EQ(gpx->fpga_register(21), 4);
    EXPECT_EQ(fpga.remaining(), 3);
}

TEST(SimGpx, SetModeIgnoresTimeTag7) {
    CGPX_Dummy gpx(0, "sim");
    gpx.set_mode(2, 64, 7);
    EXPECT_EQ(gpx.flags, 24);
    gpx.set_mode(9, 32, 6);
    EXPECT_EQ(gpx.flags, 24 | 0x100 | 0xA00);
}

TEST(SimGpx, CorrectionsKeep23Bits) {
    CGPX_Dummy gpx(0, "sim");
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
    CGPX_Dummy gpx(0, "sim");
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
