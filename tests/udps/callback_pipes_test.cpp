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
    list.start_of_measurement(); // events count inside a measurement only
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
    list.start_of_measurement(); // events count inside a measurement only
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
    quiet.start_of_measurement(); // events count inside a measurement only
    const zk_pipe_user_callbacks_params_t none{};
    ASSERT_EQ(open_user(quiet, none), 0);
    quiet.start_of_measurement();
    quiet.put_dld_event(dld(1));
    quiet.put_statistics(&block);
    quiet.end_of_measurement();
}

TEST(UserCallbacks, dld_fields_are_cut_to_the_client_record_and_blobs_become_events) {
    BufferPipeList list;
    list.start_of_measurement(); // events count inside a measurement only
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
    list.start_of_measurement(); // events count inside a measurement only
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
    list.start_of_measurement(); // events count inside a measurement only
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

namespace {

// A stream fed to a pipe list: runs of events handed over in one call
// (capital letters) or event by event (small letters), and the markers.
struct Step {
    // D/d DLD events, T/t TDC events, S start, M tick, X statistics, E end,
    // L the end of a FLIM line, which these pipes ignore but which makes
    // the list hand over the events it holds.
    char what;
    uint32_t count;
};

// Events whose every field differs from event to event, with values beyond
// the 16 bits the user-callbacks record keeps.
DldEventRecord full_dld(uint32_t i) {
    DldEventRecord e{};
    e.subdevice = i % 3;
    e.channel = i % 7;
    e.start_counter = 0x100000000ull + i;
    e.time_tag = 0x200000000ull + 3 * i;
    e.dif1 = 65530 + i;
    e.dif2 = 131072 + 5 * i;
    e.sum = 7000000000ll + i;
    e.master_rst_counter = 11 * i;
    e.adc = 0x10000 + i;
    e.signal_bit = static_cast<uint16_t>(i & 1);
    return e;
}

TdcEventRecord full_tdc(uint32_t i) {
    TdcEventRecord e{};
    e.subdevice = i % 2;
    e.channel = i % 8;
    e.start_counter = 40 + i;
    e.time_tag = 0x300000000ull + i;
    e.time_data = 0x400000000ull + 7 * i;
    e.master_rst_counter = 0x500000000ull + i;
    return e;
}

// Feeds the steps; the n-th DLD (TDC) event of the stream is full_dld(n)
// (full_tdc(n)).
void feed(BufferPipeList& list, const std::vector<Step>& steps) {
    uint32_t next_dld = 0, next_tdc = 0;
    statistics_t block{};
    for (const Step& s : steps) {
        std::vector<DldEventRecord> dlds;
        std::vector<TdcEventRecord> tdcs;
        for (uint32_t k = 0; k < s.count && (s.what == 'D' || s.what == 'd'); ++k)
            dlds.push_back(full_dld(next_dld++));
        for (uint32_t k = 0; k < s.count && (s.what == 'T' || s.what == 't'); ++k)
            tdcs.push_back(full_tdc(next_tdc++));
        switch (s.what) {
        case 'D': list.put_dld_events(dlds.data(), dlds.size()); break;
        case 'T': list.put_tdc_events(tdcs.data(), tdcs.size()); break;
        case 'd':
            for (const auto& e : dlds) list.put_dld_event(e);
            break;
        case 't':
            for (const auto& e : tdcs) list.put_tdc_event(e);
            break;
        case 'S': list.start_of_measurement(); break;
        case 'M': list.tick(true); break;
        case 'X': list.put_statistics(&block); break;
        case 'E': list.end_of_measurement(); break;
        case 'L': list.flim_line_end(); break;
        default: FAIL() << s.what;
        }
    }
}

// What else is open on the list beside the client's pipe: nothing, another
// pipe that takes the events (so each event reaches both before the next),
// or a statistics pipe, which takes none; or the client's pipe alone with a
// client that tries to close it from inside each event callback.
enum class Beside { nothing, events_pipe, statistics_pipe, closing_client };

const Beside kBesides[] = {Beside::nothing, Beside::events_pipe, Beside::statistics_pipe, Beside::closing_client};

// Opens on the list what `beside` names beside the client's pipe.
void open_beside(BufferPipeList& list, Beside beside, int32_t type, void* events_params) {
    if (beside == Beside::events_pipe) {
        ASSERT_GE(list.open_pipe(type, events_params), 0);
    } else if (beside == Beside::statistics_pipe) {
        zk_pipe_statistics_params_t stat{};
        ASSERT_GE(list.open_pipe(ZK_PIPE_STATISTICS, &stat), 0);
    }
}

// A user-callbacks client that keeps its calls and events and may try to
// close its own pipe from inside the event callbacks.
struct ClosingUserClient : UserClient {
    BufferPipeList* list = nullptr;
    int32_t pipe = -1;
    std::vector<int32_t> close_results;

    zk_pipe_user_callbacks_params_t params() {
        zk_pipe_user_callbacks_params_t p = all();
        p.statistics = [](void* s, const statistics_t*) { of(s).calls.push_back("stat"); };
        if (list == nullptr) return p;
        p.tdc_event = [](void* s, const zk_tdc_event* e, uint64_t n) {
            auto& self = static_cast<ClosingUserClient&>(of(s));
            self.close_results.push_back(self.list->close_pipe(self.pipe));
            self.calls.push_back("tdc" + std::to_string(n));
            self.tdc.insert(self.tdc.end(), e, e + n);
        };
        p.dld_event = [](void* s, const zk_dld_event* e, uint64_t n) {
            auto& self = static_cast<ClosingUserClient&>(of(s));
            self.close_results.push_back(self.list->close_pipe(self.pipe));
            self.calls.push_back("dld" + std::to_string(n));
            self.dld.insert(self.dld.end(), e, e + n);
        };
        return p;
    }
};

std::string joined(const std::vector<std::string>& calls) {
    std::string all;
    for (const auto& c : calls) all += (all.empty() ? "" : " ") + c;
    return all;
}

} // namespace

// Batches of 128 per kind, a flush before each marker that has a callback,
// every field cut as the client record says: whether the events come in
// runs or one by one, alone or beside other pipes, and with a client that
// tries to close its pipe from inside its callback (refused, nothing else
// changes).
TEST(UserCallbacks, batches_and_fields_hold_for_every_way_the_events_arrive) {
    struct Case {
        std::vector<Step> steps;
        std::string calls;
    };
    const Case cases[] = {
        {{{'S', 0}, {'D', 300}, {'E', 0}}, "start dld128 dld128 dld44 end"},
        {{{'S', 0}, {'D', 100}, {'D', 100}, {'D', 100}, {'M', 0}, {'T', 5}, {'X', 0}, {'E', 0}},
         "start dld128 dld128 dld44 ms tdc5 stat end"},
        {{{'D', 128}, {'d', 129}, {'M', 0}, {'t', 127}, {'T', 2}, {'E', 0}, {'S', 0}, {'T', 1}, {'E', 0}},
         "dld128 dld128 dld1 ms tdc128 tdc1 end start tdc1 end"},
        {{{'T', 100}, {'L', 0}, {'T', 100}, {'L', 0}, {'t', 100}, {'E', 0}}, "tdc128 tdc128 tdc44 end"},
        {{{'D', 60}, {'L', 0}, {'D', 60}, {'L', 0}, {'d', 60}, {'E', 0}}, "dld128 dld52 end"},
        {{{'T', 1000}, {'X', 0}, {'D', 1}, {'E', 0}},
         "tdc128 tdc128 tdc128 tdc128 tdc128 tdc128 tdc128 tdc104 stat dld1 end"},
    };
    for (const Case& c : cases) {
        for (Beside beside : kBesides) {
            SCOPED_TRACE(c.calls + " / beside " + std::to_string(static_cast<int>(beside)));
            BufferPipeList list;
            list.start_of_measurement(); // events count inside a measurement only
            ClosingUserClient client;
            if (beside == Beside::closing_client) client.list = &list;
            const zk_pipe_user_callbacks_params_t params = client.params();
            client.pipe = open_user(list, params);
            ASSERT_GE(client.pipe, 0);
            ClosingUserClient other;
            const zk_pipe_user_callbacks_params_t other_params = other.params();
            const zk_pipe_user_callbacks_params_t* other_record = &other_params;
            open_beside(list, beside, ZK_PIPE_USER_CALLBACKS, &other_record);
            feed(list, c.steps);

            EXPECT_EQ(joined(client.calls), c.calls);
            for (size_t i = 0; i < client.dld.size(); ++i) {
                const DldEventRecord in = full_dld(static_cast<uint32_t>(i));
                const zk_dld_event& out = client.dld[i];
                ASSERT_TRUE(out.start_counter == in.start_counter && out.time_tag == in.time_tag &&
                            out.subdevice == in.subdevice && out.channel == in.channel &&
                            out.sum == static_cast<uint64_t>(in.sum) && out.dif1 == (in.dif1 & 0xFFFF) &&
                            out.dif2 == (in.dif2 & 0xFFFF) && out.master_rst_counter == in.master_rst_counter &&
                            out.adc == (in.adc & 0xFFFF) && out.signal_bit == in.signal_bit)
                    << "DLD event " << i;
            }
            for (size_t i = 0; i < client.tdc.size(); ++i) {
                const TdcEventRecord in = full_tdc(static_cast<uint32_t>(i));
                const zk_tdc_event& out = client.tdc[i];
                ASSERT_TRUE(out.subdevice == in.subdevice && out.channel == in.channel &&
                            out.start_counter == in.start_counter && out.time_tag == in.time_tag &&
                            out.time_data == in.time_data && out.master_rst_counter == in.master_rst_counter)
                    << "TDC event " << i;
            }
            for (int32_t result : client.close_results) EXPECT_EQ(result, -11);
            if (beside == Beside::closing_client) {
                EXPECT_FALSE(client.close_results.empty());
            }
            if (beside == Beside::events_pipe) {
                EXPECT_EQ(other.calls, client.calls);
            }
        }
    }
}

namespace {

// A buffered-data client that keeps every column, with the same option of
// closing its pipe from inside the callback.
struct ColumnsClient {
    struct Call {
        uint32_t data_len;
        uint64_t event_index;
        std::vector<uint64_t> starts, ticks;
    };
    std::vector<Call> calls;
    std::vector<uint32_t> subdevice, channel, time_tag, dif1, dif2, master_rst, adc;
    std::vector<uint64_t> start_counter, sum;
    std::vector<uint16_t> signal_bit;
    BufferPipeList* list = nullptr;
    int32_t pipe = -1;
    std::vector<int32_t> close_results;

    template <class T>
    static void keep(std::vector<T>& to, const T* from, uint32_t n) {
        if (from) to.insert(to.end(), from, from + n);
    }

    zk_pipe_buffered_data_callbacks_params_t record(uint32_t max, bool dld_events) {
        zk_pipe_buffered_data_callbacks_params_t p{};
        p.priv = this;
        p.data = [](void* s, const zk_buffered_data* d) {
            auto& self = *static_cast<ColumnsClient*>(s);
            if (self.list) self.close_results.push_back(self.list->close_pipe(self.pipe));
            self.calls.push_back({d->data_len, d->event_index,
                                  std::vector<uint64_t>(d->som_indexes, d->som_indexes + d->som_indexes_count),
                                  std::vector<uint64_t>(d->ms_indexes, d->ms_indexes + d->ms_indexes_count)});
            keep(self.subdevice, d->subdevice, d->data_len);
            keep(self.channel, d->channel, d->data_len);
            keep(self.start_counter, d->start_counter, d->data_len);
            keep(self.time_tag, d->time_tag, d->data_len);
            keep(self.dif1, d->dif1, d->data_len);
            keep(self.dif2, d->dif2, d->data_len);
            keep(self.sum, d->sum, d->data_len);
            keep(self.master_rst, d->master_rst_counter, d->data_len);
            keep(self.adc, d->adc, d->data_len);
            keep(self.signal_bit, d->signal_bit, d->data_len);
        };
        p.end_of_measures = [](void*) { return true; };
        p.data_field_selection = 0x3FF;
        p.max_buffered_data_len = max;
        p.dld_events = dld_events ? 1 : 0;
        return p;
    }
};

std::string describe(const ColumnsClient::Call& c) {
    std::string text = std::to_string(c.data_len) + "@" + std::to_string(c.event_index);
    for (uint64_t v : c.starts) text += " s" + std::to_string(v);
    for (uint64_t v : c.ticks) text += " m" + std::to_string(v);
    return text;
}

} // namespace

// Deliveries at every max_buffered_data_len events and when the end of a
// measurement asks, with the start and tick indices between, and every
// selected column holding the fields of the events in stream order: whether
// the events come in runs or one by one, alone or beside other pipes, and
// with a client that tries to close its pipe from inside its callback.
TEST(BufferedDataCallbacks, deliveries_and_columns_hold_for_every_way_the_events_arrive) {
    struct Case {
        uint32_t max;
        bool dld_events;
        std::vector<Step> steps;
        std::vector<std::string> calls; // data_len@event_index, start and tick indices
    };
    const Case cases[] = {
        {1000,
         true,
         {{'S', 0}, {'D', 700}, {'D', 700}, {'D', 700}, {'D', 400}, {'E', 0}},
         {"1000@0 s0", "1000@1000", "500@2000"}},
        {0,
         false,
         {{'S', 0}, {'T', 3}, {'M', 0}, {'t', 1}, {'D', 2}, {'E', 0}},
         {"1@0 s0", "1@1", "1@2", "1@3 m3", "0@4"}},
        {128,
         false,
         {{'S', 0}, {'T', 100}, {'M', 0}, {'T', 100}, {'t', 100}, {'E', 0}, {'S', 0}, {'T', 300}, {'E', 0}},
         {"128@0 s0 m100", "128@128", "44@256", "128@300 s300", "128@428", "44@556"}},
        {100,
         true,
         {{'S', 0}, {'D', 60}, {'L', 0}, {'D', 60}, {'L', 0}, {'M', 0}, {'d', 90}, {'E', 0}},
         {"100@0 s0", "100@100 m120", "10@200"}},
        {65536, true, {{'d', 5}, {'M', 0}, {'D', 70000}, {'T', 9}, {'E', 0}}, {"65536@0 m5", "4469@65536"}},
    };
    for (const Case& c : cases) {
        for (Beside beside : kBesides) {
            SCOPED_TRACE(std::to_string(c.max) + " " + c.calls.front() + " / beside " +
                         std::to_string(static_cast<int>(beside)));
            BufferPipeList list;
            list.start_of_measurement(); // events count inside a measurement only
            ColumnsClient client;
            if (beside == Beside::closing_client) client.list = &list;
            auto params = client.record(c.max, c.dld_events);
            client.pipe = list.open_pipe(ZK_PIPE_BUFFERED_DATA_CALLBACKS, &params);
            ASSERT_GE(client.pipe, 0);
            ColumnsClient other;
            auto other_params = other.record(c.max, c.dld_events);
            open_beside(list, beside, ZK_PIPE_BUFFERED_DATA_CALLBACKS, &other_params);
            feed(list, c.steps);

            std::vector<std::string> calls;
            for (const auto& call : client.calls) calls.push_back(describe(call));
            EXPECT_EQ(calls, c.calls);
            const size_t n = client.sum.size();
            size_t total = 0;
            for (const auto& call : client.calls) total += call.data_len;
            ASSERT_EQ(n, total);
            for (size_t i = 0; i < n; ++i) {
                const auto k = static_cast<uint32_t>(i);
                if (c.dld_events) {
                    const DldEventRecord in = full_dld(k);
                    ASSERT_TRUE(client.subdevice[i] == in.subdevice && client.channel[i] == in.channel &&
                                client.start_counter[i] == in.start_counter &&
                                client.time_tag[i] == static_cast<uint32_t>(in.time_tag) &&
                                client.dif1[i] == in.dif1 && client.dif2[i] == in.dif2 &&
                                client.sum[i] == static_cast<uint64_t>(in.sum) &&
                                client.master_rst[i] == in.master_rst_counter && client.adc[i] == in.adc &&
                                client.signal_bit[i] == in.signal_bit)
                        << "DLD event " << i;
                } else {
                    const TdcEventRecord in = full_tdc(k);
                    ASSERT_TRUE(client.subdevice[i] == in.subdevice && client.channel[i] == in.channel &&
                                client.start_counter[i] == in.start_counter &&
                                client.time_tag[i] == static_cast<uint32_t>(in.time_tag) &&
                                client.sum[i] == in.time_data &&
                                client.master_rst[i] == static_cast<uint32_t>(in.master_rst_counter))
                        << "TDC event " << i;
                }
            }
            if (!c.dld_events) {
                EXPECT_TRUE(client.dif1.empty() && client.dif2.empty());
            }
            for (int32_t result : client.close_results) EXPECT_EQ(result, -11);
            if (beside == Beside::closing_client) {
                EXPECT_FALSE(client.close_results.empty());
            }
            if (beside == Beside::events_pipe) {
                EXPECT_EQ(other.sum, client.sum);
            }
        }
    }
}
