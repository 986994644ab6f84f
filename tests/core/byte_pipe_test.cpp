#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/pipes/Pipe3.h"
#include "core/pipes/ByteRingBuffer.h"
#include "udps/Pipe.h"

namespace {

constexpr unsigned kHangGuardMs = 20000;

std::vector<uint8_t> bytes_from(uint8_t first, size_t count) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

template <typename Predicate>
bool eventually(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(ByteRingBuffer, capacity_is_the_next_power_of_two) {
    struct Case {
        uint64_t requested;
        uint64_t capacity;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{1000, 1024}, Case{1024, 1024},
                          Case{1025, 2048}, Case{65536, 65536}, Case{100000, 131072}}) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(ByteRingBuffer(c.requested).capacity(), c.capacity);
        EXPECT_EQ(Pipe3(c.requested).capacity(), c.capacity);
    }
}

TEST(ByteRingBuffer, refuses_a_size_no_power_of_two_can_hold) {
    EXPECT_THROW(ring_capacity_for((uint64_t{1} << 63) + 1), std::bad_alloc);
    EXPECT_EQ(ring_capacity_for(uint64_t{1} << 63), uint64_t{1} << 63);
}

TEST(ByteRingBuffer, write_takes_only_the_free_bytes) {
    ByteRingBuffer ring(8);
    EXPECT_EQ(ring.write(bytes_from(0, 6).data(), 6), 6u);
    EXPECT_EQ(ring.write(bytes_from(6, 5).data(), 5), 2u);
    EXPECT_EQ(ring.buffered(), 8u);
    EXPECT_EQ(ring.write(bytes_from(0, 1).data(), 1), 0u);
    std::vector<uint8_t> out(16);
    EXPECT_EQ(ring.read(out.data(), out.size()), 8u);
    out.resize(8);
    EXPECT_EQ(out, bytes_from(0, 8));
}

// Random chunk sizes against a plain queue: writes and reads cross the end of
// the storage many times, positions keep growing.
TEST(ByteRingBuffer, wraps_around_in_order) {
    ByteRingBuffer ring(16);
    std::deque<uint8_t> expected;
    std::mt19937 random(7);
    uint8_t next = 0;
    for (int round = 0; round < 2000; ++round) {
        const size_t offer = random() % 20;
        const auto chunk = bytes_from(next, offer);
        const size_t taken = ring.write(chunk.data(), chunk.size());
        ASSERT_EQ(taken, std::min<size_t>(offer, 16 - expected.size()));
        expected.insert(expected.end(), chunk.begin(), chunk.begin() + taken);
        next = static_cast<uint8_t>(next + taken);

        std::vector<uint8_t> out(random() % 20);
        const size_t copied = ring.read(out.data(), out.size());
        ASSERT_EQ(copied, std::min(out.size(), expected.size()));
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + copied, expected.begin()));
        expected.erase(expected.begin(), expected.begin() + copied);
        ASSERT_EQ(ring.buffered(), expected.size());
    }
}

// Behaviour common to the raw event pipe and the reader's pipe.
template <typename P>
class BytePipe : public ::testing::Test {
protected:
    std::unique_ptr<P> make(uint64_t size) { return std::make_unique<P>(size); }
};

// PipeCbf without records behaves as Pipe.
class PipeCbfWithoutRecords : public udps::PipeCbf {
public:
    explicit PipeCbfWithoutRecords(uint64_t size) : udps::PipeCbf(size, nullptr, nullptr) {}
};

using PipeTypes = ::testing::Types<udps::Pipe, PipeCbfWithoutRecords, Pipe3>;
TYPED_TEST_SUITE(BytePipe, PipeTypes);

TYPED_TEST(BytePipe, full_pipe_takes_part_of_a_write_and_none_of_a_word) {
    auto pipe = this->make(8);
    EXPECT_EQ(pipe->write(bytes_from(0, 6).data(), 6), 6u);
    EXPECT_EQ(pipe->write(bytes_from(6, 5).data(), 5), 2u);
    EXPECT_EQ(pipe->available(), 8u);

    std::vector<uint8_t> out(8);
    ASSERT_EQ(pipe->read(out.data(), 2, 0), 2);
    EXPECT_FALSE(pipe->write_u32(0xAABBCCDD)); // 2 free
    EXPECT_FALSE(pipe->write_u64(1));
    EXPECT_EQ(pipe->available(), 6u);
    ASSERT_EQ(pipe->read(out.data(), 8, 0), 6);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), bytes_from(2, 6));
}

TYPED_TEST(BytePipe, words_are_appended_in_machine_order_across_the_end) {
    auto pipe = this->make(16);
    uint8_t skip[12];
    ASSERT_EQ(pipe->write(skip, 12), 12u);
    ASSERT_EQ(pipe->read(skip, 12, 0), 12); // next write starts 4 bytes before the end

    ASSERT_TRUE(pipe->write_u64(0x0807060504030201ull));
    ASSERT_TRUE(pipe->write_u32(0x0C0B0A09u));
    uint8_t out[12];
    ASSERT_EQ(pipe->read(out, sizeof out, 0), 12);
    uint64_t first;
    uint32_t second;
    std::memcpy(&first, out, 8);
    std::memcpy(&second, out + 8, 4);
    EXPECT_EQ(first, 0x0807060504030201ull);
    EXPECT_EQ(second, 0x0C0B0A09u);
}

// Bytes come out as a plain queue would give them, worked out by hand:
// writes wrapping over the end of the storage, the whole capacity free
// again once the pipe is emptied, words refused by the exact free count,
// partial reads in between, and a close with bytes still buffered.
TYPED_TEST(BytePipe, bytes_keep_their_order_across_wraps_and_partial_reads) {
    auto pipe = this->make(16);
    std::vector<uint8_t> out(32);
    const auto read_exactly = [&](size_t count) {
        const int got = pipe->read(out.data(), count, 0);
        return got < 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(out.begin(), out.begin() + got);
    };

    ASSERT_EQ(pipe->write(bytes_from(0, 12).data(), 12), 12u);
    EXPECT_EQ(read_exactly(8), bytes_from(0, 8));
    // 4 bytes stay: this write wraps over the end of the storage.
    ASSERT_EQ(pipe->write(bytes_from(12, 10).data(), 10), 10u);
    EXPECT_EQ(pipe->available(), 14u);
    EXPECT_EQ(read_exactly(5), bytes_from(8, 5));
    EXPECT_EQ(read_exactly(32), bytes_from(13, 9));

    // Empty: the whole capacity is free, not a byte more.
    EXPECT_EQ(pipe->write(bytes_from(100, 17).data(), 17), 16u);
    EXPECT_FALSE(pipe->write_u32(0xFFFFFFFF));
    EXPECT_EQ(read_exactly(3), bytes_from(100, 3));
    // 3 free bytes hold no word, but 3 single bytes.
    EXPECT_FALSE(pipe->write_u32(0xFFFFFFFF));
    EXPECT_FALSE(pipe->write_u64(0xFFFFFFFFFFFFFFFFull));
    EXPECT_EQ(pipe->write(bytes_from(116, 5).data(), 5), 3u);
    EXPECT_EQ(pipe->available(), 16u);
    EXPECT_EQ(read_exactly(10), bytes_from(103, 10));
    EXPECT_EQ(read_exactly(32), bytes_from(113, 6));

    // Words between partial reads.
    ASSERT_TRUE(pipe->write_u32(0x03020100u));
    EXPECT_EQ(read_exactly(2), bytes_from(0, 2));
    ASSERT_TRUE(pipe->write_u64(0x0B0A090807060504ull));
    // 6 bytes free: one whole word of the two.
    EXPECT_EQ(pipe->write_words(bytes_from(12, 8).data(), 2, 4), 1u);
    EXPECT_EQ(read_exactly(32), bytes_from(2, 14));

    ASSERT_EQ(pipe->write(bytes_from(50, 4).data(), 4), 4u);
    pipe->close();
    EXPECT_EQ(pipe->read(out.data(), out.size(), 0), -10);
}

TYPED_TEST(BytePipe, read_returns_what_is_buffered_without_waiting) {
    auto pipe = this->make(64);
    ASSERT_EQ(pipe->write(bytes_from(1, 3).data(), 3), 3u);
    std::vector<uint8_t> out(8);
    // A read that waited would sit here until the hang guard.
    EXPECT_EQ(pipe->read(out.data(), out.size(), kHangGuardMs * 100), 3);
    out.resize(3);
    EXPECT_EQ(out, bytes_from(1, 3));
}

TYPED_TEST(BytePipe, read_of_an_empty_pipe_times_out) {
    auto pipe = this->make(64);
    uint8_t out[4];
    EXPECT_EQ(pipe->read(out, sizeof out, 10), -17);
    EXPECT_EQ(pipe->read(out, sizeof out, 0), -17);
}

TYPED_TEST(BytePipe, waiting_reader_gets_the_bytes_of_a_later_write) {
    auto pipe = this->make(64);
    std::atomic<int> got{0};
    std::thread reader([&] {
        uint8_t out[8];
        got = pipe->read(out, sizeof out, kHangGuardMs);
    });
    ASSERT_TRUE(eventually([&] { return pipe->reader_waiting(); }));
    pipe->write_u32(5);
    reader.join();
    EXPECT_EQ(got.load(), 4);
}

TYPED_TEST(BytePipe, drained_with_reader_waiting_only_while_a_reader_sleeps_on_an_empty_ring) {
    auto pipe = this->make(64);
    EXPECT_FALSE(pipe->drained_with_reader_waiting()) << "nobody reads";
    std::atomic<int> got{0};
    std::thread reader([&] {
        uint8_t out[8];
        got = pipe->read(out, sizeof out, kHangGuardMs);
    });
    ASSERT_TRUE(eventually([&] { return pipe->drained_with_reader_waiting(); }));
    ASSERT_TRUE(pipe->write_u32(5));
    reader.join();
    EXPECT_EQ(got.load(), 4);
    ASSERT_TRUE(pipe->write_u32(6));
    EXPECT_FALSE(pipe->drained_with_reader_waiting()) << "bytes buffered, nobody reads";

    // A closed pipe is read no more, whatever it holds.
    uint8_t out[8];
    ASSERT_EQ(pipe->read(out, sizeof out, 0), 4);
    pipe->close();
    EXPECT_FALSE(pipe->drained_with_reader_waiting());
}

TYPED_TEST(BytePipe, abort_fails_every_read_even_with_bytes_buffered) {
    auto pipe = this->make(64);
    std::atomic<int> waiting_result{0};
    std::thread reader([&] {
        uint8_t out[8];
        waiting_result = pipe->read(out, sizeof out, kHangGuardMs);
    });
    ASSERT_TRUE(eventually([&] { return pipe->reader_waiting(); }));
    pipe->abort();
    reader.join();
    EXPECT_EQ(waiting_result.load(), -90);

    ASSERT_TRUE(pipe->write_u32(1));
    uint8_t out[8];
    EXPECT_EQ(pipe->read(out, sizeof out, 0), -90);
    EXPECT_EQ(pipe->wait_for_room(1, 0), -90);
}

TYPED_TEST(BytePipe, close_wakes_a_waiting_reader_and_returns_after_it) {
    auto pipe = this->make(64);
    std::atomic<int> result{0};
    std::thread reader([&] {
        uint8_t out[8];
        result = pipe->read(out, sizeof out, kHangGuardMs);
    });
    ASSERT_TRUE(eventually([&] { return pipe->reader_waiting(); }));
    pipe->close();
    EXPECT_FALSE(pipe->reader_waiting());
    reader.join();
    EXPECT_EQ(result.load(), -10);

    // Written bytes are taken but never read.
    EXPECT_TRUE(pipe->write_u32(1));
    uint8_t out[8];
    EXPECT_EQ(pipe->read(out, sizeof out, kHangGuardMs), -10);
}

TYPED_TEST(BytePipe, destroying_the_pipe_wakes_a_waiting_reader_with_closed) {
    auto pipe = this->make(64);
    auto* raw = pipe.get();
    std::atomic<int> result{0};
    std::thread reader([&] {
        uint8_t out[8];
        result = raw->read(out, sizeof out, kHangGuardMs);
    });
    ASSERT_TRUE(eventually([&] { return raw->reader_waiting(); }));
    pipe.reset();
    reader.join();
    EXPECT_EQ(result.load(), -10);
}

TYPED_TEST(BytePipe, writer_waits_for_room_until_the_reader_makes_it) {
    auto pipe = this->make(16);
    ASSERT_EQ(pipe->write(bytes_from(0, 16).data(), 16), 16u);
    EXPECT_EQ(pipe->wait_for_room(4, 0), -17);

    std::atomic<int> room{1};
    std::thread writer([&] { room = pipe->wait_for_room(4, kHangGuardMs); });
    uint8_t out[8];
    ASSERT_EQ(pipe->read(out, sizeof out, 0), 8);
    writer.join();
    EXPECT_EQ(room.load(), 0);

    // A wait for more than the pipe can ever free is cut to half its capacity.
    EXPECT_EQ(pipe->wait_for_room(1000, 0), 0);
}

TYPED_TEST(BytePipe, close_wakes_a_writer_waiting_for_room) {
    auto pipe = this->make(4);
    ASSERT_TRUE(pipe->write_u32(1));
    std::atomic<int> room{1};
    std::thread writer([&] { room = pipe->wait_for_room(1, kHangGuardMs); });
    // Usually lets the writer reach its wait; a close before it gives -10 too.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pipe->close();
    writer.join();
    EXPECT_EQ(room.load(), -10);
}

// One writer and one reader on their own threads, a small ring and uneven
// chunks: every byte arrives once and in order.
TYPED_TEST(BytePipe, stream_between_two_threads_arrives_intact) {
    auto pipe = this->make(256);
    constexpr size_t kTotal = 200000;
    std::thread writer([&] {
        std::mt19937 random(1);
        size_t sent = 0;
        while (sent < kTotal) {
            const size_t chunk = std::min<size_t>(1 + random() % 300, kTotal - sent);
            std::vector<uint8_t> bytes(chunk);
            for (size_t i = 0; i < chunk; ++i) bytes[i] = static_cast<uint8_t>((sent + i) * 7);
            size_t done = 0;
            while (done < chunk) {
                done += pipe->write(bytes.data() + done, chunk - done);
                if (done < chunk && pipe->wait_for_room(chunk - done, kHangGuardMs) != 0) return;
            }
            sent += chunk;
        }
    });
    std::mt19937 random(2);
    size_t received = 0;
    bool in_order = true;
    std::vector<uint8_t> out(512);
    while (received < kTotal) {
        const int got = pipe->read(out.data(), 1 + random() % out.size(), kHangGuardMs);
        if (got < 0) break;
        for (int i = 0; i < got; ++i) in_order = in_order && out[i] == static_cast<uint8_t>((received + i) * 7);
        received += static_cast<size_t>(got);
    }
    writer.join();
    EXPECT_EQ(received, kTotal);
    EXPECT_TRUE(in_order);
}

// Clients read one pipe from several threads while more than one writer
// appends whole words: each word arrives exactly once, and a reader that
// finds the pipe empty sleeps until a write or a close wakes it.
TYPED_TEST(BytePipe, several_writers_and_readers_pass_every_word_once) {
    auto pipe = this->make(1024);
    constexpr uint32_t kWriters = 3;
    constexpr uint32_t kWordsEach = 20000;
    std::vector<std::thread> writers;
    for (uint32_t w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (uint32_t i = 0; i < kWordsEach;) {
                const uint32_t word = w * kWordsEach + i;
                if (pipe->write_u32(word)) {
                    ++i;
                } else if (pipe->wait_for_room(4, kHangGuardMs) != 0) {
                    return;
                }
            }
        });
    }
    constexpr int kReaders = 3;
    std::vector<std::vector<uint32_t>> seen(kReaders);
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            // Reads of whole words only, so that no word is split between
            // two readers.
            uint32_t out[16];
            for (;;) {
                const int got = pipe->read(out, 4 * (1 + r), 5);
                if (got == -10) return;
                if (got == -17 && done) return;
                for (int k = 0; k + 4 <= got; k += 4) seen[r].push_back(out[k / 4]);
            }
        });
    }
    for (auto& t : writers) t.join();
    ASSERT_TRUE(eventually([&] { return pipe->available() == 0; }));
    done = true;
    for (auto& t : readers) t.join();

    std::vector<uint32_t> all;
    for (const auto& words : seen) all.insert(all.end(), words.begin(), words.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), size_t{kWriters} * kWordsEach);
    for (size_t k = 0; k < all.size(); ++k) ASSERT_EQ(all[k], k);
}

// A close while readers wait and a writer waits for room returns once all of
// them have left.
TYPED_TEST(BytePipe, close_waits_for_every_reader_and_writer_inside) {
    auto pipe = this->make(4);
    ASSERT_TRUE(pipe->write_u32(1));
    std::atomic<int> room{1};
    std::thread writer([&] { room = pipe->wait_for_room(4, kHangGuardMs); });
    // The first reader takes the word, the others wait for more.
    std::atomic<int> results[3] = {{1}, {1}, {1}};
    std::vector<std::thread> readers;
    for (auto& result : results) {
        readers.emplace_back([&] {
            uint32_t out[2];
            int got;
            do {
                got = pipe->read(out, sizeof out, kHangGuardMs);
            } while (got > 0);
            result = got;
        });
    }
    ASSERT_TRUE(eventually([&] { return pipe->available() == 0 && pipe->reader_waiting(); }));
    pipe->close();
    for (auto& t : readers) t.join();
    writer.join();
    for (auto& result : results) EXPECT_EQ(result.load(), -10);
    EXPECT_TRUE(room == 0 || room == -10);
}

namespace {

struct FillRecorder {
    std::vector<std::pair<uint64_t, uint64_t>> fill_levels;
    int overflows = 0;
    // The calls in order: 'a' almost full, 'f' full.
    std::string order;
    // Set to let the overflow callback read from the pipe it reports on.
    udps::Pipe* drain_on_overflow = nullptr;

    static void fill_level(void* priv, uint64_t buffered, uint64_t capacity) {
        auto* self = static_cast<FillRecorder*>(priv);
        self->fill_levels.emplace_back(buffered, capacity);
        self->order += 'a';
    }
    static void overflow(void* priv) {
        auto* self = static_cast<FillRecorder*>(priv);
        ++self->overflows;
        self->order += 'f';
        if (self->drain_on_overflow) {
            uint8_t out[100];
            self->drain_on_overflow->read(out, sizeof out, 0);
        }
    }
};

} // namespace

// Capacity 1024; fill bands 90 % < level < 99 % and level > 99 %, strict.
// One write from empty passes every level up to its own: a write that goes
// through the band to above it still warns, with the last level inside the
// band (1013), and then reports full.
TEST(PipeCbf, fill_level_and_overflow_callbacks_follow_the_bands) {
    struct Case {
        uint64_t level;
        uint64_t fill_level; // 0: no almost-full call
        bool overflow;
    };
    const Case cases[] = {
        {900, 0, false},     // 87.9 %
        {921, 0, false},     // 89.94 %
        {922, 922, false},   // 90.04 %
        {950, 950, false},   // 92.8 %
        {1013, 1013, false}, // 98.9 %
        {1014, 1013, true},  // 99.02 %
        {1020, 1013, true},  // 99.6 %
        {1024, 1013, true},  // full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        FillRecorder recorder;
        const zk_tdc_pipe_fill_level_cb_t fill{&FillRecorder::fill_level, &recorder};
        const zk_tdc_pipe_overflow_cb_t overflow{&FillRecorder::overflow, &recorder};
        udps::PipeCbf pipe(1000, &fill, &overflow);
        std::vector<uint8_t> bytes(c.level);
        ASSERT_EQ(pipe.write(bytes.data(), bytes.size()), c.level);
        if (c.fill_level != 0) {
            EXPECT_EQ(recorder.fill_levels, (std::vector<std::pair<uint64_t, uint64_t>>{{c.fill_level, 1024}}));
        } else {
            EXPECT_TRUE(recorder.fill_levels.empty());
        }
        EXPECT_EQ(recorder.overflows, c.overflow ? 1 : 0);
        EXPECT_EQ(recorder.order, std::string(c.fill_level != 0 ? "a" : "") + (c.overflow ? "f" : ""));
    }
}

// A write of many words stands for the single word writes it gathers: the
// levels after each of its words are the levels it passes. When one of them
// lies in the band, almost-full is called once, with the last of them there,
// before full; a word is never split, so a band between two word levels is
// never reached. With capacity 1024 the band holds the levels 922 to 1013.
TEST(PipeCbf, a_write_of_many_words_through_the_band_warns_once_before_full) {
    struct Case {
        const char* name;
        uint64_t capacity;
        uint64_t before; // bytes buffered by an earlier write
        std::function<void(udps::PipeCbf&)> write;
        uint64_t fill_level; // 0: no almost-full call
        bool overflow;
    };
    const auto words32 = [](size_t count) {
        return [count](udps::PipeCbf& pipe) { pipe.write_words(std::vector<uint32_t>(count).data(), count, 4); };
    };
    const auto words64 = [](size_t count) {
        return [count](udps::PipeCbf& pipe) { pipe.write_words(std::vector<uint64_t>(count).data(), count, 8); };
    };
    const Case cases[] = {
        {"stays below the band", 1024, 0, words32(225), 0, false},
        {"ends inside the band", 1024, 900, words32(10), 940, false},
        {"fills the pipe from empty", 1024, 0, words32(256), 1012, true},
        {"a block four times the pipe", 1024, 0, words32(4096), 1012, true},
        {"64-bit words", 1024, 0, words64(200), 1008, true},
        {"from inside the band past it", 1024, 950, words32(20), 1010, true},
        {"from above the band", 1024, 1014, words32(2), 0, true},
        // 16 bytes: only the level 15 lies in the band.
        {"no word level in a narrow band", 16, 0, words32(4), 0, true},
        {"a word that does not fit at a level in the band", 16, 15, words32(1), 15, false},
        // A statistics block behind its marker, as one write: the band of
        // 2048 bytes holds 1844 to 2027.
        {"a marked block through the band", 2048, 1000,
         [](udps::PipeCbf& pipe) { EXPECT_TRUE(pipe.write_all(std::vector<uint8_t>(1028).data(), 1028)); }, 2027,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillRecorder recorder;
        const zk_tdc_pipe_fill_level_cb_t fill{&FillRecorder::fill_level, &recorder};
        const zk_tdc_pipe_overflow_cb_t overflow{&FillRecorder::overflow, &recorder};
        udps::PipeCbf pipe(c.capacity, &fill, &overflow);
        std::vector<uint8_t> bytes(c.before);
        ASSERT_EQ(pipe.write(bytes.data(), bytes.size()), c.before);
        recorder = FillRecorder{};
        c.write(pipe);
        if (c.fill_level != 0) {
            EXPECT_EQ(recorder.fill_levels, (std::vector<std::pair<uint64_t, uint64_t>>{{c.fill_level, c.capacity}}));
        } else {
            EXPECT_TRUE(recorder.fill_levels.empty());
        }
        EXPECT_EQ(recorder.order, std::string(c.fill_level != 0 ? "a" : "") + (c.overflow ? "f" : ""));
    }
}

TEST(PipeCbf, every_write_in_a_band_calls_again_also_a_word_that_does_not_fit) {
    FillRecorder recorder;
    const zk_tdc_pipe_fill_level_cb_t fill{&FillRecorder::fill_level, &recorder};
    const zk_tdc_pipe_overflow_cb_t overflow{&FillRecorder::overflow, &recorder};
    udps::PipeCbf pipe(1024, &fill, &overflow);
    std::vector<uint8_t> bytes(1020);
    pipe.write(bytes.data(), 950);
    EXPECT_TRUE(pipe.write_u32(1)); // 954
    EXPECT_EQ(recorder.fill_levels, (std::vector<std::pair<uint64_t, uint64_t>>{{950, 1024}, {954, 1024}}));

    pipe.write(bytes.data(), 68);    // 1022
    EXPECT_FALSE(pipe.write_u32(2)); // refused, still reported
    EXPECT_FALSE(pipe.write_u64(3));
    EXPECT_EQ(pipe.write(bytes.data(), 10), 2u);
    EXPECT_EQ(recorder.overflows, 4);
}

// The caller's records may be gone after the pipe is made; a record without
// a function is never called.
TEST(PipeCbf, records_are_copied_and_empty_ones_are_skipped) {
    FillRecorder recorder;
    std::unique_ptr<udps::PipeCbf> pipe;
    {
        const zk_tdc_pipe_fill_level_cb_t fill{&FillRecorder::fill_level, &recorder};
        const zk_tdc_pipe_overflow_cb_t no_function{nullptr, &recorder};
        pipe = std::make_unique<udps::PipeCbf>(1024, &fill, &no_function);
    }
    std::vector<uint8_t> bytes(1024);
    pipe->write(bytes.data(), 950);
    pipe->write(bytes.data(), 74);
    EXPECT_EQ(recorder.fill_levels, (std::vector<std::pair<uint64_t, uint64_t>>{{950, 1024}, {1013, 1024}}));
    EXPECT_EQ(recorder.overflows, 0);
}

// The client's callback may read the pipe it reports on: it runs with the
// pipe unlocked.
TEST(PipeCbf, overflow_callback_may_read_the_pipe) {
    FillRecorder recorder;
    const zk_tdc_pipe_overflow_cb_t overflow{&FillRecorder::overflow, &recorder};
    udps::PipeCbf pipe(1024, nullptr, &overflow);
    recorder.drain_on_overflow = &pipe;
    std::vector<uint8_t> bytes(1024);
    EXPECT_EQ(pipe.write(bytes.data(), bytes.size()), 1024u);
    EXPECT_EQ(recorder.overflows, 1);
    EXPECT_EQ(pipe.available(), 924u);
}
