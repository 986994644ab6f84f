#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "udps/FakeStopper.h"
#include "core/pipes/BytesPipe.h"
#include "core/Exception.h"
#include "udps/BufferElementBuilder.h"
#include "udps/BufferPipeList.h"
#include "udps/BufferPusher.h"
#include "udps/Pipe.h"
#include "udps/StreamDataPipe.h"
#include "udps/StreamFormatParams.h"

using udps::BufferPipeList;
using udps::DldEventRecord;
using udps::StreamFormatParams;
using udps::TdcEventRecord;

namespace {

zk_tdc_format tdc_format(uint8_t total_bits, uint8_t flow_flags = 0) {
    zk_tdc_format f{};
    f.total_bits = total_bits;
    f.time_data_offset = 0;
    f.time_data_length = 24;
    f.channel_offset = 24;
    f.channel_length = 6;
    f.flow_flags = flow_flags;
    return f;
}

zk_tdc_format dld_format(uint8_t total_bits, uint8_t flow_flags = 0) {
    zk_tdc_format f{};
    f.total_bits = total_bits;
    f.dif1_offset = 0;
    f.dif1_length = 9;
    f.dif2_offset = 9;
    f.dif2_length = 9;
    f.sum_offset = 18;
    f.sum_length = 14;
    f.flow_flags = flow_flags;
    return f;
}

TdcEventRecord tdc(uint32_t channel, uint64_t time) {
    TdcEventRecord event{};
    event.channel = channel;
    event.time_data = time;
    return event;
}

DldEventRecord dld(uint32_t x, uint32_t y, int64_t sum) {
    DldEventRecord event{};
    event.dif1 = x;
    event.dif2 = y;
    event.sum = sum;
    return event;
}

template <class Word>
std::vector<Word> drain(udps::Pipe& pipe) {
    std::vector<uint8_t> bytes(pipe.available());
    if (!bytes.empty()) {
        EXPECT_EQ(pipe.read(bytes.data(), bytes.size(), 0), static_cast<int>(bytes.size()));
    }
    std::vector<Word> words(bytes.size() / sizeof(Word));
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * sizeof(Word));
    return words;
}

// A raw event pipe (byte pipe plus the event-stream pipe feeding it) on a list.
template <class Word>
struct RawStream {
    BufferPipeList list;
    // Events count inside a measurement only.
    const bool measuring = (list.start_of_measurement(), true);
    std::shared_ptr<udps::Pipe> bytes = std::make_shared<udps::Pipe>(1 << 16);
    int32_t id;

    explicit RawStream(const zk_tdc_format& format, bool flim = false)
        : id(udps::open_tdc_events_pipe(list, udps::make_stream_format_params<Word>(format, flim), bytes)) {}

    std::vector<Word> words() { return drain<Word>(*bytes); }
};

constexpr uint32_t k32(int64_t marker) { return static_cast<uint32_t>(marker); }

} // namespace

TEST(EventWords, tdc_and_dld_events_are_packed_by_the_format) {
    RawStream<uint32_t> tdc_stream(tdc_format(32));
    tdc_stream.list.put_tdc_event(tdc(5, 0x12345));
    tdc_stream.list.put_dld_event(dld(1, 2, 3)); // a TDC stream drops DLD events
    tdc_stream.list.end_of_measurement();
    EXPECT_EQ(tdc_stream.words(), std::vector<uint32_t>{0x05012345});

    RawStream<uint32_t> dld_stream(dld_format(32));
    dld_stream.list.put_dld_event(dld(100, 200, 5000));
    dld_stream.list.put_tdc_event(tdc(1, 1));
    dld_stream.list.end_of_measurement();
    EXPECT_EQ(dld_stream.words(), std::vector<uint32_t>{0x4E219064});
}

TEST(EventWords, optional_fields_and_descriptions) {
    zk_tdc_format tdc_f = tdc_format(64);
    tdc_f.start_counter_offset = 30;
    tdc_f.start_counter_length = 2;
    tdc_f.sign_counter_offset = 32;
    tdc_f.sign_counter_length = 4;
    tdc_f.time_tag_offset = 40;
    tdc_f.time_tag_length = 8;
    const auto tdc_params = udps::make_stream_format_params<uint64_t>(tdc_f, false);
    EXPECT_EQ(udps::make_element_builder(tdc_params)->describe(), "time tag | sign counter | start counter | tdc");

    RawStream<uint64_t> stream(tdc_f);
    TdcEventRecord event = tdc(1, 0xFFFFFFFFF); // wider than its field: only the low bits count
    event.start_counter = 3;
    event.master_rst_counter = 0x1F;
    event.time_tag = 0xAB;
    stream.list.put_tdc_event(event);
    stream.list.end_of_measurement();
    const uint64_t expected = 0xFFFFFF | (uint64_t{1} << 24) | (uint64_t{3} << 30) | (uint64_t{0xF} << 32) |
                              (uint64_t{0xAB} << 40);
    EXPECT_EQ(stream.words(), std::vector<uint64_t>{expected});

    // A DLD word never carries a time tag, but its format names one.
    zk_tdc_format dld_f = dld_format(32);
    dld_f.time_tag_length = 8;
    dld_f.sign_counter_length = 2;
    dld_f.sign_counter_offset = 30;
    dld_f.start_counter_length = 2;
    dld_f.start_counter_offset = 28;
    const auto dld_params = udps::make_stream_format_params<uint32_t>(dld_f, false);
    EXPECT_EQ(udps::make_element_builder(dld_params)->describe(), "rst counter | time tag | start counter | dld");
}

TEST(EventWords, a_format_without_time_data_is_a_dld_format) {
    zk_tdc_format f = tdc_format(32);
    f.time_data_length = 0;
    EXPECT_EQ(udps::make_stream_format_params<uint32_t>(f, false).kind, udps::ElementKind::Dld);
    EXPECT_EQ(udps::make_stream_format_params<uint32_t>(tdc_format(32), false).kind, udps::ElementKind::Tdc);
}

TEST(EventStream, flow_flags_choose_the_marks) {
    struct Case {
        uint8_t flow_flags;
        std::vector<uint32_t> words;
    };
    const uint32_t event = 0x01000007;
    const std::vector<Case> cases = {
        {0, {event}},          {1, {event}},
        {2, {event}},          {3, {k32(-4), event, k32(-5)}}, // the statistics block follows its marker
        {4, {event, k32(-6)}}, {7, {k32(-4), event, k32(-6), k32(-5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.flow_flags));
        RawStream<uint32_t> stream(tdc_format(32, c.flow_flags));
        statistics_t statistics{};
        statistics.words[0] = 0xAAAA5555;
        stream.list.start_of_measurement();
        stream.list.put_tdc_event(tdc(1, 7));
        stream.list.tick(true);
        stream.list.put_statistics(&statistics);
        stream.list.end_of_measurement();
        std::vector<uint32_t> words = stream.words();
        if (c.flow_flags & 2 && c.flow_flags & 1) {
            ASSERT_EQ(words.size(), c.words.size() + 256);
            EXPECT_EQ(words[c.words.size()], 0xAAAA5555u);
            words.resize(c.words.size());
        }
        EXPECT_EQ(words, c.words);
    }
}

TEST(EventStream, sixty_four_bit_marks_fill_whole_words) {
    RawStream<uint64_t> stream(dld_format(64, 3));
    statistics_t statistics{};
    stream.list.start_of_measurement();
    stream.list.put_statistics(&statistics);
    const auto words = stream.words();
    ASSERT_EQ(words.size(), 2u + 128u);
    EXPECT_EQ(words[0], 0xFFFFFFFFFFFFFFFCull);
    EXPECT_EQ(words[1], 0xFFFFFFFFFFFFFFFBull);
}

TEST(EventStream, flim_marks_appear_except_for_flim_devices) {
    RawStream<uint32_t> other(tdc_format(32));
    other.list.flim_line_end();
    other.list.flim_pixel_group();
    EXPECT_EQ(other.words(), (std::vector<uint32_t>{k32(-3), k32(-8)}));

    RawStream<uint32_t> flim(tdc_format(32), true);
    flim.list.flim_line_end();
    flim.list.flim_pixel_group();
    EXPECT_TRUE(flim.words().empty());
}

TEST(EventStream, reserve_is_a_marker_and_a_statistics_block) {
    EXPECT_EQ(udps::make_buffer_pusher(udps::make_stream_format_params<uint32_t>(tdc_format(32, 3), false))
                  ->reserved_bytes(),
              1028u);
    EXPECT_EQ(udps::make_buffer_pusher(udps::make_stream_format_params<uint64_t>(tdc_format(64, 3), false))
                  ->reserved_bytes(),
              1032u);
    EXPECT_EQ(udps::make_buffer_pusher(udps::make_stream_format_params<uint32_t>(tdc_format(32, 4), false))
                  ->reserved_bytes(),
              0u);
}

TEST(EventStream, a_full_byte_pipe_drops_words_and_stops_nothing) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
    auto bytes = std::make_shared<udps::Pipe>(8);
    udps::open_tdc_events_pipe(list, udps::make_stream_format_params<uint32_t>(tdc_format(32), false), bytes);
    for (uint32_t i = 0; i < 5; ++i) list.put_tdc_event(tdc(0, i));
    list.end_of_measurement();
    EXPECT_EQ(drain<uint32_t>(*bytes), (std::vector<uint32_t>{0, 1}));
}

TEST(EventStream, stream_pipes_cannot_be_read_through_the_list) {
    RawStream<uint32_t> stream(tdc_format(32));
    void* buffer = nullptr;
    try {
        stream.list.read_pipe(stream.id, &buffer, 0);
        ADD_FAILURE() << "read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), -10);
        EXPECT_STREQ(e.what(), "StreamDataPipe[756]: This should not be called");
    }
}

// The old interface's buffer.
class OldBuffer : public ::testing::Test {
protected:
    std::shared_ptr<udps::iAllocateBufferDeprecated> open(const zk_tdc_format& format, size_t size) {
        if (format.total_bits == 64)
            return udps::open_stream_pipe_deprecated(list, udps::make_stream_format_params<uint64_t>(format, false),
                                                     stopper, size);
        return udps::open_stream_pipe_deprecated(list, udps::make_stream_format_params<uint32_t>(format, false),
                                                 stopper, size);
    }

    static int code_of_open(OldBuffer& self, const zk_tdc_format& format, size_t size) {
        try {
            self.open(format, size);
        } catch (const Exception& e) {
            return e.code();
        }
        return 0;
    }

    uint32_t word_at(udps::iAllocateBufferDeprecated& buffer, size_t index) {
        uint32_t word;
        std::memcpy(&word, static_cast<uint8_t*>(buffer.buffer_address()) + index * 4, 4);
        return word;
    }

    BufferPipeList list;
    // Events count inside a measurement only.
    const bool measuring = (list.start_of_measurement(), true);
    FakeStopper stopper;
};

TEST_F(OldBuffer, must_exceed_the_statistics_reserve) {
    EXPECT_EQ(code_of_open(*this, tdc_format(32, 3), 1028), -8);
    EXPECT_EQ(code_of_open(*this, tdc_format(64, 3), 1032), -8);
    EXPECT_EQ(code_of_open(*this, tdc_format(32, 0), 0), -8);
    EXPECT_EQ(list.active_pipe_count(), 0u);

    // Just above the reserve: the separator takes the free bytes, so the
    // first event already asks for the stop.
    auto buffer = open(tdc_format(32, 3), 1032);
    list.start_of_measurement();
    list.put_tdc_event(tdc(1, 1));
    list.end_of_measurement();
    EXPECT_EQ(stopper.stops, std::vector<int>{1});
    EXPECT_EQ(buffer->events_count(), 1u);
}

TEST_F(OldBuffer, a_full_buffer_stops_once_and_keeps_room_for_statistics) {
    auto buffer = open(tdc_format(32, 3), 4096);
    EXPECT_EQ(buffer->pipe_id(), 0);
    statistics_t statistics{};
    statistics.words[1] = 77;
    list.start_of_measurement();
    for (uint32_t i = 0; i < 800; ++i) list.put_tdc_event(tdc(0, i));
    list.put_statistics(&statistics);
    list.end_of_measurement();

    EXPECT_EQ(stopper.stops, std::vector<int>{1});
    EXPECT_EQ(buffer->events_count(), 1024u);
    EXPECT_EQ(word_at(*buffer, 0), k32(-4));
    EXPECT_EQ(word_at(*buffer, 766), 765u); // the last event that fitted
    EXPECT_EQ(word_at(*buffer, 767), k32(-5));
    EXPECT_EQ(word_at(*buffer, 769), 77u);
    statistics_t copy{};
    EXPECT_EQ(buffer->get_statistics(&copy), 0);
    EXPECT_EQ(copy.words[1], 77u);
    EXPECT_EQ(buffer->get_statistics(nullptr), 0);

    // The next start begins again at the front and may stop once more; the
    // statistics stay until new ones come.
    list.start_of_measurement();
    EXPECT_EQ(buffer->events_count(), 1u);
    for (uint32_t i = 0; i < 800; ++i) list.put_tdc_event(tdc(0, i));
    list.end_of_measurement();
    EXPECT_EQ(stopper.stops, (std::vector<int>{1, 1}));
    EXPECT_EQ(buffer->get_statistics(&copy), 0);
    EXPECT_EQ(copy.words[1], 77u);
}

TEST_F(OldBuffer, without_reserve_every_byte_holds_events) {
    auto buffer = open(tdc_format(32, 0), 8);
    list.start_of_measurement();
    for (uint32_t i = 0; i < 3; ++i) list.put_tdc_event(tdc(0, i + 1));
    list.tick(true); // no room for a tick either, but the stop was asked already
    list.end_of_measurement();
    EXPECT_EQ(buffer->events_count(), 2u);
    EXPECT_EQ(word_at(*buffer, 1), 2u);
    EXPECT_EQ(stopper.stops, std::vector<int>{1});
}

TEST_F(OldBuffer, a_refused_stop_is_asked_again_and_never_breaks_the_processing) {
    auto buffer = open(tdc_format(32, 0), 4);
    stopper.refuse = true;
    list.start_of_measurement();
    // The tick delivers the events within the measurement.
    EXPECT_NO_THROW({
        for (uint32_t i = 0; i < 3; ++i) list.put_tdc_event(tdc(0, i));
        list.tick(false);
    });
    EXPECT_TRUE(stopper.stops.empty());
    stopper.refuse = false;
    list.put_tdc_event(tdc(0, 9));
    list.end_of_measurement();
    EXPECT_EQ(stopper.stops, std::vector<int>{1});
    EXPECT_EQ(buffer->events_count(), 1u);
}

TEST_F(OldBuffer, sixty_four_bit_words_and_the_id_given_back) {
    auto buffer = open(dld_format(64, 4), 16);
    list.start_of_measurement();
    list.put_dld_event(dld(1, 0, 0));
    list.tick(true);
    list.end_of_measurement();
    EXPECT_EQ(buffer->events_count(), 2u);
    uint64_t tick;
    std::memcpy(&tick, static_cast<uint8_t*>(buffer->buffer_address()) + 8, 8);
    EXPECT_EQ(tick, 0xFFFFFFFFFFFFFFFAull);

    const int32_t id = buffer->pipe_id();
    list.close_pipe(id);
    buffer.reset();
    EXPECT_EQ(open(dld_format(64, 4), 16)->pipe_id(), id);
}

namespace {

// Counts the writes that reach a byte pipe: each one takes the pipe's lock.
class CountingBytes final : public IBytesConsumer {
public:
    explicit CountingBytes(uint64_t size) : pipe(size) {}

    size_t write(const void* source, size_t length) override {
        ++writes;
        return pipe.write(source, length);
    }
    bool write_u32(uint32_t value) override {
        ++writes;
        return pipe.write_u32(value);
    }
    bool write_u64(uint64_t value) override {
        ++writes;
        return pipe.write_u64(value);
    }
    size_t write_words(const void* source, size_t count, size_t word_size) override {
        ++writes;
        return pipe.write_words(source, count, word_size);
    }
    bool write_all(const void* source, size_t length) override {
        ++writes;
        return pipe.write_all(source, length);
    }
    void abort() override { pipe.abort(); }

    udps::Pipe pipe;
    int writes = 0;
};

} // namespace

// Whole batches gather until the stage is full or a mark follows; the
// partial batch the list hands over at the mark and the mark go out at once.
TEST(EventStream, events_reach_the_byte_pipe_in_writes_of_many_batches) {
    struct Case {
        uint32_t events;
        int writes;
    };
    // 300: all events at the tick, then the tick. 5000: the first 4096 once
    // the stage is full, the other 904 at the tick, then the tick.
    for (const Case& c : {Case{300, 2}, Case{5000, 3}}) {
        SCOPED_TRACE(c.events);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        auto bytes = std::make_shared<CountingBytes>(1 << 16);
        udps::open_tdc_events_pipe(list, udps::make_stream_format_params<uint32_t>(tdc_format(32, 4), false), bytes);
        for (uint32_t i = 0; i < c.events; ++i) list.put_tdc_event(tdc(0, i));
        list.tick(true);
        EXPECT_EQ(bytes->writes, c.writes);
        const auto words = drain<uint32_t>(bytes->pipe);
        ASSERT_EQ(words.size(), c.events + 1u);
        for (uint32_t i = 0; i < c.events; ++i) ASSERT_EQ(words[i], i);
        EXPECT_EQ(words[c.events], k32(-6));
    }
}

TEST(EventStream, a_statistics_block_goes_into_the_byte_pipe_with_its_marker_or_not_at_all) {
    for (const uint32_t events : {0u, 1u}) {
        SCOPED_TRACE(events);
        BufferPipeList list;
        list.start_of_measurement(); // events count inside a measurement only
        // Room for the separator, one event and the marker with its block,
        // but not for a second event besides them.
        auto bytes = std::make_shared<udps::Pipe>(2048);
        udps::open_tdc_events_pipe(list, udps::make_stream_format_params<uint32_t>(tdc_format(32, 3), false), bytes);
        for (uint32_t i = 0; i < 254; ++i) bytes->write_u32(0x77); // 1016 bytes already waiting
        statistics_t statistics{};
        statistics.words[255] = 0x5555;
        list.start_of_measurement();
        for (uint32_t i = 0; i < events; ++i) list.put_tdc_event(tdc(0, 1));
        list.put_statistics(&statistics);
        std::vector<uint32_t> words = drain<uint32_t>(*bytes);
        words.erase(words.begin(), words.begin() + 254);
        if (events == 0) {
            ASSERT_EQ(words.size(), 2u + 256u);
            EXPECT_EQ(words[1], k32(-5));
            EXPECT_EQ(words.back(), 0x5555u);
        } else {
            // The event leaves 1024 bytes free: the marker alone would fit.
            EXPECT_EQ(words, (std::vector<uint32_t>{k32(-4), 1}));
        }
    }
}

namespace {

// Packs `count` words of running numbers from `next` on, as much as the
// stage has room for at a time, and checks that the stage places the
// fields as the pipe's format says.
template <class Word>
class CountingPacker final : public udps::iTdcWordPacker<Word> {
public:
    CountingPacker(Word next, uint32_t count) : next_(next), left_(count) {}

    void pack(udps::iTdcWordStage<Word>& stage) override {
        EXPECT_EQ(stage.placers().channel.shift, 24u);
        EXPECT_EQ(stage.placers().channel.mask, 0x3Fu);
        EXPECT_EQ(stage.placers().time.mask, 0xFFFFFFu);
        while (left_ != 0) {
            ASSERT_GT(stage.room(), 0u);
            const size_t n = std::min<size_t>(left_, stage.room());
            for (size_t k = 0; k < n; ++k) stage.words()[k] = next_++;
            left_ -= static_cast<uint32_t>(n);
            stage.staged(n);
        }
    }

private:
    Word next_;
    uint32_t left_;
};

// The list opens the stage only of a stream of TDC words of the packer's
// width that no other pipe taking events stands beside; the events handed
// over before go out first, the packed words after them in order, and a
// mark behind them all.
template <class Word, class Other>
void lone_tdc_stream_takes_packed_words() {
    constexpr uint8_t kBits = 8 * sizeof(Word);
    constexpr uint8_t kOtherBits = 8 * sizeof(Other);
    {
        BufferPipeList empty;
        empty.start_of_measurement(); // events count inside a measurement only
        CountingPacker<Word> packer(0, 1);
        EXPECT_FALSE(empty.pack_tdc_words(packer));
    }
    {
        RawStream<Other> other_width(tdc_format(kOtherBits));
        CountingPacker<Word> packer(0, 1);
        EXPECT_FALSE(other_width.list.pack_tdc_words(packer));
    }
    {
        RawStream<Word> delay_line(dld_format(kBits));
        CountingPacker<Word> packer(0, 1);
        EXPECT_FALSE(delay_line.list.pack_tdc_words(packer));
    }
    RawStream<Word> stream(tdc_format(kBits, ZK_FLOW_MILLISECONDS));
    // A pipe that takes no events may stand beside it.
    zk_pipe_statistics_params_t statistics{};
    ASSERT_GE(stream.list.open_pipe(ZK_PIPE_STATISTICS, &statistics), 0);
    stream.list.put_tdc_event(tdc(0, 1));
    stream.list.put_tdc_event(tdc(0, 2));
    // More than one stage's room, less than the byte pipe's 64 KiB.
    constexpr uint32_t kPacked = sizeof(Word) == 4 ? 9000 : 6000;
    CountingPacker<Word> packer(3, kPacked);
    ASSERT_TRUE(stream.list.pack_tdc_words(packer));
    stream.list.tick(true);
    const auto words = stream.words();
    ASSERT_EQ(words.size(), kPacked + 3);
    for (uint32_t k = 0; k < kPacked + 2; ++k) ASSERT_EQ(words[k], k + 1);
    EXPECT_EQ(words[kPacked + 2], static_cast<Word>(-6));

    // A second pipe that takes events: records again.
    auto other = std::make_shared<udps::Pipe>(1 << 16);
    udps::open_tdc_events_pipe(stream.list, udps::make_stream_format_params<Word>(tdc_format(kBits), false), other);
    CountingPacker<Word> refused(0, 1);
    EXPECT_FALSE(stream.list.pack_tdc_words(refused));
}

} // namespace

TEST(EventStream, a_lone_tdc_stream_takes_words_packed_by_the_loop) {
    {
        SCOPED_TRACE("32-bit words");
        lone_tdc_stream_takes_packed_words<uint32_t, uint64_t>();
    }
    {
        SCOPED_TRACE("64-bit words");
        lone_tdc_stream_takes_packed_words<uint64_t, uint32_t>();
    }
}

namespace {

void count_dld_events(void* priv, const zk_dld_event*, uint64_t count) { *static_cast<uint64_t*>(priv) += count; }

// An x-y image and a delay-line stream on one list, as the program opens
// them; with `client_callbacks` also a user-callbacks pipe, whose client
// code makes the list hand each event to every pipe before the next.
struct ImageBesideStream {
    static constexpr uint32_t kSide = 64;
    static constexpr uint32_t kOffsetX = 10;
    static constexpr uint32_t kOffsetY = 20;

    BufferPipeList list;
    // Events count inside a measurement only.
    const bool measuring = (list.start_of_measurement(), true);
    std::shared_ptr<udps::Pipe> bytes = std::make_shared<udps::Pipe>(1 << 20);
    int32_t image = -1;
    zk_pipe_user_callbacks_params_t callbacks{};
    uint64_t client_events = 0;

    explicit ImageBesideStream(bool client_callbacks) {
        zk_pipe_dld_image_xy_params_t record{};
        record.depth = ZK_DEPTH_U32;
        record.channel = -1;
        record.binning = {1, 1, 1};
        record.roi_offset = {kOffsetX, kOffsetY, 0};
        record.roi_size = {kSide, kSide, std::numeric_limits<uint64_t>::max()};
        image = list.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &record);
        udps::open_tdc_events_pipe(
            list, udps::make_stream_format_params<uint32_t>(dld_format(32, ZK_FLOW_MILLISECONDS), false), bytes);
        if (client_callbacks) {
            callbacks.priv = &client_events;
            callbacks.dld_event = count_dld_events;
            const zk_pipe_user_callbacks_params_t* record_address = &callbacks;
            EXPECT_GE(list.open_pipe(ZK_PIPE_USER_CALLBACKS, &record_address), 0);
        }
    }

    std::vector<uint32_t> cells() {
        void* buffer = nullptr;
        EXPECT_EQ(list.read_pipe(image, &buffer, 0), 0);
        if (!buffer) return {};
        const auto* c = static_cast<const uint32_t*>(buffer);
        return std::vector<uint32_t>(c, c + kSide * kSide);
    }
};

} // namespace

// The image and the stream each take a whole batch in one call while no
// pipe calls client code, and event by event while one does: both must see
// the same events, so the stream's words and the image's cells are the
// same either way, runs around the batch and stage sizes, other kinds and
// ticks between them included.
TEST(EventStream, an_image_beside_the_stream_gets_the_same_events_whole_batches_or_one_by_one) {
    struct Run {
        char kind; // 'd' delay-line events, 't' TDC events, 'k' a tick
        uint32_t count;
    };
    const std::vector<Run> runs = {{'d', 1},   {'d', 127}, {'t', 3},    {'d', 128}, {'d', 200}, {'k', 0},
                                   {'d', 129}, {'t', 130}, {'d', 4100}, {'k', 0},   {'d', 60}};
    std::vector<DldEventRecord> events;
    for (uint32_t i = 0; i < 5000; ++i) events.push_back(dld(i % 90, (i * 7) % 100, int64_t{i} * 13));
    std::vector<TdcEventRecord> hits(200, tdc(3, 77));

    ImageBesideStream whole(false);
    ImageBesideStream single(true);
    std::vector<uint32_t> expected_words;
    std::vector<uint32_t> expected_cells(ImageBesideStream::kSide * ImageBesideStream::kSide);
    for (ImageBesideStream* pair : {&whole, &single}) pair->list.start_of_measurement();
    size_t next = 0;
    for (const Run& run : runs) {
        for (ImageBesideStream* pair : {&whole, &single}) {
            if (run.kind == 'd') pair->list.put_dld_events(events.data() + next, run.count);
            if (run.kind == 't') pair->list.put_tdc_events(hits.data(), run.count);
            if (run.kind == 'k') pair->list.tick(true);
        }
        if (run.kind == 'k') expected_words.push_back(k32(-6));
        if (run.kind != 'd') continue;
        for (uint32_t k = 0; k < run.count; ++k) {
            const DldEventRecord& e = events[next + k];
            // dif1 in bits 0..8, dif2 in 9..17, the sum in 18..31.
            expected_words.push_back(e.dif1 | (e.dif2 << 9) | (static_cast<uint32_t>(e.sum & 0x3FFF) << 18));
            const uint32_t x = e.dif1 - ImageBesideStream::kOffsetX;
            const uint32_t y = e.dif2 - ImageBesideStream::kOffsetY;
            if (e.dif1 >= ImageBesideStream::kOffsetX && e.dif2 >= ImageBesideStream::kOffsetY &&
                x < ImageBesideStream::kSide && y < ImageBesideStream::kSide)
                ++expected_cells[y * ImageBesideStream::kSide + x];
        }
        next += run.count;
    }
    for (ImageBesideStream* pair : {&whole, &single}) pair->list.end_of_measurement();

    EXPECT_EQ(single.client_events, next);
    for (ImageBesideStream* pair : {&whole, &single}) {
        SCOPED_TRACE(pair == &whole ? "whole batches" : "one by one");
        EXPECT_EQ(drain<uint32_t>(*pair->bytes), expected_words);
        EXPECT_EQ(pair->cells(), expected_cells);
    }
}
