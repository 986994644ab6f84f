/*
 * Streams of control signs and data words go in, and the texts that a RecordingChain logs are
 * compared with the expected ones. Most tests list name, words and expected calls as cases and
 * leave the replay to expect_calls. Those that look at the unpacker's state, its count of used
 * bytes or the leftover bytes build chain, sign table, acceptor and unpacker by hand, in an order
 * that lets the unpacker refer to the other three. The typed fixture supplies the word helpers for
 * both widths, and one further test covers what only 64-bit words can show.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dp/InitError.h"
#include "dp/unpack/FpgaStreamUnpacker.h"
#include "dp/unpack/RecordingChain.h"
#include "dp/unpack/StreamRunner.h"
#include "dp/unpack/TestSignTable.h"
#include "dp/unpack/Unpacker.h"

// How the unpacker reads a stream in each of its states, for 32- and 64-bit
// words. Every stream is replayed in chunks of 1, 3, 5 and 7 bytes and whole,
// and must give the same calls each time. Data words are read as whole-word
// time data, so an element shows the word it came from.
namespace {

using namespace test_signs;
using stream_runner::expect_calls;

// Holds only types and static helpers, so tests share no state through it. The typed tests reach
// it as T, while block_of names it directly.
template <class W>
class StreamStates : public ::testing::Test {
public:
    using Words = std::vector<W>;
    using Calls = std::vector<std::string>;

    struct Case {
        const char* name;
        Words words;
        Calls expected;
    };

    static void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            expect_calls<W>(stream_runner::whole_word_setup<W>(), c.words, c.expected);
        }
    }

    static std::string data(W word) { return stream_runner::whole_word(word); }
    static constexpr W s(int code) { return sign<W>(code); }
    // A data word `low`; 64-bit words get bits in their upper half as well.
    static constexpr W word(uint32_t low) {
        if constexpr (sizeof(W) == 8) {
            // The upper half is not all ones, so a 64-bit word made here cannot be a sign whatever
            // its low half: word(1) is 0x5A5A5A5A00000001. It also shows whether a reader passes
            // on the whole word or just 32 bits of it.
            return (uint64_t{0x5A5A5A5Au} << 32) | low;
        } else {
            // Nothing marks a 32-bit word as data, so callers must keep the value below the sign
            // range, which starts at 0xFFFFFFF0.
            return low;
        }
    }
    // The part of a word that statistics entries and subdevice numbers are made from; for 64-bit
    // words the upper half is dropped.
    static constexpr uint32_t low(W word) { return static_cast<uint32_t>(word); }
};

using Widths = ::testing::Types<uint32_t, uint64_t>;
TYPED_TEST_SUITE(StreamStates, Widths);

TYPED_TEST(StreamStates, data_words_make_elements_and_control_signs_reach_the_handler_of_their_code) {
    using W = TypeParam;
    using T = TestFixture;
    // For 32 bits this is 0xFFFFFFEF, one less than the sign of code 0, so it pins the lower edge
    // of the sign range.
    const W below_signs = static_cast<W>(~W{0} - 16);
    std::vector<typename T::Case> cases = {
        {"data, sign, data",
         {T::word(1), T::s(kNop), T::word(2)},
         {T::data(T::word(1)), acted(kNop), T::data(T::word(2))}},
        {"the word just below the signs is data", {below_signs}, {T::data(below_signs)}},
        {"zero is data", {0}, {T::data(0)}},
        {"lowest and highest sign", {T::s(0), T::s(15), T::word(3)}, {acted(0), acted(15), T::data(T::word(3))}},
    };
    // Each code gets a stream of its own because some signs change how the next words are read:
    // after the statistics sign, a following sign would be taken as a block entry and not acted
    // on.
    for (int code = 0; code < 16; ++code) {
        cases.push_back({"one sign", {T::s(code)}, {acted(code)}});
    }
    T::check(cases);
}

TEST(StreamStates64, only_words_with_all_upper_bits_set_are_signs) {
    // The first two words have the low half of a sign under a zero upper half, the third has the
    // upper half set but a low half of 0, and the fourth lies just below the sign range. Only the
    // last is a sign, code 12.
    const std::vector<uint64_t> words = {0x00000000FFFFFFF5ull, 0x00000000FFFFFFFCull, 0xFFFFFFFF00000000ull,
                                         0xFFFFFFFFFFFFFFEFull, 0xFFFFFFFFFFFFFFFCull};
    expect_calls<uint64_t>(stream_runner::whole_word_setup<uint64_t>(), words,
                           {stream_runner::whole_word<uint64_t>(0x00000000FFFFFFF5ull),
                            stream_runner::whole_word<uint64_t>(0x00000000FFFFFFFCull),
                            stream_runner::whole_word<uint64_t>(0xFFFFFFFF00000000ull),
                            stream_runner::whole_word<uint64_t>(0xFFFFFFFFFFFFFFEFull), acted(kStartMeasure)});
}

// A statistics or RAM block whose words include every control-sign value.
template <class W>
std::vector<W> block_of(size_t count) {
    std::vector<W> words;
    for (size_t i = 0; i < count; ++i) {
        // Plain words and signs alternate, and the codes wrap at 16: position 18 holds word(18),
        // position 19 the sign of code 3. An unpacker that still acted on signs inside a block
        // would already differ at the second word.
        words.push_back(i % 2 == 1 ? sign<W>(static_cast<int>(i % 16))
                                   : StreamStates<W>::word(static_cast<uint32_t>(i)));
    }
    return words;
}

TYPED_TEST(StreamStates, statistics_take_exactly_64_words_whatever_they_look_like) {
    using W = TypeParam;
    using T = TestFixture;
    const std::vector<W> block = block_of<W>(64);
    // The expected index restarts at 0 with each call of this lambda, which is how the two-block
    // case demands a fresh count after the second sign.
    auto stats = [&] {
        std::vector<std::string> calls;
        for (size_t i = 0; i < block.size(); ++i) calls.push_back(rec::stat(i, T::low(block[i])));
        return calls;
    };
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    auto words = [](std::initializer_list<std::vector<W>> parts) {
        std::vector<W> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The word after the block fixes its length from both sides. A block of 63 would let the last
    // entry, a sign of code 15, act as a sign; a block of 65 would swallow word(7) as an entry.
    T::check({
        {"one block, then data", words({{T::s(kStatBegin)}, block, {T::word(7)}}),
         join({{acted(kStatBegin)}, stats(), {T::data(T::word(7))}})},
        {"two blocks count from 0 each", words({{T::s(kStatBegin)}, block, {T::s(kStatBegin)}, block}),
         join({{acted(kStatBegin)}, stats(), {acted(kStatBegin)}, stats()})},
        {"a block started in line data ends in the data state",
         words({{T::s(kLineStart), T::s(kStatBegin)}, block, {T::word(7)}}),
         join({{acted(kLineStart), acted(kStatBegin)}, stats(), {T::data(T::word(7))}})},
    });
}

TYPED_TEST(StreamStates, a_ram_block_is_2048_values_in_32_bit_halves) {
    using W = TypeParam;
    using T = TestFixture;
    // 2048 words of 32 bits, 1024 of 64 bits: low half, then high half.
    const std::vector<W> block = block_of<W>(2048 * 4 / sizeof(W));
    std::vector<std::string> values;
    for (const W word : block) {
        // The number of values so far serves as the index of the next one. With 64-bit words, word
        // i thus gives values 2i (low half) and 2i + 1 (high half), and 1024 words fill indices 0
        // to 2047.
        values.push_back(rec::ram(values.size(), T::low(word)));
        if (sizeof(W) == 8) values.push_back(rec::ram(values.size(), static_cast<uint32_t>(uint64_t{word} >> 32)));
    }
    std::vector<W> words = {T::s(kRamBegin)};
    words.insert(words.end(), block.begin(), block.end());
    // This second sign follows the last cell directly, so it must be acted on and not stored as a
    // cell, and the values after it count from 0 again.
    words.push_back(T::s(kRamBegin));
    words.insert(words.end(), block.begin(), block.end());
    words.push_back(T::word(9));
    std::vector<std::string> expected = {acted(kRamBegin)};
    expected.insert(expected.end(), values.begin(), values.end());
    expected.push_back(acted(kRamBegin));
    expected.insert(expected.end(), values.begin(), values.end());
    expected.push_back(T::data(T::word(9)));
    T::check({{"two blocks, then data", words, expected}});
}

TYPED_TEST(StreamStates, a_subdevice_number_is_one_word_of_any_value) {
    using T = TestFixture;
    // After the number the unpacker goes to the data state, not back to where it was: in the line
    // data case word(4) becomes an element although no line end came. With 64-bit words, word(5)
    // has upper bits set and still gives number 5.
    T::check({
        {"number 3", {T::s(kSubdevice), 3, T::word(4)}, {acted(kSubdevice), rec::subdevice(3), T::data(T::word(4))}},
        {"a number of sign value",
         {T::s(kSubdevice), T::s(kStartMeasure), T::word(4)},
         {acted(kSubdevice), rec::subdevice(T::low(T::s(kStartMeasure))), T::data(T::word(4))}},
        {"the number takes the low 32 bits", {T::s(kSubdevice), T::word(5)}, {acted(kSubdevice), rec::subdevice(5)}},
        {"announced in line data, then data",
         {T::s(kLineStart), T::s(kSubdevice), 9, T::word(4)},
         {acted(kLineStart), acted(kSubdevice), rec::subdevice(9), T::data(T::word(4))}},
    });
}

TYPED_TEST(StreamStates, line_data_drops_data_words_while_signs_still_act) {
    using T = TestFixture;
    // A dropped word leaves no call, so it is missing from the expected list. The Nop in the first
    // case acts without ending the line data state, which is why word(2) is dropped too.
    T::check({
        {"until line end",
         {T::s(kLineStart), T::word(1), T::s(kNop), T::word(2), T::s(kLineEnd), T::word(3)},
         {acted(kLineStart), acted(kNop), acted(kLineEnd), T::data(T::word(3))}},
        {"until the end of the measurement",
         {T::s(kLineStart), T::word(1), T::s(kEndOfMeasure), T::word(2)},
         {acted(kLineStart), acted(kEndOfMeasure), T::data(T::word(2))}},
        {"until a measurement starts",
         {T::s(kLineStart), T::word(1), T::s(kStartMeasure), T::word(2)},
         {acted(kLineStart), acted(kStartMeasure), T::data(T::word(2))}},
    });
}

TYPED_TEST(StreamStates, a_scan_mark_drops_the_one_word_after_it_even_a_sign) {
    using T = TestFixture;
    // With the same mark twice, the second is the word that gets dropped. It causes no call and
    // starts no new wait, so word(1) already counts as data.
    for (int mark : {kPixelBeginLsb, kPixelBeginMsb, kLineEndLsb, kLineEndMsb}) {
        SCOPED_TRACE(mark);
        T::check({
            {"a sign is dropped", {T::s(mark), T::s(kStartMeasure), T::word(1)}, {acted(mark), T::data(T::word(1))}},
            {"a data word is dropped", {T::s(mark), T::word(1), T::word(2)}, {acted(mark), T::data(T::word(2))}},
            {"the same mark twice", {T::s(mark), T::s(mark), T::word(1)}, {acted(mark), T::data(T::word(1))}},
        });
    }
}

TYPED_TEST(StreamStates, every_control_operation_sets_its_own_state) {
    using W = TypeParam;
    using T = TestFixture;
    using dp::StreamState;
    using Control = dp::iUnpackerControl;
    // One sign and two data words are enough to tell the kinds of reading apart: the sign acts, is
    // stored as a value, is taken as the number or is dropped, and the data words show whether
    // that lasts.
    const W probe_sign = T::s(kNop);
    const W p1 = T::word(1);
    const W p2 = T::word(2);
    const std::vector<std::string> as_data = {acted(kNop), T::data(p1), T::data(p2)};
    const std::vector<std::string> dropped_one = {T::data(p1), T::data(p2)};
    std::vector<std::string> as_ram;
    for (const W w : {probe_sign, p1, p2}) {
        as_ram.push_back(rec::ram(as_ram.size(), T::low(w)));
        if (sizeof(W) == 8) as_ram.push_back(rec::ram(as_ram.size(), static_cast<uint32_t>(uint64_t{w} >> 32)));
    }
    struct Case {
        const char* name;
        // The operations are called directly, without a sign from the stream, so the expected
        // lists start with what the probe causes and hold no call for the operation itself.
        void (Control::*op)();
        StreamState state;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"end_of_measure", &Control::end_of_measure, StreamState::Data, as_data},
        {"start_measure", &Control::start_measure, StreamState::Data, as_data},
        {"stat_begin",
         &Control::stat_begin,
         StreamState::Stat,
         {rec::stat(0, T::low(probe_sign)), rec::stat(1, T::low(p1)), rec::stat(2, T::low(p2))}},
        {"ram_begin", &Control::ram_begin, StreamState::TaggedData, as_ram},
        {"subdevice_number_follows",
         &Control::subdevice_number_follows,
         StreamState::SubDeviceNumber,
         {rec::subdevice(T::low(probe_sign)), T::data(p1), T::data(p2)}},
        {"line_start", &Control::line_start, StreamState::LineData, {acted(kNop)}},
        {"line_end", &Control::line_end, StreamState::Data, as_data},
        {"pixel_begin_with_lsb", &Control::pixel_begin_with_lsb, StreamState::WaitForPixelBeginWithLSB, dropped_one},
        {"pixel_begin_with_msb", &Control::pixel_begin_with_msb, StreamState::WaitForPixelBeginWithMSB, dropped_one},
        {"line_end_with_lsb", &Control::line_end_with_lsb, StreamState::WaitForLineEndWithLSB, dropped_one},
        {"line_end_with_msb", &Control::line_end_with_msb, StreamState::WaitForLineEndWithMSB, dropped_one},
    };
    const std::vector<unsigned char> probe = stream_runner::bytes_of<W>({probe_sign, p1, p2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingChain chain;
        const dp::ControlSignTable table = make_table();
        auto data = dp::make_data_sign_acceptor<W>(stream_runner::whole_word_setup<W>());
        // Built from the acceptor itself: data words take its virtual accept.
        dp::Unpacker<W> unpacker(chain, table, *data);
        (unpacker.*c.op)();
        // The state has to be read before the probe runs, since the probe's words can move it on.
        // The check is also needed because the four scan mark waits give the same calls and differ
        // only in their state.
        EXPECT_EQ(unpacker.state(), c.state);
        EXPECT_EQ(unpacker.unpack(probe.data(), probe.size()), probe.size());
        EXPECT_EQ(chain.calls, c.expected);
    }
}

TYPED_TEST(StreamStates, unpack_consumes_whole_words_only) {
    using W = TypeParam;
    using T = TestFixture;
    const std::vector<unsigned char> bytes = stream_runner::bytes_of<W>({T::word(1), T::word(2), T::word(3)});
    struct Case {
        size_t given;
        size_t consumed;
        size_t elements;
    };
    const size_t w = sizeof(W);
    // The lengths sit on and around word borders. For 32-bit words, w + 3 is 7 bytes: 4 are
    // consumed, one element is made, and the other 3 bytes are left to the caller.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{w - 1, 0, 0}, Case{w, w, 1}, Case{w + 3, w, 1},
                          Case{2 * w + 1, 2 * w, 2}, Case{3 * w, 3 * w, 3}}) {
        SCOPED_TRACE(c.given);
        RecordingChain chain;
        const dp::ControlSignTable table = make_table();
        auto data = dp::make_data_sign_acceptor<W>(stream_runner::whole_word_setup<W>());
        auto unpacker = dp::make_unpacker<W>(chain, table, *data);
        EXPECT_EQ(unpacker->unpack(bytes.data(), c.given), c.consumed);
        EXPECT_EQ(chain.calls.size(), c.elements);
    }
}

TYPED_TEST(StreamStates, an_incomplete_word_waits_in_the_carry_for_its_rest) {
    using W = TypeParam;
    using T = TestFixture;
    std::vector<unsigned char> bytes = stream_runner::bytes_of<W>({T::word(1), T::word(2)});
    RecordingChain chain;
    const dp::ControlSignTable table = make_table();
    auto data = dp::make_data_sign_acceptor<W>(stream_runner::whole_word_setup<W>());
    auto unpacker = dp::make_unpacker<W>(chain, table, *data);
    dp::BlockReader reader(64, 1);
    // The first chunk ends 3 bytes into the second word: 7 of 8 bytes for 32-bit words, 11 of 16
    // for 64-bit words.
    stream_runner::ChunkedProducer producer(bytes, sizeof(W) + 3);

    ASSERT_EQ(reader.read(producer), dp::BlockReader::Result::Block);
    size_t used = unpacker->unpack(reader.data(), reader.held());
    // The reader must learn which bytes were used before it reads again, or the start of the
    // second word would not be joined to its rest. Until then held() still counts the whole block,
    // hence the subtraction below.
    reader.keep_from(used);
    EXPECT_EQ(chain.calls, std::vector<std::string>{T::data(T::word(1))});
    EXPECT_EQ(reader.held() - used, 3u);

    ASSERT_EQ(reader.read(producer), dp::BlockReader::Result::Block);
    // The 3 kept bytes and the rest of the stream make exactly one word: 3 + 1 for 32 bits, 3 + 5
    // for 64 bits.
    EXPECT_EQ(reader.held(), sizeof(W));
    used = unpacker->unpack(reader.data(), reader.held());
    EXPECT_EQ(chain.calls, (std::vector<std::string>{T::data(T::word(1)), T::data(T::word(2))}));
    EXPECT_EQ(used, sizeof(W));
}

TYPED_TEST(StreamStates, a_table_with_an_empty_entry_is_refused_at_set_up) {
    using W = TypeParam;
    RecordingChain chain;
    dp::ControlSignTable table = make_table();
    // One missing entry among otherwise complete ones is enough for the refusal, which comes while
    // the unpacker is made, before any word could look up that code.
    table[9].reset();
    auto data = dp::make_data_sign_acceptor<W>(stream_runner::whole_word_setup<W>());
    EXPECT_THROW(dp::make_unpacker<W>(chain, table, *data), dp::InitError);
}

} // namespace
