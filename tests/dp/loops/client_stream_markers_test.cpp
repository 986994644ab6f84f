/*
 * Checks where marker words and the statistics block land when they are written to the client's
 * stream: in the client's buffer, in the raw-word consumer, or in both. A test builds a
 * LoopTestHost, hands it a buffer filled with canary words, moves the write index to the place of
 * interest and calls one of the write functions. What it then compares are the buffer's words, the
 * index, the capacity and the number of buffer-full calls. The capacity set at the start is the
 * size less a reserve for the separator and the statistics, and many cases stand right at that
 * border.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dp/loops/ClientStreamMarkers.h"
#include "dp/loops/LoopTestHost.h"

namespace {

using loops_test::LoopTestHost;

// Unlike the markers, which begin with 0xFFFFFF, and the block's words from 1000 to 1255, so a
// word still holding it was not written.
constexpr uint32_t kCanary = 0xC0FFEE11u;
// With both flags the reserve is one word for the marker and 1024 bytes for the block: 257 words
// of 32 bits or 129 of 64 bits.
constexpr uint8_t kBothFlows = ZK_FLOW_SEPARATORS | ZK_FLOW_STATISTICS;

// A client buffer of `size` 32-bit words with canary words behind its end,
// set on the host for the output width and flow flags.
struct ClientBuffer {
    // Just `size` words are announced to the host; the 64 behind them are there to catch writes
    // past the end. The host keeps working on this memory, so the vector must not grow or move
    // while the host is in use.
    ClientBuffer(LoopTestHost& host, unsigned bits, uint8_t flows, int size)
        : memory(static_cast<size_t>(size) + 64, kCanary), size_(size) {
        // Width and flags have to be in place before set(), which works out the capacity from
        // them.
        host.out_format.total_bits = static_cast<uint8_t>(bits);
        host.out_format.flow_flags = flows;
        result = host.words.set(memory.data(), size, host.out_format);
    }

    uint32_t word32(size_t n) const { return memory[n]; }
    // Counts in 64-bit words, so word 7 begins at 32-bit word 14. memcpy puts the two halves
    // together without an aliased read.
    uint64_t word64(size_t n) const {
        uint64_t word;
        std::memcpy(&word, memory.data() + 2 * n, sizeof word);
        return word;
    }
    // Looks at the words behind the announced size alone; writes inside the buffer are for the
    // tests to check.
    bool canaries_intact() const {
        for (size_t n = static_cast<size_t>(size_); n < memory.size(); ++n)
            if (memory[n] != kCanary) return false;
        return true;
    }

    std::vector<uint32_t> memory;
    int size_;
    int result = 0;
};

// Goes through the buffer's lock like any other change to its state. The index counts words of the
// output width, not bytes.
void move_write_index(LoopTestHost& host, size_t index) {
    host.words.locked([&](vocabulary::ClientWordBuffer::State& state) { state.write_index = index; });
}

// All 256 words differ, so a block that is shifted, cut short or mixed up fails the comparison.
statistics_t numbered_block() {
    statistics_t block{};
    for (uint32_t n = 0; n < 256; ++n) block.words[n] = 1000 + n;
    return block;
}

// An output width and the separator expected at that width.
struct SeparatorCase {
    unsigned bits;
    uint64_t marker;
};

class StartSeparator : public ::testing::TestWithParam<SeparatorCase> {};

// The index starts at 7 so that the marker's place can be told from word 0. Afterwards it is 1,
// not 8: the new measurement counts from the front again, with one word taken by the separator.
TEST_P(StartSeparator, goes_to_the_write_index_which_then_becomes_1) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    host.with_consumer = true;
    // Room for 100 event words behind the reserve of the statistics block.
    const int reserve_words = 1 + 1024 / static_cast<int>(GetParam().bits / 8);
    // The size is given in 32-bit words: 100 + 257 = 357 for 32 bits, and (100 + 129) * 2 = 458
    // for 64 bits. Either way the capacity comes out at 100 output words.
    ClientBuffer buffer(host, GetParam().bits, kBothFlows,
                        (100 + reserve_words) * static_cast<int>(GetParam().bits / 32));
    ASSERT_EQ(buffer.result, 0);
    ASSERT_EQ(host.words.state().capacity, 100);
    move_write_index(host, 7);

    uint64_t scratch = 0;
    dp::write_start_separator(host, scratch);

    if (GetParam().bits == 64) {
        EXPECT_EQ(buffer.word64(7), GetParam().marker);
        EXPECT_EQ(host.consumer.words64, std::vector<uint64_t>{GetParam().marker});
    } else {
        EXPECT_EQ(buffer.word32(7), GetParam().marker);
        EXPECT_EQ(host.consumer.words32, std::vector<uint32_t>{static_cast<uint32_t>(GetParam().marker)});
    }
    // The scratch word takes the marker in 64 bits, -4, at both widths; the 32-bit stream gets its
    // lower half.
    EXPECT_EQ(scratch, 0xFFFFFFFFFFFFFFFCull);
    EXPECT_EQ(host.words.state().write_index, 1u);
    EXPECT_EQ(host.words.state().capacity, 100);
    EXPECT_EQ(host.buffer_full_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Widths, StartSeparator,
                         ::testing::Values(SeparatorCase{32, 0xFFFFFFFCu}, SeparatorCase{64, 0xFFFFFFFFFFFFFFFCull}));

// With the flag off, the consumer gets no separator either, though one is attached. The index
// still returns to 0, so the next measurement fills the buffer from its first word.
TEST(StartSeparatorFlows, without_separators_only_the_write_index_goes_back_to_0) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    host.with_consumer = true;
    ClientBuffer buffer(host, 32, 0, 100);
    move_write_index(host, 40);

    uint64_t scratch = 0;
    dp::write_start_separator(host, scratch);

    EXPECT_EQ(host.words.state().write_index, 0u);
    EXPECT_EQ(buffer.word32(40), kCanary);
    EXPECT_TRUE(host.consumer.words32.empty());
    EXPECT_EQ(host.buffer_full_calls, 0);
}

// A full buffer at a start takes no separator; the new measurement is not
// ended for it.
TEST(StartSeparatorFlows, a_full_buffer_keeps_its_words_and_the_notifier_is_not_called) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    host.with_consumer = true;
    ClientBuffer buffer(host, 32, kBothFlows, 300);
    const int capacity = host.words.state().capacity;
    // 300 - 257 = 43, so index 43 is the first one with no room left for an event word.
    ASSERT_EQ(capacity, 300 - 257);
    move_write_index(host, static_cast<size_t>(capacity));

    uint64_t scratch = 0;
    dp::write_start_separator(host, scratch);

    EXPECT_EQ(host.buffer_full_calls, 0);
    // The index isn't sent back to 1 either: it stays at 43, so the words of the measurement
    // before aren't overwritten.
    EXPECT_EQ(host.words.state().write_index, static_cast<size_t>(capacity));
    for (size_t n = 0; n < 300; ++n) EXPECT_EQ(buffer.word32(n), kCanary) << n;
    // The raw-word consumer has no limit of its own.
    EXPECT_EQ(host.consumer.words32, std::vector<uint32_t>{0xFFFFFFFCu});
}

TEST(StartSeparatorFlows, without_a_buffer_only_the_consumer_gets_the_marker) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    host.with_consumer = true;
    // Set by hand, as there is no ClientBuffer here to do it.
    host.out_format.flow_flags = kBothFlows;
    uint64_t scratch = 0;
    dp::write_start_separator(host, scratch);
    EXPECT_EQ(host.consumer.words32, std::vector<uint32_t>{0xFFFFFFFCu});
    EXPECT_EQ(host.buffer_full_calls, 0);
}

struct StatisticsCase {
    const char* name;
    unsigned bits;
    uint8_t flows;
    // 32-bit words of the buffer and where the write index stands.
    int size;
    // In words of the output width, unlike `size`: the 1000 words of the 64-bit case are 500 index
    // steps.
    size_t index;
    bool written;
};

class StatisticsIntoClientBuffer : public ::testing::TestWithParam<StatisticsCase> {};

// A block that does not fit is left out; the measurement has ended anyway,
// so the buffer-full notifier is never called.
TEST_P(StatisticsIntoClientBuffer, only_whole_and_inside_the_buffer) {
    // Marker and block go in together or not at all. The checks begin with what holds in both
    // outcomes, then part by `written`.
    const StatisticsCase& c = GetParam();
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    ClientBuffer buffer(host, c.bits, c.flows, c.size);
    const int capacity = host.words.state().capacity;
    move_write_index(host, c.index);
    const statistics_t block = numbered_block();

    uint64_t scratch = 0;
    dp::write_statistics_to_client(host, block, scratch);

    EXPECT_TRUE(buffer.canaries_intact());
    EXPECT_EQ(host.buffer_full_calls, 0);
    EXPECT_EQ(host.words.state().capacity, capacity);
    // 256 words at 32 bits, 128 at 64 bits.
    const size_t block_words = 1024 / (c.bits / 8);
    if (!c.written) {
        // Not even the marker may be left behind, since a reader of the stream would take the
        // words after it for statistics.
        EXPECT_EQ(host.words.state().write_index, c.index);
        for (size_t n = 0; n < static_cast<size_t>(c.size); ++n) ASSERT_EQ(buffer.word32(n), kCanary) << n;
        return;
    }
    // At the capacity this fills the buffer to its last word: 743 + 1 + 256 = 1000, and for 64
    // bits 371 + 1 + 128 = 500.
    EXPECT_EQ(host.words.state().write_index, c.index + 1 + block_words);
    if (c.bits == 64) {
        EXPECT_EQ(buffer.word64(c.index), 0xFFFFFFFFFFFFFFFBull);
        // The block begins one 64-bit word behind the marker; `memory` counts 32-bit words, hence
        // the factor of 2.
        EXPECT_EQ(std::memcmp(buffer.memory.data() + 2 * (c.index + 1), &block, sizeof block), 0);
    } else {
        EXPECT_EQ(buffer.word32(c.index), 0xFFFFFFFBu);
        EXPECT_EQ(std::memcmp(buffer.memory.data() + c.index + 1, &block, sizeof block), 0);
    }
}

// The cases lie on the border. Index 743 just fits, while 744 would need 744 + 257 = 1001 words of
// 1000. In the last case 744 is itself the capacity, as the reserve is 256 there, so a check
// against the capacity alone would let it through. The names become test names and may hold
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatisticsIntoClientBuffer,
    ::testing::Values(
        // Capacity 743: the reserve holds the marker and the block.
        StatisticsCase{"at_the_capacity_32_bit", 32, kBothFlows, 1000, 743, true},
        StatisticsCase{"at_the_start_32_bit", 32, kBothFlows, 1000, 0, true},
        // Capacity 371 words of 64 bits: the marker is one 64-bit word, the
        // block 128.
        StatisticsCase{"at_the_capacity_64_bit", 64, kBothFlows, 1000, 371, true},
        StatisticsCase{"without_statistics_in_the_flow", 32, ZK_FLOW_SEPARATORS, 1000, 10, false},
        StatisticsCase{"index_beyond_the_capacity", 32, kBothFlows, 1000, 744, false},
        // Without the separator's word the reserve is one word short of the
        // marker and the block.
        StatisticsCase{"one_word_short", 32, ZK_FLOW_STATISTICS, 1000, 744, false}),
    [](const ::testing::TestParamInfo<StatisticsCase>& info) { return std::string(info.param.name); });

// No client buffer is set, so this shows that the consumer is served by itself. The marker comes
// as one word of the output width, the block as one write of 1024 bytes whatever the width.
TEST(StatisticsIntoClientStream, the_consumer_gets_the_marker_and_the_block_by_the_output_width) {
    for (unsigned bits : {32u, 64u}) {
        SCOPED_TRACE(bits);
        vocabulary::DLDCommonData common;
        LoopTestHost host(common);
        host.with_consumer = true;
        host.out_format.total_bits = static_cast<uint8_t>(bits);
        host.out_format.flow_flags = kBothFlows;
        const statistics_t block = numbered_block();
        uint64_t scratch = 0;
        dp::write_statistics_to_client(host, block, scratch);
        EXPECT_EQ(scratch, 0xFFFFFFFFFFFFFFFBull);
        if (bits == 64) {
            EXPECT_EQ(host.consumer.words64, std::vector<uint64_t>{0xFFFFFFFFFFFFFFFBull});
        } else {
            EXPECT_EQ(host.consumer.words32, std::vector<uint32_t>{0xFFFFFFFBu});
        }
        ASSERT_EQ(host.consumer.blocks.size(), 1u);
        ASSERT_EQ(host.consumer.blocks[0].size(), sizeof block);
        EXPECT_EQ(std::memcmp(host.consumer.blocks[0].data(), &block, sizeof block), 0);
    }
}

// Markers within a measurement take event room and leave the statistics
// reserve free.
TEST(StreamMarkers, go_in_below_the_capacity_and_call_the_notifier_at_it) {
    for (unsigned bits : {32u, 64u}) {
        SCOPED_TRACE(bits);
        vocabulary::DLDCommonData common;
        LoopTestHost host(common);
        host.with_consumer = true;
        // In 32-bit words, hence the doubling for 64 bits. Two output words are added on top,
        // which makes the capacity exactly 2.
        const int reserve = bits == 64 ? 2 * 129 : 257;
        ClientBuffer buffer(host, bits, kBothFlows, reserve + 2 * static_cast<int>(bits / 32));
        ASSERT_EQ(host.words.state().capacity, 2);
        uint64_t scratch = 0;
        // The first two markers take indexes 0 and 1. The third finds the index at the capacity:
        // it calls the notifier and stays out of the buffer.
        for (int64_t marker : {dp::kMillisecondMarker, dp::kFlimFrameMarker, dp::kFlimLineEndMarker})
            dp::write_stream_marker(host, marker, scratch);
        EXPECT_EQ(host.buffer_full_calls, 1);
        EXPECT_EQ(host.words.state().write_index, 2u);
        EXPECT_EQ(host.words.state().capacity, 2);
        if (bits == 64) {
            EXPECT_EQ(buffer.word64(0), 0xFFFFFFFFFFFFFFFAull);
            EXPECT_EQ(buffer.word64(1), 0xFFFFFFFFFFFFFFFDull);
            // The consumer gets the third marker too, as the buffer's limit doesn't apply to it.
            EXPECT_EQ(host.consumer.words64.size(), 3u);
        } else {
            EXPECT_EQ(buffer.word32(0), 0xFFFFFFFAu);
            EXPECT_EQ(buffer.word32(1), 0xFFFFFFFDu);
            // The rejected marker may not spill into the reserve, where the statistics go next.
            EXPECT_EQ(buffer.word32(2), kCanary);
            EXPECT_EQ(host.consumer.words32, (std::vector<uint32_t>{0xFFFFFFFAu, 0xFFFFFFFDu, 0xFFFFFFF7u}));
        }
        // The statistics block still fits behind them.
        dp::write_statistics_to_client(host, numbered_block(), scratch);
        // Still 1 from the third marker. The block needs just what is left, 2 + 257 = 259 words at
        // 32 bits, and adds no call of its own.
        EXPECT_EQ(host.buffer_full_calls, 1);
        EXPECT_TRUE(buffer.canaries_intact());
    }
}

// The capacity is the room for event words; the markers never raise it.
TEST(ClientWordBufferCapacity, stays_as_set_through_a_measurement_of_markers) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    ClientBuffer buffer(host, 32, kBothFlows, 1000);
    uint64_t scratch = 0;
    // Several rounds, because a change to the capacity could build up from one measurement to the
    // next. The second and third begin with the index at 1000, where the statistics of the round
    // before left it.
    for (int measurement = 0; measurement < 3; ++measurement) {
        dp::write_start_separator(host, scratch);
        // Puts the index at the capacity, so the statistics have to use the reserve: 743 + 257 =
        // 1000, the full buffer.
        move_write_index(host, 743);
        dp::write_statistics_to_client(host, numbered_block(), scratch);
        EXPECT_EQ(host.words.state().capacity, 743);
        EXPECT_EQ(host.words.state().write_index, 1000u);
    }
    EXPECT_TRUE(buffer.canaries_intact());
    EXPECT_EQ(host.buffer_full_calls, 0);
}

// set() accepts a null pointer with 0 and ignores the size of 1000, leaving a capacity of 0. The
// two writes that follow must then touch no memory, although the flags ask for both, and must not
// report the missing room as a full buffer.
TEST(ClientWordBufferCapacity, a_null_buffer_is_no_buffer) {
    vocabulary::DLDCommonData common;
    LoopTestHost host(common);
    host.out_format.flow_flags = kBothFlows;
    EXPECT_EQ(host.words.set(nullptr, 1000, host.out_format), 0);
    EXPECT_EQ(host.words.state().capacity, 0);
    uint64_t scratch = 0;
    dp::write_start_separator(host, scratch);
    dp::write_statistics_to_client(host, numbered_block(), scratch);
    EXPECT_EQ(host.buffer_full_calls, 0);
}

} // namespace
