// The user-callbacks and buffered-data callbacks pipes on a pipe list fed by
// hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "udps/BufferPipeList.h"
#include "udps/CameraFrame.h"

using udps::BufferPipeList;
using udps::DldEventRecord;
using udps::TdcEventRecord;

namespace {

DldEventRecord dld(uint32_t x) {
    DldEventRecord event{};
    event.dif1 = x;
    event.sum = 1000 + x;
    return event;
}

TdcEventRecord tdc(uint64_t time) {
    TdcEventRecord event{};
    event.channel = 3;
    event.time_data = time;
    event.master_rst_counter = 0x100000007ull;
    return event;
}

// What a user-callbacks client sees, one text per call.
struct UserClient {
    std::vector<std::string> calls;
    std::vector<zk_dld_event> dld;
    std::vector<zk_tdc_event> tdc;

    static UserClient& of(void* priv) { return *static_cast<UserClient*>(priv); }

    zk_pipe_user_callbacks_params_t all() {
        zk_pipe_user_callbacks_params_t p{};
        p.priv = this;
        p.start_of_measure = [](void* s) { of(s).calls.push_back("start"); };
        p.end_of_measure = [](void* s) { of(s).calls.push_back("end"); };
        p.millisecond_countup = [](void* s) { of(s).calls.push_back("ms"); };
        p.statistics = [](void* s, const statistics_t* b) {
            of(s).calls.push_back("stat" + std::to_string(b->words[0]));
        };
        p.tdc_event = [](void* s, const zk_tdc_event* e, uint64_t n) {
            of(s).calls.push_back("tdc" + std::to_string(n));
            of(s).tdc.insert(of(s).tdc.end(), e, e + n);
        };
        p.dld_event = [](void* s, const zk_dld_event* e, uint64_t n) {
            of(s).calls.push_back("dld" + std::to_string(n));
            of(s).dld.insert(of(s).dld.end(), e, e + n);
        };
        return p;
    }
};

int32_t open_user(BufferPipeList& list, const zk_pipe_user_callbacks_params_t& params) {
    const zk_pipe_user_callbacks_params_t* record = &params;
    return list.open_pipe(ZK_PIPE_USER_CALLBACKS, &record);
}

} // namespace

TEST(UserCallbacks, events_come_in_batches_before_the_marker_that_follows_them) {
    BufferPipeList list;
    UserClient client;
    const zk_pipe_user_callbacks_params_t params = client.all();
    ASSERT_EQ(open_user(list, params), 0);
    statistics_t block{};
    block.words[0] = 42;
    list.start_of_measurement();
    for (uint32_t i = 0; i < 300; ++i) list.put_dld_event(dld(i));
    list.put_tdc_event(tdc(5));
    list.tick(true);
    list.put_statistics(&block);
    list.end_of_measurement();
    EXPECT_EQ(client.calls,
              (std::vector<std::string>{"start", "dld128", "dld128", "dld44", "tdc1", "ms", "stat42", "end"}));
    ASSERT_EQ(client.dld.size(), 300u);
    EXPECT_EQ(client.dld[299].dif1, 299);
    EXPECT_EQ(client.dld[299].sum, 1299u);
    ASSERT_EQ(client.tdc.size(), 1u);
    EXPECT_EQ(client.tdc[0].time_data, 5u);
    EXPECT_EQ(client.tdc[0].master_rst_counter, 0x100000007ull);

    void* buffer = nullptr;
    EXPECT_EQ(list.read_pipe(0, &buffer, 0), -9000);
}

TEST(UserCallbacks, missing_callbacks_drop_their_part_and_skip_their_flush) {
    BufferPipeList list;
    UserClient client;
    zk_pipe_user_callbacks_params_t params = client.all();
    params.dld_event = nullptr;
    params.statistics = nullptr;
    params.end_of_measure = nullptr;
    ASSERT_EQ(open_user(list, params), 0);
    statistics_t block{};
    for (uint32_t i = 0; i < 3; ++i) list.put_tdc_event(tdc(i));
    list.put_dld_event(dld(1));
    list.put_statistics(&block);
    EXPECT_TRUE(client.calls.empty()); // no flush without a statistics callback
    list.end_of_measurement();         // the end flushes all the same
    EXPECT_EQ(client.calls, std::vector<std::string>{"tdc3"});
    EXPECT_TRUE(client.dld.empty());

    // A record of null callbacks takes everything and calls nothing.
    BufferPipeList quiet;
    const zk_pipe_user_callbacks_params_t none{};
    ASSERT_EQ(open_user(quiet, none), 0);
    quiet.start_of_measurement();
    quiet.put_dld_event(dld(1));
    quiet.put_statistics(&block);
    quiet.end_of_measurement();
}

TEST(UserCallbacks, dld_fields_are_cut_to_the_client_record_and_blobs_become_events) {
    BufferPipeList list;
    UserClient client;
    ASSERT_EQ(open_user(list, client.all()), 0);
    auto blobs = udps::BlobBlock::allocate(1);
    blobs->set(0, 1.75f, 2.5f);
    list.put_camera_blobs(blobs, 2); // before any frame: adc, sum and time tag 0
    auto frame = udps::CameraFrame::allocate_header_only(4, 4, 0);
    frame->header().adc = 300;
    frame->header().frame_index = 6;
    frame->header().time_stamp = 0xABCDEF;
    list.put_camera_frame(frame);
    blobs->set(0, -1.5f, 0.5f);
    list.put_camera_blobs(blobs, 34); // the shift counts modulo 32
    DldEventRecord wide = dld(70000);
    wide.dif2 = 65536 + 9;
    wide.adc = 0x12345;
    list.put_dld_event(wide);
    list.end_of_measurement();

    ASSERT_EQ(client.dld.size(), 3u);
    EXPECT_EQ(client.dld[0].dif1, 7);
    EXPECT_EQ(client.dld[0].dif2, 10);
    EXPECT_EQ(client.dld[0].adc, 0);
    EXPECT_EQ(client.dld[0].sum, 0u);
    EXPECT_EQ(client.dld[0].time_tag, 0u);
    EXPECT_EQ(client.dld[1].dif1, static_cast<uint16_t>(-6));
    EXPECT_EQ(client.dld[1].dif2, 2);
    EXPECT_EQ(client.dld[1].adc, 300);
    EXPECT_EQ(client.dld[1].sum, 6u);
    EXPECT_EQ(client.dld[1].time_tag, 0xABCDEFu);
    EXPECT_EQ(client.dld[2].dif1, 4464);
    EXPECT_EQ(client.dld[2].dif2, 9);
    EXPECT_EQ(client.dld[2].adc, 0x2345);
}

namespace {

// One delivery of the buffered-data pipe, copied out.
struct Delivery {
    uint64_t event_index;
    std::vector<uint64_t> starts, ticks, sum;
    std::vector<uint32_t> channel, master_rst;
    bool dif1_null, dif2_null, adc_null, signal_bit_null;
    uint32_t data_len;
};

struct BufferedClient {
    std::vector<Delivery> deliveries;
    bool deliver_at_end = true;

    zk_pipe_buffered_data_callbacks_params_t record(uint32_t max, bool dld_events, uint32_t fields) {
        zk_pipe_buffered_data_callbacks_params_t p{};
        p.priv = this;
        p.data = [](void* s, const zk_buffered_data* d) {
            Delivery out{};
            out.event_index = d->event_index;
            out.starts.assign(d->som_indexes, d->som_indexes + d->som_indexes_count);
            out.ticks.assign(d->ms_indexes, d->ms_indexes + d->ms_indexes_count);
            if (d->sum) out.sum.assign(d->sum, d->sum + d->data_len);
            if (d->channel) out.channel.assign(d->channel, d->channel + d->data_len);
            if (d->master_rst_counter)
                out.master_rst.assign(d->master_rst_counter, d->master_rst_counter + d->data_len);
            out.dif1_null = d->dif1 == nullptr;
            out.dif2_null = d->dif2 == nullptr;
            out.adc_null = d->adc == nullptr;
            out.signal_bit_null = d->signal_bit == nullptr;
            out.data_len = d->data_len;
            static_cast<BufferedClient*>(s)->deliveries.push_back(out);
        };
        p.end_of_measures = [](void* s) { return static_cast<BufferedClient*>(s)->deliver_at_end; };
        p.data_field_selection = fields;
        p.max_buffered_data_len = max;
        p.dld_events = dld_events ? 1 : 0;
        return p;
    }
};

} // namespace

TEST(BufferedDataCallbacks, without_end_of_measures_batches_run_across_measurements) {
    BufferPipeList list;
    BufferedClient client;
    auto params = client.record(1000, true, ZK_BUFFERED_SUM);
    params.end_of_measures = nullptr;
    ASSERT_EQ(list.open_pipe(ZK_PIPE_BUFFERED_DATA_CALLBACKS, &params), 0);
    for (int m = 0; m < 3; ++m) {
        list.start_of_measurement();
        for (uint32_t i = 0; i < (m < 2 ? 300u : 400u); ++i) {
            if (i == 10) list.tick(true);
            list.put_dld_event(dld(i));
        }
        list.end_of_measurement();
    }
    ASSERT_EQ(client.deliveries.size(), 1u);
    const Delivery& d = client.deliveries[0];
    EXPECT_EQ(d.data_len, 1000u);
    EXPECT_EQ(d.event_index, 0u);
    EXPECT_EQ(d.starts, (std::vector<uint64_t>{0, 300, 600}));
    EXPECT_EQ(d.ticks, (std::vector<uint64_t>{10, 310, 610}));
    ASSERT_EQ(d.sum.size(), 1000u);
    EXPECT_EQ(d.sum[300], 1000u);
    EXPECT_TRUE(d.channel.empty()); // not selected
}

TEST(BufferedDataCallbacks, a_tdc_pipe_gathers_tdc_fields_only) {
    BufferPipeList list;
    BufferedClient client;
    // 0 acts as 1: every event is delivered at once.
    auto params = client.record(0, false, 0x3FF);
    ASSERT_EQ(list.open_pipe(ZK_PIPE_BUFFERED_DATA_CALLBACKS, &params), 0);
    list.start_of_measurement();
    list.put_tdc_event(tdc(77));
    list.put_dld_event(dld(1)); // not this pipe's kind
    list.put_tdc_event(tdc(78));
    list.end_of_measurement(); // asks for a delivery with nothing gathered
    ASSERT_EQ(client.deliveries.size(), 3u);
    const Delivery& first = client.deliveries[0];
    EXPECT_EQ(first.data_len, 1u);
    EXPECT_EQ(first.starts, std::vector<uint64_t>{0});
    EXPECT_EQ(first.sum, std::vector<uint64_t>{77});
    EXPECT_EQ(first.channel, std::vector<uint32_t>{3});
    EXPECT_EQ(first.master_rst, std::vector<uint32_t>{7});
    EXPECT_TRUE(first.dif1_null && first.dif2_null && first.adc_null && first.signal_bit_null);
    EXPECT_EQ(client.deliveries[1].event_index, 1u);
    EXPECT_EQ(client.deliveries[2].event_index, 2u);
    EXPECT_EQ(client.deliveries[2].data_len, 0u);
}
