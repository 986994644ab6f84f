#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dp/chain/DataElementAcceptor.h"
#include "udps/BufferPipeList.h"
#include "udps/iDataPipe.h"
#include "vocabulary/contracts/EOMAcceptor.h"
#include "zkTDC1.h"

using dp::DldDataElement;
using dp::TdcDataElement;

namespace {

using Log = std::vector<std::string>;

// A pipe in the device's real pipe list that keeps whole records and copies
// of the statistics blocks, and notes every call in a log it shares with
// the end-of-measure listener.
class KeepingPipe final : public udps::iDataPipe {
public:
    KeepingPipe(std::shared_ptr<udps::PipeIdPool> pool, Log& log)
        : pool_(std::move(pool)), id_(pool_->take_pipe_id()), log_(log) {}
    ~KeepingPipe() override { pool_->release_pipe_id(id_); }

    void push_buffer() override { log_.push_back("push"); }
    void new_buffer() override { log_.push_back("new"); }
    void tick(bool hand_over) override { log_.push_back(hand_over ? "tick" : "tick without hand-over"); }
    void put_dld_event(const udps::DldEventRecord& event) override {
        log_.push_back("dld");
        dld.push_back(event);
    }
    void put_tdc_event(const udps::TdcEventRecord& event) override {
        log_.push_back("tdc");
        tdc.push_back(event);
    }
    void put_weighted_event(uint32_t x, uint32_t y, uint32_t t, uint32_t weight) override {
        log_.push_back("weighted " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(t) + " " +
                       std::to_string(weight));
    }
    void put_statistics(const statistics_t* block) override {
        log_.push_back("statistics");
        statistics.push_back(*block);
    }
    void set_pixel(uint32_t x, uint32_t y, uint32_t value) override {
        log_.push_back("set_pixel " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(value));
    }
    void scale_pixel(uint32_t x, uint32_t y, double factor) override {
        log_.push_back("scale_pixel " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(factor));
    }
    void flim_line_end() override { log_.push_back("flim_line_end"); }
    void flim_pixel_group() override { log_.push_back("flim_pixel_group"); }

    int32_t id() const override { return id_; }
    int32_t read(void**, int32_t) override { return -9000; }

    std::vector<udps::DldEventRecord> dld;
    std::vector<udps::TdcEventRecord> tdc;
    std::vector<statistics_t> statistics;

private:
    std::shared_ptr<udps::PipeIdPool> pool_;
    const int32_t id_;
    Log& log_;
};

class LoggingEom final : public vocabulary::EOMAcceptor {
public:
    explicit LoggingEom(Log& log) : log_(log) {}
    bool end_of_measure() override {
        log_.push_back("eom");
        return false;
    }

private:
    Log& log_;
};

// The sink in front of a real pipe list with a real statistics pipe and a
// keeping pipe, and the control thread's listener.
struct SinkBench {
    Log log;
    udps::BufferPipeList list;
    LoggingEom eom{log};
    dp::DataElementAcceptor sink{list, eom};
    std::shared_ptr<KeepingPipe> pipe;
    int32_t statistics_pipe = -1;

    SinkBench() {
        pipe = std::make_shared<KeepingPipe>(list.pipe_id_pool(), log);
        list.insert_pipe(pipe);
        zk_pipe_statistics_params_t internal_pool{nullptr, nullptr};
        statistics_pipe = list.open_pipe(ZK_PIPE_STATISTICS, &internal_pool);
    }

    void end(uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
        sink.end_of_measure(dp::EndOfMeasureValues{{a, b, c, d}});
    }

    // The block the statistics pipe handed over for the next finished
    // measurement.
    statistics_t read_statistics() {
        void* buffer = nullptr;
        const int32_t queued = list.read_pipe(statistics_pipe, &buffer, 0);
        EXPECT_GE(queued, 0);
        if (queued < 0 || !buffer) return statistics_t{};
        return *static_cast<const statistics_t*>(buffer);
    }
};

DldDataElement dld(uint32_t x) {
    DldDataElement element{};
    element.dif1 = x;
    return element;
}

TdcDataElement tdc(uint32_t channel) {
    TdcDataElement element{};
    element.channel = channel;
    return element;
}

// Only the words listed hold a value; every other word is 0.
void expect_block(const statistics_t& block, const std::vector<std::pair<size_t, uint32_t>>& words) {
    statistics_t expected{};
    for (const auto& word : words) expected.words[word.first] = word.second;
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(block.words[i], expected.words[i]) << "word " << i;
}

} // namespace

TEST(ChainSink, end_values_and_event_count_reach_the_statistics_pipe) {
    SinkBench bench;
    bench.sink.start_measure();
    for (uint32_t x = 0; x < 3; ++x) bench.sink.accept_dld(dld(x));
    const TdcDataElement four[4] = {tdc(1), tdc(2), tdc(3), tdc(4)};
    bench.sink.accept_tdc4(four);
    bench.end(1, 2, 3, 4);

    expect_block(bench.read_statistics(), {{64, 1}, {65, 2}, {66, 3}, {67, 4}, {136, 7}});
    ASSERT_EQ(bench.pipe->tdc.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bench.pipe->tdc[i].channel, i + 1);
}

TEST(ChainSink, end_hands_over_statistics_then_buffers_then_tells_the_control_thread) {
    SinkBench bench;
    bench.sink.start_measure();
    bench.sink.accept_dld(dld(1));
    bench.end();
    EXPECT_EQ(bench.log, (Log{"new", "dld", "statistics", "push", "eom"}));
    // The statistics pipe queued its buffer in the same hand-over.
    bench.read_statistics();
}

TEST(ChainSink, statistics_values_land_in_their_word_or_are_dropped) {
    constexpr uint32_t kValue = 0xA5A5A5A5u;
    constexpr size_t kDropped = 256;
    struct Case {
        uint64_t index;
        size_t word;
    };
    const Case cases[] = {
        {0, 0},
        {7, 7},
        {15, 15},
        {16, 132},
        {17, 128},
        {18, kDropped},
        {19, kDropped},
        {20, 140},
        {28, 148},
        {29, kDropped},
        {63, kDropped},
        {64, kDropped},
        {255, kDropped},
        {256, kDropped},
        {0x100000010ull, kDropped},
        {0x8000000000000000ull, kDropped},
        {std::numeric_limits<uint64_t>::max(), kDropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        SinkBench bench;
        bench.sink.start_measure();
        bench.sink.put_stat_value(dp::StatValue{c.index, kValue});
        bench.end();
        if (c.word == kDropped) {
            expect_block(bench.read_statistics(), {});
        } else {
            expect_block(bench.read_statistics(), {{c.word, kValue}});
        }
    }
}

TEST(ChainSink, a_later_statistics_value_replaces_the_earlier_one) {
    SinkBench bench;
    bench.sink.start_measure();
    bench.sink.put_stat_value(dp::StatValue{16, 1});
    bench.sink.put_stat_value(dp::StatValue{16, 2});
    bench.end();
    expect_block(bench.read_statistics(), {{132, 2}});
}

TEST(ChainSink, start_of_a_measurement_clears_the_block_and_the_event_count) {
    SinkBench bench;
    bench.sink.start_measure();
    bench.sink.put_stat_value(dp::StatValue{3, 33});
    bench.sink.accept_tdc(tdc(0));
    bench.end(9, 9, 9, 9);
    expect_block(bench.read_statistics(), {{3, 33}, {64, 9}, {65, 9}, {66, 9}, {67, 9}, {136, 1}});

    bench.sink.start_measure();
    bench.sink.accept_dld(dld(0));
    bench.sink.accept_dld(dld(0));
    bench.end();
    expect_block(bench.read_statistics(), {{136, 2}});
}

TEST(ChainSink, weighted_events_reach_the_pipes_but_are_not_counted) {
    SinkBench bench;
    bench.sink.start_measure();
    // The pipes see only the low 32 bits of the time.
    bench.sink.accept_weighted(dp::WeightedDataElement{0x100000007ull, 11, 12, 13});
    bench.end();
    EXPECT_EQ(bench.log, (Log{"new", "weighted 11 12 7 13", "statistics", "push", "eom"}));
    expect_block(bench.read_statistics(), {});
}

TEST(ChainSink, dld_records_carry_the_element_and_the_sink_state) {
    struct Case {
        uint64_t sum;
        int64_t record_sum;
    };
    // The sum is the low 32 bits of the element's, taken as signed.
    const Case cases[] = {
        {0x00000000FFFFFFFEull, -2},         {0x0000000000000005ull, 5},
        {0x000000007FFFFFFFull, 0x7FFFFFFF}, {0x0000000080000000ull, -0x80000000ll},
        {0x1234567800000009ull, 9},          {0xFFFFFFFFFFFFFFFFull, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sum " + std::to_string(c.sum));
        SinkBench bench;
        bench.sink.set_subdevice(3);
        bench.sink.start_measure();
        bench.sink.master_reset();
        bench.sink.accept_dld(DldDataElement{0x123456789ull, 7, c.sum, 100, 200, 0xFFFFFFF1u});
        bench.end();
        ASSERT_EQ(bench.pipe->dld.size(), 1u);
        const udps::DldEventRecord& r = bench.pipe->dld[0];
        EXPECT_EQ(r.subdevice, 3u);
        EXPECT_EQ(r.channel, 7u);
        EXPECT_EQ(r.start_counter, 0x123456789ull);
        EXPECT_EQ(r.time_tag, 0xFFFFFFF1ull);
        EXPECT_EQ(r.dif1, 100u);
        EXPECT_EQ(r.dif2, 200u);
        EXPECT_EQ(r.sum, c.record_sum);
        EXPECT_EQ(r.master_rst_counter, 1u);
        // This path never has ADC values or signal bits.
        EXPECT_EQ(r.adc, 0u);
        EXPECT_EQ(r.signal_bit, 0u);
    }
}

TEST(ChainSink, tdc_records_carry_the_element_and_the_sink_state) {
    SinkBench bench;
    bench.sink.set_subdevice(2);
    bench.sink.start_measure();
    bench.sink.master_reset();
    bench.sink.accept_tdc(TdcDataElement{0xABCDEF012345ull, 31, 0xFEDCBA9876543210ull, 0xFFFFFFFFu});
    bench.end();
    ASSERT_EQ(bench.pipe->tdc.size(), 1u);
    const udps::TdcEventRecord& r = bench.pipe->tdc[0];
    EXPECT_EQ(r.subdevice, 2u);
    EXPECT_EQ(r.channel, 31u);
    EXPECT_EQ(r.start_counter, 0xABCDEF012345ull);
    EXPECT_EQ(r.time_tag, 0xFFFFFFFFull);
    EXPECT_EQ(r.time_data, 0xFEDCBA9876543210ull);
    EXPECT_EQ(r.master_rst_counter, 1ull);
}

TEST(ChainSink, master_resets_count_until_the_next_measurement_starts) {
    SinkBench bench;
    bench.sink.start_measure();
    bench.sink.master_reset();
    bench.sink.master_reset();
    bench.sink.accept_tdc(tdc(0));
    bench.sink.accept_dld(dld(0));
    bench.end();
    // It is not reset at the end, only at the next start.
    bench.sink.master_reset();
    bench.sink.start_measure();
    bench.sink.accept_tdc(tdc(0));
    bench.sink.accept_dld(dld(0));
    bench.end();

    ASSERT_EQ(bench.pipe->tdc.size(), 2u);
    ASSERT_EQ(bench.pipe->dld.size(), 2u);
    EXPECT_EQ(bench.pipe->tdc[0].master_rst_counter, 2u);
    EXPECT_EQ(bench.pipe->dld[0].master_rst_counter, 2u);
    EXPECT_EQ(bench.pipe->tdc[1].master_rst_counter, 0u);
    EXPECT_EQ(bench.pipe->dld[1].master_rst_counter, 0u);
}

TEST(ChainSink, the_subdevice_number_survives_measurements_until_the_next_one) {
    SinkBench bench;
    bench.sink.start_measure();
    bench.sink.accept_tdc(tdc(0)); // before any number: 0
    bench.sink.set_subdevice(5);
    bench.end();
    bench.sink.start_measure();
    bench.sink.accept_tdc(tdc(0));
    bench.sink.accept_dld(dld(0));
    bench.sink.accept_weighted(dp::WeightedDataElement{});
    bench.sink.set_subdevice(6);
    bench.sink.accept_tdc(tdc(0));
    bench.end();

    ASSERT_EQ(bench.pipe->tdc.size(), 3u);
    ASSERT_EQ(bench.pipe->dld.size(), 1u);
    EXPECT_EQ(bench.pipe->tdc[0].subdevice, 0u);
    EXPECT_EQ(bench.pipe->tdc[1].subdevice, 5u);
    EXPECT_EQ(bench.pipe->dld[0].subdevice, 5u);
    EXPECT_EQ(bench.pipe->tdc[2].subdevice, 6u);
}

TEST(ChainSink, four_element_forms_deliver_and_count_each_element_in_order) {
    SinkBench bench;
    bench.sink.start_measure();
    const DldDataElement dlds[4] = {dld(10), dld(11), dld(12), dld(13)};
    bench.sink.accept_dld4(dlds);
    const TdcDataElement tdcs[4] = {tdc(20), tdc(21), tdc(22), tdc(23)};
    bench.sink.accept_tdc4(tdcs);
    bench.end();

    ASSERT_EQ(bench.pipe->dld.size(), 4u);
    ASSERT_EQ(bench.pipe->tdc.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bench.pipe->dld[i].dif1, 10 + i);
        EXPECT_EQ(bench.pipe->tdc[i].channel, 20 + i);
    }
    expect_block(bench.read_statistics(), {{136, 8}});
}

TEST(ChainSink, operations_reach_the_pipes_or_end_at_the_sink) {
    struct Case {
        const char* name;
        std::function<void(dp::DataElementAcceptor&)> operation;
        Log pipe_calls;
    };
    const Case cases[] = {
        {"millisecond_tick", [](auto& s) { s.millisecond_tick(); }, {"tick"}},
        {"flim_line_end", [](auto& s) { s.flim_line_end(); }, {"flim_line_end"}},
        {"flim_pixel_group", [](auto& s) { s.flim_pixel_group(); }, {"flim_pixel_group"}},
        {"set_pixel",
         [](auto& s) {
             s.set_pixel(dp::PixelValue{1, 2, 3});
         },
         {"set_pixel 1 2 3"}},
        {"scale_pixel",
         [](auto& s) {
             s.scale_pixel(dp::PixelFactor{4, 5, 0.5});
         },
         {"scale_pixel 4 5 0.500000"}},
        {"flim_mark", [](auto& s) { s.flim_mark(); }, {}},
        {"pixel_timer_overflow", [](auto& s) { s.pixel_timer_overflow(); }, {}},
        {"line_end_with_lsb", [](auto& s) { s.line_end_with_lsb(1); }, {}},
        {"line_end_with_msb", [](auto& s) { s.line_end_with_msb(1); }, {}},
        {"pixel_begin_with_lsb", [](auto& s) { s.pixel_begin_with_lsb(1); }, {}},
        {"pixel_begin_with_msb", [](auto& s) { s.pixel_begin_with_msb(1); }, {}},
        {"accept_line_data", [](auto& s) { s.accept_line_data(1); }, {}},
        {"line_end", [](auto& s) { s.line_end(); }, {}},
        {"line_start", [](auto& s) { s.line_start(); }, {}},
        {"frame_end", [](auto& s) { s.frame_end(); }, {}},
        {"frame_start", [](auto& s) { s.frame_start(); }, {}},
        {"accept_ram_data",
         [](auto& s) {
             s.accept_ram_data(dp::RamDataElement{0, 1});
         },
         {}},
        {"subdevice_number_follows", [](auto& s) { s.subdevice_number_follows(); }, {}},
        {"sign_counter_rising_edge", [](auto& s) { s.sign_counter_rising_edge(); }, {}},
        {"sign_counter_falling_edge", [](auto& s) { s.sign_counter_falling_edge(); }, {}},
        {"dummy_nop", [](auto& s) { s.dummy_nop(); }, {}},
        {"ram_begin", [](auto& s) { s.ram_begin(); }, {}},
        {"stat_begin", [](auto& s) { s.stat_begin(); }, {}},
        {"nop", [](auto& s) { s.nop(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinkBench bench;
        c.operation(bench.sink);
        EXPECT_EQ(bench.log, c.pipe_calls);
    }
}

TEST(ChainSink, a_tick_delivers_the_waiting_events_first) {
    SinkBench bench;
    bench.sink.start_measure();
    bench.sink.accept_dld(dld(1));
    bench.sink.millisecond_tick();
    EXPECT_EQ(bench.log, (Log{"new", "dld", "tick"}));
}

TEST(ChainSink, a_lost_connection_ends_delivery_of_the_pipe_list) {
    SinkBench bench;
    bench.sink.start_measure();
    bench.sink.connection_lost();
    EXPECT_TRUE(bench.list.lost());
    void* buffer = nullptr;
    EXPECT_EQ(bench.list.read_pipe(bench.statistics_pipe, &buffer, 0), -90);
    // Later results go nowhere.
    bench.sink.accept_dld(dld(1));
    bench.end();
    EXPECT_EQ(bench.log, (Log{"new", "push", "eom"}));
}

// The chain reports a loss on the data-processing thread, which owns the
// list's batches: the events decoded before it are not lost with them.
TEST(ChainSink, a_lost_connection_delivers_the_waiting_events_before_the_last_hand_over) {
    SinkBench bench;
    bench.sink.start_measure();
    bench.sink.accept_dld(dld(7));
    bench.sink.accept_tdc(tdc(3));
    bench.sink.accept_dld(dld(8));
    bench.sink.connection_lost();
    EXPECT_EQ(bench.log, (Log{"new", "tdc", "dld", "dld", "push"}));
    ASSERT_EQ(bench.pipe->dld.size(), 2u);
    EXPECT_EQ(bench.pipe->dld[1].dif1, 8u);
    ASSERT_EQ(bench.pipe->tdc.size(), 1u);
    EXPECT_EQ(bench.pipe->tdc[0].channel, 3u);
}

TEST(ChainSink, describes_itself_as_the_data_element_acceptor) {
    SinkBench bench;
    EXPECT_EQ(bench.sink.describe(), "[data element acceptor]");
}
