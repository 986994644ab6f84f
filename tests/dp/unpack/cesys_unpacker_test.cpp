/*
 * Feeds streams of 16-bit units to the unpacker and compares what reaches a recording chain, as
 * text, with a written list of calls. A case starts as units, becomes bytes through bytes_of and
 * goes through run, which builds a fresh chain, sign table, data-sign acceptor and unpacker and
 * returns the recorded calls. Since the unpacker dies inside run, its trace is complete when run
 * returns, and the trace tests rely on that order. Decoding starts idle, so streams that should
 * show data begin with the StartMeasure sign.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dp/InitError.h"
#include "dp/unpack/FpgaStreamUnpacker.h"
#include "dp/unpack/RecordingChain.h"
#include "dp/unpack/StreamRunner.h"
#include "dp/unpack/TestSignTable.h"
#include "dp/unpack/UnpackerCesys.h"
#include "core/Log1.h"
#include "support/ChildProcess.h"
#include "support/ScratchCurrentDirectory.h"

// How the unpacker of 16-bit unit streams reassembles words, idles between
// measurements and traces its steps. Data words are read as whole-word time
// data, so an element shows the word it came from. The signs of a measurement
// go through the test sign table ("sign <code>"); between measurements the
// unpacker's own idle signs reach the chain as start_measure or nop. Every
// test runs in a scratch current directory, where the trace file lands.
namespace {

using namespace test_signs;
using Units = std::vector<uint16_t>;
using Calls = std::vector<std::string>;

// Puts the low byte of a unit first: 0x1234 becomes the bytes 34 12. The result has an even
// length, so an odd byte in these tests comes from the chunking alone.
std::vector<unsigned char> bytes_of(const Units& units) {
    std::vector<unsigned char> bytes;
    for (const uint16_t unit : units) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

// The units of plain 32-bit words, as the board sends them: low, then high.
Units units_of(std::initializer_list<uint32_t> words) {
    Units units;
    for (const uint32_t word : words) {
        // The cast keeps the low 16 bits, so 0x12345678 gives 0x5678 here and 0x1234 from the
        // shift below.
        units.push_back(static_cast<uint16_t>(word));
        units.push_back(static_cast<uint16_t>(word >> 16));
    }
    return units;
}

// Concatenates in the order given, so that whole words from units_of can be mixed with
// hand-written units that do not pair up into words, such as a five-unit frame.
Units join(std::initializer_list<Units> parts) {
    Units all;
    for (const Units& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The expected text for a data word. It matches only while run sets up its acceptor with the same
// whole-word layout.
std::string data(uint32_t word) { return stream_runner::whole_word<uint32_t>(word); }

// The StartMeasure sign as a plain word, and what the idle state makes of it.
const Units kStart = units_of({0xFFFFFFFC});
// These two texts lack the "sign " prefix of the test table, which shows who handled a sign:
// 0xFFFFFFFC gives "start_measure" while idle but "sign 12" during a measurement.
const char* const kStarted = "start_measure";
const char* const kIdleNop = "nop";

struct Run {
    Calls calls;
    // What feed_chunked returned. The check below expects 0 for each replay: even a unit that
    // waits inside the unpacker for its partner counts as consumed.
    size_t held = 0;
};

// The unpacker is built on the chain, the table and the data signs, so they are declared before it
// and, destruction running in reverse, outlive it. Nothing is shared between two calls, so each
// replay starts idle with an empty call list.
Run run(const std::vector<unsigned char>& bytes, size_t chunk, size_t capacity) {
    RecordingChain chain;
    const dp::ControlSignTable table = make_table();
    auto data_signs = dp::make_data_sign_acceptor<uint32_t>(stream_runner::whole_word_setup<uint32_t>());
    auto unpacker = dp::make_cesys_unpacker(chain, table, *data_signs);
    const size_t held = stream_runner::feed_chunked(bytes, chunk, capacity, *unpacker);
    return Run{chain.calls, held};
}

Run run_whole(const Units& units) {
    const std::vector<unsigned char> bytes = bytes_of(units);
    // An empty stream would give a chunk size of 0; the lower bound of 1 keeps it positive.
    return run(bytes, std::max<size_t>(bytes.size(), 1), 0x40000);
}

// GoogleTest creates a new fixture object for each test, so each one gets its own scratch
// directory and a trace left by one test cannot satisfy the check of another.
class CesysUnpacker : public ::testing::Test {
protected:
    ScratchCurrentDirectory scratch;
};

struct Case {
    const char* name;
    Units units;
    Calls expected;
};

// Replays every case in chunks of 1, 3, 5 and 7 bytes and whole, through
// carries of several sizes: a unit or a word split across reads must make no
// difference.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes = bytes_of(c.units);
        for (const size_t capacity : stream_runner::kCapacities) {
            for (const size_t chunk : stream_runner::kChunks) {
                // A chunk of 0 in kChunks stands for the whole stream at once and is replaced by
                // the stream's length, or by 1 for an empty stream.
                const Run r = run(bytes, chunk == 0 ? std::max<size_t>(bytes.size(), 1) : chunk, capacity);
                EXPECT_EQ(r.calls, c.expected) << "chunk " << chunk << ", carry " << capacity;
                EXPECT_EQ(r.held, 0u) << "chunk " << chunk << ", carry " << capacity;
            }
        }
    }
}

// A frame is five units, 0xFFFF, sign, 0xFFFF, sign, 0xFFFF, and yields three words. With 0xFFFE
// and 0xFFFA these are 0xFFFFFFFE, 0xFFFFFFFA and 0xFFFFFFFF, thus signs 14, 10 and 15. When a
// unit does not fit the pattern, the units so far are paired low then high instead: 0xFFFF,
// 0xFFFC, 0x0001 gives the word 0xFFFCFFFF, and 0x0001 is kept as the low unit of the next word.
TEST_F(CesysUnpacker, reassembles_words_from_units_and_unframes_signs) {
    check({
        {"an ordinary word is its low unit then its high unit",
         join({kStart, {0x5678, 0x1234}}),
         {kStarted, data(0x12345678)}},
        {"0xFFFF then an ordinary unit is a word with low unit 0xFFFF",
         join({kStart, {0xFFFF, 0x1234}}),
         {kStarted, data(0x1234FFFF)}},
        {"a whole frame is its two signs and sign 15, in order",
         join({kStart, {0xFFFF, 0xFFFE, 0xFFFF, 0xFFFA, 0xFFFF}, units_of({7})}),
         {kStarted, acted(kNop), acted(10), acted(kLast), data(7)}},
        {"a frame of StartMeasure and EndOfMeasure: the sign 15 after it finds the unpacker idle",
         join({kStart, {0xFFFF, 0xFFFC, 0xFFFF, 0xFFF0, 0xFFFF}, units_of({7})}),
         {kStarted, acted(kStartMeasure), acted(kEndOfMeasure), kIdleNop}},
        {"a frame broken after its first sign unit is a word, and the next word starts with the breaking unit",
         join({kStart, {0xFFFF, 0xFFFC, 0x0001, 0x0002}}),
         {kStarted, data(0xFFFCFFFF), data(0x00020001)}},
        {"a frame broken after its second 0xFFFF is two words",
         join({kStart, {0xFFFF, 0xFFFC, 0xFFFF, 0x0042}}),
         {kStarted, data(0xFFFCFFFF), data(0x0042FFFF)}},
        {"a frame broken before its last 0xFFFF is two words, and the next word starts with the breaking unit",
         join({kStart, {0xFFFF, 0xFFF5, 0xFFFF, 0xFFF6, 0x0007, 0x0008}}),
         {kStarted, data(0xFFF5FFFF), data(0xFFF6FFFF), data(0x00080007)}},
        {"0xFFFF twice is sign 15",
         join({kStart, {0xFFFF, 0xFFFF, 0x1234, 0x5678}}),
         {kStarted, acted(kLast), data(0x56781234)}},
        {"plain words, some with 0xFFFF or sign units in them, pass unchanged",
         join({kStart, units_of({0x1234FFFF, 0xFFF0FFFF, 0x00000001, 0xFFFE0000, 0xFFFFFFFE, 0xFFFFFFF0})}),
         {kStarted, data(0x1234FFFF), data(0xFFF0FFFF), data(0x00000001), data(0xFFFE0000), acted(kNop),
          acted(kEndOfMeasure)}},
        {"a statistics block announced in units takes the next 64 words",
         [] {
             Units units = join({kStart, units_of({0xFFFFFFFB})});
             for (uint32_t i = 0; i < 64; ++i) {
                 // Word 5 of the block has the value of EndOfMeasure. It has to arrive as
                 // statistics, because inside the block words are counted and not examined for
                 // signs.
                 const Units word = units_of({i == 5 ? 0xFFFFFFF0 : i});
                 units.insert(units.end(), word.begin(), word.end());
             }
             // The word 9 follows the 64 payload words and must come out as ordinary data, which
             // shows that the block ended at the right place.
             return join({units, units_of({9})});
         }(),
         [] {
             Calls calls{kStarted, acted(kStatBegin)};
             for (uint32_t i = 0; i < 64; ++i) calls.push_back(rec::stat(i, i == 5 ? 0xFFFFFFF0 : i));
             calls.push_back(data(9));
             return calls;
         }()},
    });
}

// These streams mostly omit kStart, because the idle state itself is under test. In the row of
// nops the signs 0xFFFFFFFB, 0xFFFFFFF2, 0xFFFFFFF0, 0xFFFFFFFF and 0xFFFFFFFD give five nops,
// while the data words 1, 2 and 3 between them leave no call. Had 0xFFFFFFFB announced a
// statistics block here, it would have swallowed the later StartMeasure.
TEST_F(CesysUnpacker, data_outside_a_measurement_is_ignored) {
    check({
        {"the frame from the start: StartMeasure, then EndOfMeasure idles again before sign 15",
         {0xFFFF, 0xFFFC, 0xFFFF, 0xFFF0, 0xFFFF},
         {kStarted, acted(kEndOfMeasure), kIdleNop}},
        {"data words before the first StartMeasure make no events",
         units_of({0x11, 0x12, 0xFFFFFFFC, 0x13}),
         {kStarted, data(0x13)}},
        {"nothing but data makes nothing", units_of({0x11, 0x12, 0x13}), {}},
        {"every sign but StartMeasure is a nop while idle, so none announces payload",
         units_of({0xFFFFFFFB, 0x1, 0xFFFFFFF2, 0x2, 0xFFFFFFF0, 0xFFFFFFFF, 0xFFFFFFFD, 0x3, 0xFFFFFFFC, 0x4}),
         {kIdleNop, kIdleNop, kIdleNop, kIdleNop, kIdleNop, kStarted, data(0x4)}},
        {"EndOfMeasure idles until the next StartMeasure",
         units_of({0xFFFFFFFC, 0x1, 0xFFFFFFF0, 0x2, 0xFFFFFFFE, 0x3, 0xFFFFFFFC, 0x4}),
         {kStarted, data(0x1), acted(kEndOfMeasure), kIdleNop, kStarted, data(0x4)}},
        {"StartMeasure while measuring goes to the measurement's own handler",
         units_of({0xFFFFFFFC, 0xFFFFFFFC, 0x1}),
         {kStarted, acted(kStartMeasure), data(0x1)}},
    });
}

TEST_F(CesysUnpacker, starts_idle_and_returns_to_idle_at_the_end_of_a_measurement) {
    RecordingChain chain;
    const dp::ControlSignTable table = make_table();
    auto data_signs = dp::make_data_sign_acceptor<uint32_t>(stream_runner::whole_word_setup<uint32_t>());
    // Built as the concrete class, because the test calls push and stream_state directly. Whole
    // words go in, so the assembly from units plays no part.
    dp::UnpackerCesys unpacker(chain, table, *data_signs);
    EXPECT_EQ(unpacker.stream_state(), dp::StreamState::Idle);
    unpacker.push(0xFFFFFFFC);
    EXPECT_EQ(unpacker.stream_state(), dp::StreamState::Data);
    // The return to idle comes through the table: the entry for code 0 calls end_of_measure on the
    // unpacker. The step out of idle above does not use the table.
    unpacker.push(0xFFFFFFF0);
    EXPECT_EQ(unpacker.stream_state(), dp::StreamState::Idle);
}

TEST_F(CesysUnpacker, unpack_consumes_whole_units_and_completes_a_half_word_in_the_next_call) {
    // Eight bytes: FC FF FF FF for StartMeasure, then 78 56 34 12 for the data word.
    const std::vector<unsigned char> bytes = bytes_of(join({kStart, {0x5678, 0x1234}}));
    struct Step {
        // Offset of the first byte offered. It equals the sum of what earlier steps consumed,
        // since a caller has to offer unconsumed bytes again.
        size_t from;
        size_t given;
        size_t consumed;
        Calls calls; // all calls so far
    };
    // Of five bytes four are taken, and the odd one is left to the caller. Of the three bytes at
    // offset 4 two are taken: the unit 0x5678 then lives in the unpacker, not with the caller, and
    // the next call supplies only 0x1234 to complete 0x12345678.
    const Step steps[] = {
        {0, 0, 0, {}},
        {0, 1, 0, {}},
        {0, 5, 4, {kStarted}},
        {4, 1, 0, {kStarted}},
        {4, 3, 2, {kStarted}}, // 0x5678 waits for its high unit
        {6, 2, 2, {kStarted, data(0x12345678)}},
    };
    RecordingChain chain;
    const dp::ControlSignTable table = make_table();
    auto data_signs = dp::make_data_sign_acceptor<uint32_t>(stream_runner::whole_word_setup<uint32_t>());
    auto unpacker = dp::make_cesys_unpacker(chain, table, *data_signs);
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "from " << s.from << ", " << s.given << " bytes");
        EXPECT_EQ(unpacker->unpack(bytes.data() + s.from, s.given), s.consumed);
        EXPECT_EQ(chain.calls, s.calls);
    }
}

TEST_F(CesysUnpacker, a_table_with_an_empty_entry_is_refused_without_a_trace) {
    RecordingChain chain;
    dp::ControlSignTable table = make_table();
    // Empties one of the sixteen entries. The factory must throw on it and leave no trace file
    // behind, so a refused set-up has no effect on the disk.
    table[3].reset();
    auto data_signs = dp::make_data_sign_acceptor<uint32_t>(stream_runner::whole_word_setup<uint32_t>());
    EXPECT_THROW(dp::make_cesys_unpacker(chain, table, *data_signs), dp::InitError);
    EXPECT_FALSE(scratch.has(dp::kCesysTraceFile));
}

struct TraceCase {
    const char* name;
    Units units;
    std::string lines; // between "started" and "finish"
};

// The trace replaces an earlier one and holds one line per step, whatever
// the chunking of the stream.
TEST_F(CesysUnpacker, traces_every_step_between_started_and_finish) {
    // The lines show when a decision falls. In a whole frame no word is pushed until the fifth
    // unit settles it, and then three pushes follow at once. A unit still waiting at the end of
    // the stream, such as 0x0a0b, leaves its "data first" line but neither a push nor "begin".
    // These streams mostly lack a StartMeasure, and still their words are traced: a push is logged
    // even when the idle state ignores the word.
    const TraceCase cases[] = {
        {"no units", {}, ""},
        {"an ordinary word", {0x5678, 0x1234}, "data first with 5678\npush with 12345678\nbegin\n"},
        {"leading zeros and letters", {0x00ab, 0x0000}, "data first with 00ab\npush with 000000ab\nbegin\n"},
        {"0xFFFF then an ordinary unit", {0xFFFF, 0x00ab}, "ff1\npush with 00abffff\nbegin\n"},
        {"a whole frame",
         {0xFFFF, 0xFFFC, 0xFFFF, 0xFFF0, 0xFFFF},
         "ff1\nfx1 with fffc\ndata first with fffc\nfx2 with fff0 fffc\n"
         "push with fffffffc\npush with fffffff0\npush with ffffffff\nbegin\n"},
        {"a frame broken after its first sign unit",
         {0xFFFF, 0xFFF3, 0x0a0b},
         "ff1\nfx1 with fff3\npush with fff3ffff\ndata first with 0a0b\n"},
        {"a frame broken after its second 0xFFFF",
         {0xFFFF, 0xFFF3, 0xFFFF, 0xbeef},
         "ff1\nfx1 with fff3\ndata first with fff3\npush with fff3ffff\npush with beefffff\nbegin\n"},
        {"a frame broken before its last 0xFFFF",
         {0xFFFF, 0xFFF1, 0xFFFF, 0xFFF2, 0x0a0b},
         "ff1\nfx1 with fff1\ndata first with fff1\nfx2 with fff2 fff1\n"
         "push with fff1ffff\npush with fff2ffff\ndata first with 0a0b\n"},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> bytes = bytes_of(c.units);
        for (const size_t chunk : {size_t{1}, size_t{3}, std::max<size_t>(bytes.size(), 1)}) {
            // The temporary stream closes at the end of this statement, so the old text is on disk
            // before the unpacker opens the file. If the trace were appended, this text would show
            // up in the comparison.
            std::ofstream(dp::kCesysTraceFile) << "an earlier trace\n";
            run(bytes, chunk, 0x40000);
            EXPECT_EQ(scratch.read(dp::kCesysTraceFile), "started\n" + c.lines + "finish\n") << "chunk " << chunk;
        }
    }
}

// The trace goes through a buffer of its own: while the unpacker runs, the
// lines of a thousand words have not reached the file, and every one of them
// is there once the unpacker is gone.
TEST_F(CesysUnpacker, the_trace_is_written_through_a_buffer) {
    Units units;
    std::string lines;
    for (uint32_t i = 0; i < 1000; ++i) {
        // The low unit runs from 0 to 999 and the high unit is 1, so no word touches the handling
        // of 0xFFFF and each gives the same three lines. For i = 10 they name 000a and 0001000a.
        const uint32_t word = 0x00010000u + i;
        const Units part = units_of({word});
        units.insert(units.end(), part.begin(), part.end());
        char text[80];
        // The three lines take 46 characters, well within the array. A thousand words thus make
        // 46000 bytes, all of which the trace's buffer must hold for the size check below to see
        // an empty file.
        std::snprintf(text, sizeof text, "data first with %04x\npush with %08x\nbegin\n", word & 0xFFFFu, word);
        lines += text;
    }
    const std::vector<unsigned char> bytes = bytes_of(units);
    {
        RecordingChain chain;
        const dp::ControlSignTable table = make_table();
        auto data_signs = dp::make_data_sign_acceptor<uint32_t>(stream_runner::whole_word_setup<uint32_t>());
        auto unpacker = dp::make_cesys_unpacker(chain, table, *data_signs);
        EXPECT_EQ(unpacker->unpack(bytes.data(), bytes.size()), bytes.size());
        // Must hold before the size is asked for, as file_size throws when the file is missing.
        ASSERT_TRUE(scratch.has(dp::kCesysTraceFile));
        EXPECT_EQ(std::filesystem::file_size(scratch.path() / dp::kCesysTraceFile), 0u);
    }
    EXPECT_EQ(scratch.read(dp::kCesysTraceFile), "started\n" + lines + "finish\n");
}

// Without a trace file the stream decodes exactly as with one.
TEST_F(CesysUnpacker, a_trace_that_cannot_be_opened_is_skipped) {
    // Passes through the main paths in one stream: data while idle, a frame that ends the
    // measurement, a second StartMeasure, and a word whose low unit is 0xFFFF. The words
    // 0x00020001 and 0x5 fall outside a measurement and so are absent from the expected calls.
    const Units units = join({{0x0001, 0x0002},
                              kStart,
                              {0xFFFF, 0xFFFE, 0xFFFF, 0xFFF0, 0xFFFF},
                              units_of({0x5, 0xFFFFFFFC, 0x6, 0x0007FFFF})});
    const Calls expected = {kStarted, acted(kNop), acted(kEndOfMeasure), kIdleNop,
                            kStarted, data(0x6),   data(0x0007FFFF)};
    // The reference run with a working trace. The check after it proves that a trace was really
    // written, so that the blocked runs below differ in this one respect.
    ASSERT_EQ(run_whole(units).calls, expected);
    ASSERT_TRUE(scratch.has(dp::kCesysTraceFile));

    struct Blocker {
        const char* name;
        // Makes the trace file impossible to open in the current directory;
        // root may write anywhere, so neither relies on permissions.
        void (*block)(const std::filesystem::path& scratch);
    };
    const Blocker blockers[] = {
        {"a folder in the file's place",
         [](const std::filesystem::path& dir) {
             // The reference run left a regular file under this name, and it has to go before a
             // folder can take its place.
             std::filesystem::remove(dir / dp::kCesysTraceFile);
             std::filesystem::create_directory(dir / dp::kCesysTraceFile);
         }},
        {"the current directory was removed",
         [](const std::filesystem::path& dir) {
             // The order matters: the process first enters the folder and then removes it, which
             // leaves it in a directory where no new file can be created.
             std::filesystem::create_directory(dir / "gone");
             std::filesystem::current_path(dir / "gone");
             std::filesystem::remove(dir / "gone");
         }},
    };
    for (const Blocker& b : blockers) {
        SCOPED_TRACE(b.name);
        b.block(scratch.path());
        EXPECT_EQ(run_whole(units).calls, expected);
        // Leaves the removed directory again, so that later steps and the clean-up start from one
        // that exists.
        std::filesystem::current_path(scratch.path());
    }
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / dp::kCesysTraceFile));
}

TEST_F(CesysUnpacker, a_trace_that_cannot_be_opened_is_logged_once) {
    std::filesystem::create_directory(scratch.path() / dp::kCesysTraceFile);
    const std::vector<unsigned char> bytes = bytes_of(units_of({0x5, 0xFFFFFFFC, 0x6, 0xFFFFFFF0}));
    // The child reads one byte at a time, so unpack is called many times, yet one error line is
    // expected. The "stream done" line is printed after run has returned, which also rules out a
    // second message while the unpacker is destroyed.
    const std::string out = stderr_of_child([&] {
        log1_levels(Log1::kError);
        run(bytes, 1, 0x40000);
        std::fprintf(stderr, "stream done\n");
    });
    EXPECT_EQ(out, "(EE): cannot open the trace file \"cesys.txt\"; the trace is skipped\nstream done\n");
}

} // namespace
