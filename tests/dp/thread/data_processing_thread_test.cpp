/*
 * Runs the data processing loop on fake hosts and checks which loop a configuration picks, what a
 * decoded stream hands to the output, and what happens when a set-up fails. A test scripts the
 * stream in pieces, sets the word format and the "control:dpType" entry, then calls
 * dp::run_data_processing, which returns once the stream reports closed. Afterwards the test looks
 * at what the host recorded: activation numbers, failures, output lines and ends of measurement.
 * Everything has to be scripted before the call, since nothing feeds the stream while it runs. The
 * fallback cases run in child processes, because the log lines they check go to stderr.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "core/pipes/BytesPipe.h"
#include "device/DeviceParams.h"
#include "device/fpga/FpgaCapabilities.h"
#include "dp/DataProcessingThread.h"
#include "dp/zero/ZeroTestHost.h"
#include "support/ChildProcess.h"
#include "support/ScratchCurrentDirectory.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/contracts/EOMAcceptor.h"

namespace {

using dp::Loop;

// A producer that hands out scripted pieces of a stream, then reports closed.
class ScriptedProducer : public IBytesProducer {
public:
    // Pieces are kept apart, not joined, so the boundaries a test chooses become the boundaries of
    // the reads.
    void add_piece(std::vector<unsigned char> piece) { pieces_.push_back(std::move(piece)); }

    uint64_t available() override { return pieces_.empty() ? 0 : pieces_.front().size(); }
    // Serves the front piece alone, even if `maximum` would reach into the next one. A 7-byte
    // piece read with a maximum of 4 gives 4 bytes, then 3, and is then dropped. With no piece
    // left the result is -10, which ends the processing loop.
    int read(void* destination, size_t maximum, unsigned) override {
        if (pieces_.empty()) return -10;
        std::vector<unsigned char>& piece = pieces_.front();
        const size_t n = std::min(maximum, piece.size());
        std::memcpy(destination, piece.data(), n);
        piece.erase(piece.begin(), piece.begin() + static_cast<long>(n));
        if (piece.empty()) pieces_.pop_front();
        return static_cast<int>(n);
    }

private:
    std::deque<std::vector<unsigned char>> pieces_;
};

// Counts the ends of measurement handed over; the answer is false however many there were.
class CountingEom : public vocabulary::EOMAcceptor {
public:
    bool end_of_measure() override {
        ++ends;
        return false;
    }
    int ends = 0;
};

// Writes down what reaches the pipe list, one line per operation.
class RecordingOutput : public udps::iProcessorDataOutput {
public:
    void device_lost() override { lines.push_back("lost"); }
    void start_of_measurement() override { lines.push_back("start"); }
    void end_of_measurement() override { lines.push_back("end"); }
    void put_statistics(const statistics_t* block) override {
        // Of the whole block only word 136 is written down. The decoding tests expect it to equal
        // the number of tdc lines between start and end.
        lines.push_back("statistics events=" + std::to_string(block->words[136]));
    }
    void put_tdc_event(const udps::TdcEventRecord& e) override {
        lines.push_back("tdc ch=" + std::to_string(e.channel) + " t=" + std::to_string(e.time_data) +
                        " tag=" + std::to_string(e.time_tag) + " sc=" + std::to_string(e.start_counter));
    }
    void put_dld_event(const udps::DldEventRecord& e) override {
        lines.push_back("dld x=" + std::to_string(e.dif1) + " y=" + std::to_string(e.dif2) +
                        " sum=" + std::to_string(e.sum));
    }
    std::vector<std::string> lines;
};

// A capability set that answers only what the processing asks.
class TestCapabilities : public device::Fpga_::CapabilitiesBase {
public:
    // The value lands in the inherited sd_format_extension_ and is separate from the sd_format of
    // the host's settings; the fallback cases vary the two independently.
    void set_sd_type(int sd_type) { sd_format_extension_ = sd_type; }
};

// A device that offers the older loops' sides (data processing zero and 2),
// for the loops a failed or declined data processing one falls back to.
class OlderLoopHost : public zero_test::ZeroTestHost {
public:
    int dev_class = 2;
    TestCapabilities test_caps;
    // Keeps each report in order, so that comparing with a one-element vector checks both the
    // number and that it was reported once.
    std::vector<int> activations;
    int failures = 0;

    int device_class() const override { return dev_class; }
    const vocabulary::iCapabilities& capabilities() const override { return test_caps; }
    void report_activation(int processing) override { activations.push_back(processing); }
    void report_activation_failure() override { ++failures; }

    // Sets input and output to the same width. Call it after set_rd_format, which puts the input
    // back to 32 bits.
    void set_bits(unsigned bits) {
        settings.input.total_bits = static_cast<uint8_t>(bits);
        settings.output.total_bits = static_cast<uint8_t>(bits);
    }
};

// A host for data processing one and for set-ups that must fail. Tests that expect an older loop
// to run use OlderLoopHost instead.
class FakeHost : public dp::iProcessingHost {
public:
    FakeHost() { format.total_bits = 32; }

    IConfiguration config;
    int type = vocabulary::kDevTypeTDC;
    int dev_class = 2;
    // The braces zero every field before the constructor body sets the width, so a field that no
    // test sets, such as the time tag's length, stays 0.
    zk_tdc_format format{};
    bool signs = false;
    int sd = 1;
    TestCapabilities caps;
    ScriptedProducer stream;
    // The trailing underscore keeps the field apart from the output() method, whose name it could
    // not share.
    RecordingOutput output_;
    CountingEom eom;
    std::vector<int> activations;
    int failures = 0;

    const IConfiguration& configuration() const override { return config; }
    int device_type() const override { return type; }
    int device_class() const override { return dev_class; }
    const zk_tdc_format& input_format() const override { return format; }
    bool new_signs() const override { return signs; }
    int sd_format() const override { return sd; }
    const vocabulary::iCapabilities& capabilities() const override { return caps; }
    IBytesProducer& producer() override { return stream; }
    udps::iProcessorDataOutput& output() override { return output_; }
    vocabulary::EOMAcceptor& end_of_measure_acceptor() override { return eom; }
    void report_activation(int processing) override { activations.push_back(processing); }
    void report_activation_failure() override { ++failures; }
    // Offers no side: an older loop is not set up here.
    dp::HostInterfaces interfaces() override { return {}; }

    void set_bits(unsigned bits) { format.total_bits = static_cast<uint8_t>(bits); }
};

// Copies the words in the machine's own byte order. On a little-endian machine 0x28000010 becomes
// 10 00 00 28, low byte first. A braced list gives the compiler nothing to deduce Word from, so
// such callers name it.
template <class Word>
std::vector<unsigned char> bytes_of(const std::vector<Word>& words) {
    std::vector<unsigned char> bytes(words.size() * sizeof(Word));
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

struct ChoiceCase {
    int dp_type;
    int device_type;
    unsigned bits;
    // Empty when no loop fits the settings; `processing` is then not compared.
    std::optional<Loop> loop;
    int processing;
};

class DpChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DpChoice, picks_the_loop_and_its_processing_number) {
    const ChoiceCase& c = GetParam();
    const auto choice = dp::choose_processing(c.dp_type, c.device_type, c.bits);
    // Has to be an ASSERT: the lines below dereference both optionals, and after the early return
    // this equality is what guarantees that c.loop holds a value.
    ASSERT_EQ(choice.has_value(), c.loop.has_value());
    if (!choice) return;
    EXPECT_EQ(choice->loop, *c.loop);
    EXPECT_EQ(choice->processing, c.processing);
}

// Type 1 takes its unpacker by word width, and type 2 applies to the 2DDLD, 8SDLD and 4QDLD kinds.
// In the other rows the device kind decides: SRM, Counter1 and 2DDLDHR have loops of their own,
// the rest get Loop::Zero. 2DDLDHR also depends on the width, so 16 bits gives no loop.
INSTANTIATE_TEST_SUITE_P(Cases, DpChoice,
                         ::testing::Values(ChoiceCase{0, vocabulary::kDevTypeTDC, 32, Loop::Zero, 0},
                                           ChoiceCase{1, vocabulary::kDevTypeTDC, 32, Loop::Unpacker32, 1},
                                           ChoiceCase{1, vocabulary::kDevType2DDLD, 64, Loop::Unpacker64, 1},
                                           // Processing one cannot be set up: the kind decides.
                                           ChoiceCase{1, vocabulary::kDevType3DDLD, 0, Loop::Zero, 0},
                                           ChoiceCase{2, vocabulary::kDevType2DDLD, 32, Loop::SecondGeneration, 2},
                                           ChoiceCase{2, vocabulary::kDevType8SDLD, 32, Loop::SecondGeneration, 2},
                                           ChoiceCase{2, vocabulary::kDevType4QDLD, 32, Loop::SecondGeneration, 2},
                                           ChoiceCase{2, vocabulary::kDevTypeTDC, 32, Loop::Zero, 0},
                                           ChoiceCase{0, vocabulary::kDevTypeSRM, 32, Loop::Srm, 0},
                                           ChoiceCase{0, vocabulary::kDevTypeCounter1, 0, Loop::Counter1, 0},
                                           ChoiceCase{0, vocabulary::kDevType2DDLDHR, 64, Loop::Dld2HR64, 0},
                                           ChoiceCase{0, vocabulary::kDevType2DDLDHR, 32, Loop::Dld2HR32, 0},
                                           ChoiceCase{0, vocabulary::kDevType2DDLDHR, 16, std::nullopt, 0},
                                           ChoiceCase{3, vocabulary::kDevTypeFLIM, 32, Loop::Zero, 0}));

// A 2DDLDHR device with 16-bit words has no loop in the table above. The failure must still be
// reported, exactly once and without an activation, so that the host learns the outcome.
TEST(DpThread, a_loop_that_cannot_be_set_up_still_reports) {
    FakeHost host;
    host.type = vocabulary::kDevType2DDLDHR;
    host.set_bits(16);
    dp::run_data_processing(host);
    EXPECT_TRUE(host.activations.empty());
    EXPECT_EQ(host.failures, 1);
}

TEST(DpThread, reports_once_then_reads_until_closed) {
    OlderLoopHost host;
    host.config.insert_if_absent("control:dpType", "2");
    host.settings.device_type = vocabulary::kDevType2DDLD;
    host.stream.add_piece(bytes_of<uint32_t>({1, 2, 3}));
    dp::run_data_processing(host);
    EXPECT_EQ(host.activations, std::vector<int>{2});
    EXPECT_EQ(host.failures, 0);
    // Nothing may be left of the 12 bytes: the loop has to go on reading after its report until
    // the stream is used up.
    EXPECT_EQ(host.stream.available(), 0u);
}

// Splits a stream into pieces of the given size (0: one piece).
template <class Word>
void feed(FakeHost& host, const std::vector<Word>& words, size_t piece) {
    const std::vector<unsigned char> all = bytes_of(words);
    // Without this a piece size of 0 would never advance the loop below. An empty word list leaves
    // it at 0, but then the loop does not run at all.
    if (piece == 0) piece = all.size();
    // The last piece is cut to what remains: 20 bytes in pieces of 7 become 7, 7 and 6.
    for (size_t at = 0; at < all.size(); at += piece)
        host.stream.add_piece({all.begin() + static_cast<long>(at),
                               all.begin() + static_cast<long>(std::min(all.size(), at + piece))});
}

// Words of 27 time bits and a 5-bit channel above them.
void set_rd_format(zk_tdc_format& f) {
    f.total_bits = 32;
    f.channel_offset = 27;
    f.channel_length = 5;
    f.time_data_offset = 0;
    f.time_data_length = 27;
}

TEST(ProcessingOneThread, decodes_the_stream_alike_whatever_the_read_pieces) {
    // A start, two hits, an end and one more hit. The hit after the end is still decoded here but
    // is not part of the statistics, which were written at the end. Odd piece sizes cut the 4-byte
    // words apart, so a partial word has to be kept until the next read.
    const std::vector<uint32_t> words{0xFFFFFFFC, 0x28000010, 0x28000011, 0xFFFFFFF0, 0x28000012};
    const std::vector<std::string> expected{
        "start", "tdc ch=5 t=16 tag=0 sc=0", "tdc ch=5 t=17 tag=0 sc=0", "statistics events=2",
        "end",   "tdc ch=5 t=18 tag=0 sc=0"};
    for (size_t piece : {0, 1, 3, 5, 7}) {
        FakeHost host;
        host.config.insert_if_absent("control:dpType", "1");
        set_rd_format(host.format);
        feed(host, words, piece);
        dp::run_data_processing(host);
        EXPECT_EQ(host.activations, std::vector<int>{1}) << "pieces of " << piece;
        EXPECT_EQ(host.output_.lines, expected) << "pieces of " << piece;
        EXPECT_EQ(host.eom.ends, 1) << "pieces of " << piece;
    }
}

// Devices of classes 1 and 3 send their stream in 16-bit units: a plain word
// stream decodes as before, except that words outside a measurement are
// ignored; a read may end in the middle of a unit.
TEST(ProcessingOneThread, a_device_of_class_1_or_3_reads_its_stream_in_16_bit_units) {
    // The hits before the start and after the end must leave no line, and neither may the last
    // word. On a little-endian machine 0x2800FFFF sends its unit 0xFFFF first, which could also
    // begin a frame of signs, yet it must come out as a hit with time 65535.
    const std::vector<uint32_t> words{0x28000001, 0xFFFFFFFC, 0x28000010, 0x2800FFFF,
                                      0xFFFFFFF0, 0x28000012, 0xFFFFFFFB};
    const std::vector<std::string> expected{"start", "tdc ch=5 t=16 tag=0 sc=0", "tdc ch=5 t=65535 tag=0 sc=0",
                                            "statistics events=2", "end"};
    for (int dev_class : {1, 3}) {
        for (size_t piece : {0, 1, 3, 5, 7}) {
            // The trace cesys.txt is written to the current directory, so each run gets a fresh
            // one and cannot find the trace of the run before.
            ScratchCurrentDirectory scratch;
            FakeHost host;
            host.config.insert_if_absent("control:dpType", "1");
            host.dev_class = dev_class;
            set_rd_format(host.format);
            feed(host, words, piece);
            dp::run_data_processing(host);
            SCOPED_TRACE(testing::Message() << "class " << dev_class << ", pieces of " << piece);
            EXPECT_EQ(host.activations, std::vector<int>{1});
            EXPECT_EQ(host.output_.lines, expected);
            EXPECT_EQ(host.eom.ends, 1);
            const std::string trace = scratch.read("cesys.txt");
            // Searching backwards from position 0 can match only at the very beginning, so this
            // checks that the trace starts with the line.
            EXPECT_EQ(trace.rfind("started\n", 0), 0u) << trace;
            EXPECT_NE(trace.find("push with 2800ffff\n"), std::string::npos) << trace;
        }
    }
}

TEST(ProcessingOneThread, a_device_of_class_1_or_3_with_64_bit_words_falls_back_without_a_trace) {
    for (int dev_class : {1, 3}) {
        SCOPED_TRACE(dev_class);
        ScratchCurrentDirectory scratch;
        OlderLoopHost host;
        host.config.insert_if_absent("control:dpType", "1");
        host.dev_class = dev_class;
        set_rd_format(host.settings.input);
        // Must follow set_rd_format, which would set the input width back to 32 and make data
        // processing one possible again.
        host.set_bits(64);
        dp::run_data_processing(host);
        EXPECT_EQ(host.activations, std::vector<int>{0});
        // The refusal has to come before the trace is opened, so not even an empty file may be
        // left behind.
        EXPECT_FALSE(scratch.has("cesys.txt"));
    }
}

// 0x0000000728000010 splits into tag 7 above and the 32-bit layout below, giving channel 5 and
// time 16. In 0x00000000FFFFFFF0 the top five bits of the low half give channel 31 and the other
// 27 give 134217712, which is 2^27 - 16.
TEST(ProcessingOneThread, sixty_four_bit_words_carry_their_time_tag_in_the_upper_half) {
    for (size_t piece : {0, 3, 7}) {
        FakeHost host;
        host.config.insert_if_absent("control:dpType", "1");
        set_rd_format(host.format);
        // Overrides the 32 that set_rd_format has just written.
        host.format.total_bits = 64;
        host.format.time_tag_offset = 32;
        host.format.time_tag_length = 32;
        feed<uint64_t>(host,
                       {0xFFFFFFFFFFFFFFFCull, 0x0000000728000010ull, 0x00000000FFFFFFF0ull, 0xFFFFFFFFFFFFFFF0ull},
                       piece);
        dp::run_data_processing(host);
        EXPECT_EQ(host.activations, std::vector<int>{1});
        // The word with only the low half set is a data word, not a sign.
        EXPECT_EQ(host.output_.lines,
                  (std::vector<std::string>{"start", "tdc ch=5 t=16 tag=7 sc=0", "tdc ch=31 t=134217712 tag=0 sc=0",
                                            "statistics events=2", "end"}))
            << "pieces of " << piece;
    }
}

struct FallbackCase {
    const char* name;
    int device_type;
    int sd_type;
    int sd_format;
    int dev_class;
    unsigned bits;
    // Expected log lines in the order they must appear; other output may stand between them.
    std::vector<std::string> lines;
};

// A set-up of data processing one that fails, whatever the failure, is
// logged and the older loop of the kind runs and reports; the device then
// refuses the activation because the report is not 1.
TEST(ProcessingOneThread, a_failed_set_up_falls_back_to_the_older_loop) {
    const FallbackCase cases[] = {
        {"unsupported_sd_type",
         vocabulary::kDevType2DDLD,
         2,
         1,
         2,
         32,
         {"(II): unsupported sd type, failure\n", "(II): dp::InitError with unknown reason\n",
          "(II): could not activate data processing one\n", "(II): data processing zero activated\n"}},
        {"flim_sd_words",
         vocabulary::kDevTypeFLIM,
         0,
         1,
         2,
         32,
         {"(II): flim is unimplemented, failure\n", "(II): dp::InitError with unknown reason\n",
          "(II): could not activate data processing one\n", "(II): data processing zero activated\n"}},
        {"sd_format_out_of_range",
         vocabulary::kDevType2DDLD,
         0,
         7,
         2,
         32,
         {"sd format is not supported\n", "(II): could not activate data processing one\n",
          "(II): data processing zero activated\n"}},
        {"secunda_in_64_bit_words",
         vocabulary::kDevType2DDLD,
         1,
         1,
         2,
         64,
         {"No device supports sd secunda in 64 bit mode\n", "(II): could not activate data processing one\n",
          "(II): data processing zero activated\n"}},
        {"framed_16_bit_units_in_64_bit_words",
         vocabulary::kDevTypeTDC,
         0,
         1,
         3,
         64,
         {"(II): dp::InitError cesys device cannot operate on 64 bit stream\n",
          "(II): could not activate data processing one\n", "(II): data processing zero activated\n"}},
    };
    // Every child first, then the checks: a child runs the test again up to
    // its own call, so nothing may stop the test before the last call.
    std::vector<std::string> outs;
    for (const FallbackCase& c : cases) {
        // The host lives and dies in the child, so what it recorded comes back only as text on
        // stderr. That is why the activation summary is printed there too.
        outs.push_back(stderr_of_child([&] {
            log1_levels(Log1::kInfo);
            OlderLoopHost host;
            host.config.insert_if_absent("control:dpType", "1");
            host.settings.device_type = c.device_type;
            host.test_caps.set_sd_type(c.sd_type);
            host.settings.sd_format = c.sd_format;
            host.dev_class = c.dev_class;
            // Words without a time field, but for the TDC.
            host.settings.input = zk_tdc_format{};
            if (c.device_type == vocabulary::kDevTypeTDC) set_rd_format(host.settings.input);
            // Comes last because both the reset of the format and set_rd_format overwrite the
            // width.
            host.set_bits(c.bits);
            dp::run_data_processing(host);
            // Prints the count, then the first number, or -1 when there is none, so an empty
            // vector is not indexed. One report of processing zero reads "1:0".
            std::fprintf(stderr, "activations=%zu:%d failures=%d\n", host.activations.size(),
                         host.activations.empty() ? -1 : host.activations[0], host.failures);
        }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const FallbackCase& c = cases[i];
        const std::string& out = outs[i];
        SCOPED_TRACE(c.name);
        size_t at = 0;
        for (const std::string& line : c.lines) {
            // Each search begins behind the previous match, so lines that are present but in the
            // wrong order fail as well.
            const size_t found = out.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing " << line << " in\n" << out;
            at = found + line.size();
        }
        EXPECT_NE(out.find("activations=1:0 failures=0\n"), std::string::npos) << out;
    }
}

// The two ends come from the third and the last word. The second has the low half of an end sign
// but a zero high half, so it is data. The last word, with every bit set, also ends a measurement
// here.
TEST(DpThread, sixty_four_bit_signs_need_all_high_bits) {
    OlderLoopHost host;
    host.set_bits(64);
    host.stream.add_piece(bytes_of<uint64_t>({0xFFFFFFFFFFFFFFFCull, 0x00000000FFFFFFF0ull, 0xFFFFFFFFFFFFFFF0ull,
                                              0xFFFFFFFFFFFFFFFCull, 0xFFFFFFFFFFFFFFFFull}));
    dp::run_data_processing(host);
    EXPECT_EQ(host.eom.ends, 2);
}

TEST(DpThread, trailing_bytes_of_an_incomplete_word_end_nothing) {
    OlderLoopHost host;
    const std::vector<unsigned char> end = bytes_of<uint32_t>({0xFFFFFFFC, 0xFFFFFFF0});
    // Seven of eight bytes: the start is whole, while the end sign lacks its last byte. The three
    // bytes left over when the stream closes must not be taken for an end.
    host.stream.add_piece({end.begin(), end.begin() + 7});
    dp::run_data_processing(host);
    EXPECT_EQ(host.eom.ends, 0);
}

} // namespace
