/*
 * Exercises the byte- and word-level steps of the stream loops without a device. A scripted
 * producer hands out byte pieces and return codes in the order they were added, and a block reader
 * turns them into blocks of whole words. Further on, words pass through a raw text dump, a queue
 * of pending subdevice signs and a statistics capture, each driven directly with hand-made words.
 * The dump tests work in a scratch current directory, so that object has to exist before a
 * relative file name is opened. Reader, queue and capture keep state between calls, so the order
 * of calls within a test is part of what it checks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Log1.h"
#include "dp/StartGate.h"
#include "dp/loops/BlockReader.h"
#include "dp/loops/LoopTestHost.h"
#include "dp/loops/PendingWordQueue.h"
#include "dp/loops/RawBulkDump.h"
#include "dp/loops/StatisticsCapture.h"
#include "support/ChildProcess.h"
#include "support/ScratchCurrentDirectory.h"

namespace {

using loops_test::bytes_of;
using loops_test::ScriptedProducer;

// The division drops trailing bytes that do not fill a word: 11 bytes read as 64-bit words give
// one word. Copying with memcpy lets the data start at any address, which a cast to Word* would
// not allow.
template <class Word>
std::vector<Word> words_of(const unsigned char* data, size_t bytes) {
    std::vector<Word> words(bytes / sizeof(Word));
    std::memcpy(words.data(), data, words.size() * sizeof(Word));
    return words;
}

// Every block a reader hands on, as words, until the producer closes.
template <class Word>
std::vector<Word> read_all(dp::BlockReader& reader, ScriptedProducer& producer, int* empty_passes = nullptr) {
    // Closed is the only way out of the loop, so a script has to lead to it. Anything other than
    // Closed and Empty is taken as a block of data.
    std::vector<Word> all;
    for (;;) {
        const dp::BlockReader::Result result = reader.read(producer);
        if (result == dp::BlockReader::Result::Closed) return all;
        if (result == dp::BlockReader::Result::Empty) {
            // Callers that don't care how often a read brought nothing leave the pointer null.
            if (empty_passes) ++*empty_passes;
            continue;
        }
        // words_of would silently cut a partial word off the end, so a block that is not a whole
        // number of words has to be caught here.
        EXPECT_EQ(reader.size() % sizeof(Word), 0u);
        const std::vector<Word> block = words_of<Word>(reader.data(), reader.size());
        all.insert(all.end(), block.begin(), block.end());
    }
}

// The cut at byte 11 lies three bytes into the second word. The first read can hand on 8 bytes
// only and has to keep 3; the second adds the remaining 13, which makes 16 bytes, or exactly two
// words.
TEST(BlockReader, a_block_that_ends_inside_a_64_bit_word_carries_the_rest_to_the_next) {
    const std::vector<uint64_t> words{0x1111111122222222ull, 0xFFFFFFFFFFFFFFFCull, 0x3333333344444444ull};
    const std::vector<unsigned char> bytes = bytes_of(words);
    ScriptedProducer producer;
    producer.add_piece({bytes.begin(), bytes.begin() + 11});
    producer.add_piece({bytes.begin() + 11, bytes.end()});
    dp::BlockReader reader(1024, 8);

    ASSERT_EQ(reader.read(producer), dp::BlockReader::Result::Block);
    EXPECT_EQ(words_of<uint64_t>(reader.data(), reader.size()), std::vector<uint64_t>{words[0]});
    // held() counts the carried tail as well, while size() covers just the whole units: 11 - 8 =
    // 3.
    EXPECT_EQ(reader.held() - reader.size(), 3u);
    ASSERT_EQ(reader.read(producer), dp::BlockReader::Result::Block);
    EXPECT_EQ(words_of<uint64_t>(reader.data(), reader.size()), (std::vector<uint64_t>{words[1], words[2]}));
    EXPECT_EQ(reader.read(producer), dp::BlockReader::Result::Closed);
    // Each request fills the buffer behind the carried bytes.
    EXPECT_EQ(producer.requests, (std::vector<size_t>{1024, 1021, 1024}));
    EXPECT_EQ(producer.timeouts[0], 0x7fffffffu);
}

TEST(BlockReader, gives_the_same_words_whatever_the_read_pieces) {
    std::vector<uint32_t> words;
    // The top byte cycles through 0 to 6 and the low part counts up, so no two words are equal and
    // a lost, doubled or shifted byte changes the result. The last word, n = 699, is 0x060002BB.
    // The 700 words make 2800 bytes, a multiple of 8, so unit 8 leaves no tail at the end either.
    for (uint32_t n = 0; n < 700; ++n) words.push_back(0x01000000u * (n % 7) + n);
    const std::vector<unsigned char> bytes = bytes_of(words);
    // Pieces of 1, 3, 5 and 7 bytes end inside words at changing places, while 1000 is more than
    // the 256-byte buffer of the reader.
    for (size_t piece : {1, 3, 5, 7, 1000}) {
        for (size_t unit : {4, 8}) {
            SCOPED_TRACE(testing::Message() << "pieces of " << piece << ", unit " << unit);
            ScriptedProducer producer;
            // The last piece may be shorter: with pieces of 3 bytes, 933 full ones are followed by
            // a single byte.
            for (size_t at = 0; at < bytes.size(); at += piece)
                producer.add_piece({bytes.begin() + static_cast<long>(at),
                                    bytes.begin() + static_cast<long>(std::min(bytes.size(), at + piece))});
            dp::BlockReader reader(256, unit);
            EXPECT_EQ(read_all<uint32_t>(reader, producer), words);
        }
    }
}

// The pieces cover bytes 0 to 10, 11 to 20 and then 16 to 23. The third does not follow on from
// the second but starts again at a word boundary, as after a jump in the stream.
TEST(BlockReader, tells_where_a_block_begins_before_the_bytes_read_and_carries_no_dropped_tail) {
    const std::vector<uint64_t> words{0x1111111122222222ull, 0x3333333344444444ull, 0x5555555566666666ull};
    const std::vector<unsigned char> bytes = bytes_of(words);
    ScriptedProducer producer;
    producer.add_piece({bytes.begin(), bytes.begin() + 11});
    producer.add_piece({bytes.begin() + 11, bytes.begin() + 21});
    producer.add_piece({bytes.begin() + 16, bytes.end()});
    dp::BlockReader reader(1024, 8);

    ASSERT_EQ(reader.read(producer), dp::BlockReader::Result::Block);
    EXPECT_EQ(reader.offset(), 0);
    ASSERT_EQ(reader.read(producer), dp::BlockReader::Result::Block);
    // The three carried bytes lie in front of the ten just read.
    EXPECT_EQ(reader.offset(), 8);
    // 3 carried and 10 new bytes make 13: one whole word, with 5 bytes left over.
    EXPECT_EQ(words_of<uint64_t>(reader.data(), reader.size()), std::vector<uint64_t>{words[1]});
    EXPECT_EQ(reader.held() - reader.size(), 5u);
    // The stream goes on elsewhere: the five bytes held are not its.
    reader.keep_from(reader.held());
    // Had the 5 old bytes stayed, they would sit in front of the 8 new ones, and the block would
    // start with a word mixed from both. A held() of 8 shows that they are gone.
    ASSERT_EQ(reader.read(producer), dp::BlockReader::Result::Block);
    EXPECT_EQ(reader.held(), 8u);
    EXPECT_EQ(words_of<uint64_t>(reader.data(), reader.size()), std::vector<uint64_t>{words[2]});
}

// With a unit of 8, the first 12 bytes give one block of two 32-bit words and leave the third word
// held. The producer's code then ends the start in the middle of a unit.
TEST(BlockReader, an_end_of_the_start_hands_back_the_bytes_held_and_the_next_block_begins_afresh) {
    const std::vector<uint32_t> words{0x11111111, 0x22222222, 0x33333333, 0x44444444};
    const std::vector<unsigned char> bytes = bytes_of(words);
    ScriptedProducer producer;
    producer.add_piece({bytes.begin(), bytes.begin() + 12});
    producer.add_code(dp::StartGate::kEndStart);
    // This piece starts at byte 8 again, so the third word arrives twice: once as held bytes at
    // the end of the start, once as the beginning of the next block.
    producer.add_piece({bytes.begin() + 8, bytes.end()});
    dp::BlockReader reader(256, 8);

    ASSERT_EQ(reader.read(producer), dp::BlockReader::Result::Block);
    EXPECT_EQ(reader.held() - reader.size(), 4u);
    ASSERT_EQ(reader.read(producer), dp::BlockReader::Result::EndStart);
    // No block is handed on here, so size() is 0, yet data() points at the 4 held bytes. They have
    // to be taken before the next read, which no longer has them.
    EXPECT_EQ(reader.size(), 0u);
    ASSERT_EQ(reader.held(), 4u);
    EXPECT_EQ(words_of<uint32_t>(reader.data(), 4), std::vector<uint32_t>{words[2]});
    ASSERT_EQ(reader.read(producer), dp::BlockReader::Result::Block);
    EXPECT_EQ(reader.held(), 8u);
    EXPECT_EQ(words_of<uint32_t>(reader.data(), reader.size()), (std::vector<uint32_t>{words[2], words[3]}));
}

// Codes -17, -1 and -90 each give an Empty result and reading goes on, which makes the count of 3.
// Code -10 gives Closed, so the word 7 behind it is never delivered.
TEST(BlockReader, time_outs_and_other_failures_read_again_and_closed_ends) {
    ScriptedProducer producer;
    producer.add_code(-17);
    producer.add_piece(bytes_of<uint32_t>({5}));
    producer.add_code(-1);
    producer.add_code(-90);
    producer.add_piece(bytes_of<uint32_t>({6}));
    producer.add_code(-10);
    producer.add_piece(bytes_of<uint32_t>({7}));
    dp::BlockReader reader(1024, 4);
    int empty = 0;
    EXPECT_EQ(read_all<uint32_t>(reader, producer, &empty), (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(empty, 3);
}

// One format with its input and the complete file text expected for it. The input is listed in
// 32-bit words for the 64-bit formats too. The name becomes part of the test name, where
// googletest accepts only letters, digits and underscores.
struct DumpCase {
    const char* name;
    dp::RawDumpFormat format;
    std::vector<uint32_t> words;
    const char* text;
};

class RawDump : public ::testing::TestWithParam<DumpCase> {};

// Both 32-bit formats leave out 0xFFFFFFFE and 0xFFFFFFF3; the one without ends leaves out
// 0xFFFFFFFF as well. Six words thus give four lines in the first case and three in the second.
TEST_P(RawDump, writes_each_word_but_the_empty_signs) {
    const DumpCase& c = GetParam();
    ScratchCurrentDirectory scratch;
    dp::RawBulkDump dump("bulk.txt", c.format);
    const std::vector<unsigned char> bytes = bytes_of(c.words);
    dump.append(bytes.data(), bytes.size());
    // The dump object is still alive here, so append has to bring its text into the file before it
    // returns.
    EXPECT_EQ(scratch.read("bulk.txt"), c.text);
}

// The last input pair, 0xFFFFFFFE then 0, tells the two 64-bit formats apart. Pairs32 drops it
// although its high half is 0, while Words64WithoutEnds writes 00000000FFFFFFFE and drops
// 0xFFFFFFFE only below a high half of all ones.
INSTANTIATE_TEST_SUITE_P(
    Formats, RawDump,
    ::testing::Values(DumpCase{"words_32",
                               dp::RawDumpFormat::Words32,
                               {0xFFFFFFFC, 0x12AB, 0xFFFFFFFE, 0xFFFFFFF3, 0xFFFFFFFF, 0xFFFFFFF0},
                               "FFFFFFFC\n000012AB\nFFFFFFFF\nFFFFFFF0\n"},
                      DumpCase{"words_32_without_ends",
                               dp::RawDumpFormat::Words32WithoutEnds,
                               {0xFFFFFFFC, 0x12AB, 0xFFFFFFFE, 0xFFFFFFF3, 0xFFFFFFFF, 0xFFFFFFF0},
                               "FFFFFFFC\n000012AB\nFFFFFFF0\n"},
                      // Pairs of halves, low half first in the stream.
                      DumpCase{"pairs_32",
                               dp::RawDumpFormat::Pairs32,
                               {0xFFFFFFFC, 0xFFFFFFFF, 0x2, 0x1, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFF3, 0xFFFFFFFF,
                                0xFFFFFFFE, 0},
                               "FFFFFFFFFFFFFFFC\n0000000100000002\n"},
                      DumpCase{"words_64_without_ends",
                               dp::RawDumpFormat::Words64WithoutEnds,
                               {0xFFFFFFFC, 0xFFFFFFFF, 0x2, 0x1, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                0xFFFFFFF3, 0xFFFFFFFF, 0xFFFFFFFE, 0},
                               "FFFFFFFFFFFFFFFC\n0000000100000002\n00000000FFFFFFFE\n"}),
    [](const ::testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

TEST(RawDumpFile, blocks_are_appended_to_what_the_file_holds) {
    ScratchCurrentDirectory scratch;
    {
        std::FILE* f = std::fopen("bulk.txt", "w");
        std::fputs("earlier\n", f);
        // Closing flushes the line to the file, so it is there before the dump adds its own.
        std::fclose(f);
    }
    dp::RawBulkDump dump("bulk.txt", dp::RawDumpFormat::Words32);
    for (uint32_t word : {1u, 2u}) {
        const std::vector<unsigned char> bytes = bytes_of<uint32_t>({word});
        dump.append(bytes.data(), bytes.size());
    }
    EXPECT_EQ(scratch.read("bulk.txt"), "earlier\n00000001\n00000002\n");
}

TEST(RawDumpFile, a_file_that_cannot_be_opened_is_skipped_with_one_message) {
    // The steps run in a child process, so the log level set there does not reach the other tests,
    // and everything written to stderr can be compared as one string.
    const std::string out = stderr_of_child([] {
        log1_levels(Log1::kError);
        dp::RawBulkDump dump("/nonexistent-folder/bulk.txt", dp::RawDumpFormat::Words32);
        const std::vector<unsigned char> bytes = bytes_of<uint32_t>({1, 2, 3});
        // Five blocks after the failure must add no further message, and the line printed next
        // shows that the run goes on to its end.
        for (int block = 0; block < 5; ++block) dump.append(bytes.data(), bytes.size());
        std::fprintf(stderr, "blocks done\n");
    });
    EXPECT_EQ(out,
              "(EE): cannot open the bulk data file \"/nonexistent-folder/bulk.txt\"; the raw dump is skipped\n"
              "blocks done\n");
}

// A loop's first steps for each 32-bit word: the pending queue, then the
// statistics capture.
struct WordSteps {
    dp::PendingWordQueue pending;
    dp::StatisticsCapture capture;
    // The words that found no sign pending, in stream order.
    std::vector<uint32_t> passed;

    void take(uint32_t word) {
        uint32_t tag = 0;
        // Any answer but Free means that the word is used up here, either as a subdevice sign or
        // as the word owed to an earlier one.
        if (dp::pending_step(pending, word == 0xFFFFFFF2u, tag) != dp::PendingStep::Free) return;
        passed.push_back(word);
    }
};

// 0xFFFFFFF0 is swallowed by the sign before it and 5 passes. The two signs in a row are both
// queued, the second not being used up by the first, so 6 and 7 are taken and 8 is the next to
// pass.
TEST(PendingWords, a_subdevice_sign_drops_the_next_word_even_a_sign) {
    WordSteps steps;
    for (uint32_t word : {0xFFFFFFF2u, 0xFFFFFFF0u, 5u, 0xFFFFFFF2u, 0xFFFFFFF2u, 6u, 7u, 8u}) steps.take(word);
    EXPECT_EQ(steps.passed, (std::vector<uint32_t>{5, 8}));
}

// Of 20 signs 15 are kept, so words 1 to 15 are taken and 16 is the first to pass.
TEST(PendingWords, at_most_15_are_pending_and_more_are_dropped) {
    WordSteps steps;
    for (int n = 0; n < 20; ++n) steps.take(0xFFFFFFF2u);
    for (uint32_t word = 1; word <= 17; ++word) steps.take(word);
    EXPECT_EQ(steps.passed, (std::vector<uint32_t>{16, 17}));
}

// Tags come out in the order they were pushed, one for each word, and an empty queue answers Free.
TEST(PendingWords, the_oldest_tag_takes_the_word) {
    dp::PendingWordQueue queue;
    ASSERT_TRUE(queue.push(3));
    ASSERT_TRUE(queue.push(4));
    uint32_t tag = 0;
    EXPECT_EQ(dp::pending_step(queue, false, tag), dp::PendingStep::Taken);
    EXPECT_EQ(tag, 3u);
    EXPECT_EQ(dp::pending_step(queue, false, tag), dp::PendingStep::Taken);
    EXPECT_EQ(tag, 4u);
    EXPECT_EQ(dp::pending_step(queue, false, tag), dp::PendingStep::Free);
}

using Take = dp::StatisticsCapture::Take;

// The word after the 64th entry is overwritten whatever it was, so 0x1234 comes back as 0xFFFFFFF0
// and its own value is lost.
TEST(StatisticsCapture, the_word_after_64_entries_becomes_the_end_sign) {
    for (uint32_t after : {0xFFFFFFF0u, 0x1234u, 0xFFFFFFFCu}) {
        SCOPED_TRACE(after);
        dp::StatisticsCapture capture;
        capture.start();
        for (uint32_t n = 0; n < 64; ++n) {
            // Entry 0 has the value of the end sign itself. It has to be stored like any other,
            // since the capture ends by count and not by value.
            uint32_t word = n == 0 ? 0xFFFFFFF0u : n;
            EXPECT_EQ(capture.take_word(word, 0xFFFFFFF0u), Take::Stored);
        }
        uint32_t word = after;
        EXPECT_EQ(capture.take_word(word, 0xFFFFFFF0u), Take::Ended);
        EXPECT_EQ(word, 0xFFFFFFF0u);
        EXPECT_FALSE(capture.active());
        EXPECT_EQ(capture.entries()[0], 0xFFFFFFF0u);
        EXPECT_EQ(capture.entries()[63], 63u);
    }
}

// The low half goes in first: n = 0 gives entries 100 and 0, n = 31 gives 131 as entry 62 and 31
// as entry 63. 32 words therefore fill all 64 entries.
TEST(StatisticsCapture, sixty_four_bit_words_give_two_entries_each) {
    dp::StatisticsCapture capture;
    capture.start();
    for (uint64_t n = 0; n < 32; ++n) {
        uint64_t word = (n << 32) | (100 + n);
        EXPECT_EQ(capture.take_word(word, ~uint64_t{15}), Take::Stored);
    }
    EXPECT_EQ(capture.count(), 64u);
    EXPECT_EQ(capture.entries()[0], 100u);
    EXPECT_EQ(capture.entries()[1], 0u);
    EXPECT_EQ(capture.entries()[63], 31u);
    // Only the low half looks like the end sign here; the call replaces the whole word with the
    // 64-bit sign passed to it.
    uint64_t next = 0x00000000FFFFFFF0ull;
    EXPECT_EQ(capture.take_word(next, ~uint64_t{15}), Take::Ended);
    EXPECT_EQ(next, 0xFFFFFFFFFFFFFFF0ull);
}

// The second argument tells whether the unit is an upper half. Upper halves are reported as Stored
// but add no entry, so 64 pairs give exactly 64 entries, 200 to 263.
TEST(StatisticsCapture, units_of_a_64_bit_stream_keep_only_their_low_halves) {
    dp::StatisticsCapture capture;
    capture.start();
    // The upper half of the StatBegin sign comes first.
    uint32_t upper = 0xFFFFFFFFu;
    EXPECT_EQ(capture.take_unit(upper, true, 0xFFFFFFF0u), Take::Stored);
    for (uint32_t n = 0; n < 64; ++n) {
        uint32_t low = 200 + n;
        uint32_t high = 0xAAAA;
        EXPECT_EQ(capture.take_unit(low, false, 0xFFFFFFF0u), Take::Stored);
        EXPECT_EQ(capture.take_unit(high, true, 0xFFFFFFF0u), Take::Stored);
    }
    EXPECT_EQ(capture.count(), 64u);
    EXPECT_EQ(capture.entries()[0], 200u);
    EXPECT_EQ(capture.entries()[63], 263u);
    // The upper half of the last pair did not end the capture; the next low half does.
    uint32_t end = 0xFFFFFFF0u;
    EXPECT_EQ(capture.take_unit(end, false, 0xFFFFFFF0u), Take::Ended);
}

// All ones are passed over, though reported as Stored, only while the count is 0. After the 9 has
// become entry 0, the same value counts as data and becomes entry 1.
TEST(StatisticsCapture, a_32_bit_stream_skips_all_ones_before_the_first_entry) {
    dp::StatisticsCapture capture;
    capture.start();
    uint32_t ones = 0xFFFFFFFFu;
    EXPECT_EQ(capture.take_unit(ones, false, 0xFFFFFFF0u), Take::Stored);
    EXPECT_EQ(capture.count(), 0u);
    uint32_t first = 9;
    capture.take_unit(first, false, 0xFFFFFFF0u);
    ones = 0xFFFFFFFFu;
    capture.take_unit(ones, false, 0xFFFFFFF0u);
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_EQ(capture.entries()[1], 0xFFFFFFFFu);
}

} // namespace
