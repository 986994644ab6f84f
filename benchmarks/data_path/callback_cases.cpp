// TDC hits handed to a client's callbacks as they are decoded: the
// user-callbacks pipe (batches of event records) and the buffered-data
// callbacks pipe (columns of chosen fields). The client only sums the time
// of every event.

#include <vector>

#include "data_path_cases.h"

namespace data_path {

namespace {

// Events per call of the user callbacks.
constexpr uint64_t kUserBatch = 128;
// Events gathered per delivery of the buffered-data callbacks.
constexpr uint32_t kBufferedEvents = 1u << 16;

// The client. Its callbacks run on the library's processing thread; the
// tally is read once the measurement has ended, which the library reports
// after the pipes have delivered everything.
class TimeSummingClient {
public:
    zk_pipe_user_callbacks_params_t user_callbacks() {
        zk_pipe_user_callbacks_params_t p{};
        p.priv = this;
        p.tdc_event = [](void* self, const zk_tdc_event* events, uint64_t count) {
            Tally& t = static_cast<TimeSummingClient*>(self)->tally_;
            for (uint64_t k = 0; k < count; ++k) t.checksum += events[k].time_data;
            t.events += count;
        };
        return p;
    }

    zk_pipe_buffered_data_callbacks_params_t buffered_data() {
        zk_pipe_buffered_data_callbacks_params_t p{};
        p.priv = this;
        p.data = [](void* self, const zk_buffered_data* data) {
            Tally& t = static_cast<TimeSummingClient*>(self)->tally_;
            for (uint32_t k = 0; k < data->data_len; ++k) t.checksum += data->sum[k];
            t.events += data->data_len;
        };
        // What is gathered at the end of a measurement comes at once.
        p.end_of_measures = [](void*) { return true; };
        p.data_field_selection = ZK_BUFFERED_SUM;
        p.max_buffered_data_len = kBufferedEvents;
        p.dld_events = 0;
        return p;
    }

    // The tally since the last call.
    Tally take() {
        const Tally t = tally_;
        tally_ = Tally{};
        return t;
    }

private:
    Tally tally_;
};

// The library must call the client per batch of 128 records (per
// delivery of the gathered times), so the bare loops decode into the same
// records (column) and make the same calls through a pointer the compiler
// cannot see through.
Tally bare_user_callbacks(const std::vector<uint32_t>& words) {
    TimeSummingClient client;
    const zk_pipe_user_callbacks_params_t params = client.user_callbacks();
    void (*volatile call)(void*, const zk_tdc_event*, uint64_t) = params.tdc_event;
    zk_tdc_event batch[kUserBatch]{};
    uint64_t count = 0;
    for (uint32_t w : words) {
        if (Signs<uint32_t>::is_sign(w)) continue;
        zk_tdc_event& e = batch[count++];
        e.channel = w >> 28;
        e.time_data = w & kTdcTimeMask;
        if (count == kUserBatch) {
            call(params.priv, batch, count);
            count = 0;
        }
    }
    if (count != 0) call(params.priv, batch, count);
    return client.take();
}

Tally bare_buffered_data(const std::vector<uint32_t>& words) {
    TimeSummingClient client;
    const zk_pipe_buffered_data_callbacks_params_t params = client.buffered_data();
    void (*volatile call)(void*, const zk_buffered_data*) = params.data;
    std::vector<uint64_t> sum(kBufferedEvents);
    uint32_t count = 0;
    const auto deliver = [&] {
        zk_buffered_data data{};
        data.sum = sum.data();
        data.data_len = count;
        call(params.priv, &data);
        count = 0;
    };
    for (uint32_t w : words) {
        if (Signs<uint32_t>::is_sign(w)) continue;
        sum[count++] = w & kTdcTimeMask;
        if (count == kBufferedEvents) deliver();
    }
    if (count != 0) deliver();
    return client.take();
}

// The device on the TDC stream with the client's pipe, opened by `open`.
template <class Open>
void callback_case(benchmark::State& state, Open open, Tally (*bare)(const std::vector<uint32_t>&)) {
    ScratchCurrentDirectory scratch;
    const WordSet<uint32_t>& set = tdc_words();
    // Before the device, whose processing thread calls it until it closes.
    TimeSummingClient client;
    Device device(set, kTdcIni);
    if (device.handle() < 0) return skip_open_failure(state, "device init", device.handle());
    const int pipe = open(device.handle(), client);
    if (pipe < 0) return skip_open_failure(state, "callback pipe open", pipe);
    run_case(
        state, set,
        [&]() -> std::optional<Tally> {
            if (!device.measure()) return std::nullopt;
            return client.take();
        },
        [&] { return bare(set.words()); });
}

} // namespace

void tdc_user_callbacks(benchmark::State& state) {
    callback_case(
        state,
        [](int handle, TimeSummingClient& client) {
            const zk_pipe_user_callbacks_params_t params = client.user_callbacks();
            const zk_pipe_user_callbacks_params_t* record = &params;
            return zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record);
        },
        bare_user_callbacks);
}

void tdc_buffered_data_callbacks(benchmark::State& state) {
    callback_case(
        state,
        [](int handle, TimeSummingClient& client) {
            zk_pipe_buffered_data_callbacks_params_t params = client.buffered_data();
            return zk_pipe_open2(handle, ZK_PIPE_BUFFERED_DATA_CALLBACKS, &params);
        },
        bare_buffered_data);
}

} // namespace data_path
