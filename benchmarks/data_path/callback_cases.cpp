// TDC hits handed to a client's callbacks as they are decoded: the
// user-callbacks pipe (batches of event records) and the buffered-data
// callbacks pipe (columns of chosen fields). The client only sums the time
// of every event.

#include <vector>

#include "data_path_cases.h"

namespace data_path {

namespace {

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

Tally bare_time_sum(const std::vector<uint32_t>& words) {
    Tally t;
    for (uint32_t w : words) {
        if (Signs<uint32_t>::is_sign(w)) continue;
        t.checksum += w & kTdcTimeMask;
        ++t.events;
    }
    return t;
}

// The device on the TDC stream with the client's pipe, opened by `open`.
template <class Open>
void callback_case(benchmark::State& state, Open open) {
    ScratchCurrentDirectory scratch;
    const WordSet<uint32_t>& set = tdc_words();
    // Before the device, whose processing thread calls it until it closes.
    TimeSummingClient client;
    Device device(set, kTdcIni);
    if (device.handle() < 0) return skip_open_failure(state, "device init", device.handle());
    const int pipe = open(device.handle(), client);
    if (pipe < 0) return skip_open_failure(state, "callback pipe open", pipe);
    run_case(
        state, set.words().size(),
        [&]() -> std::optional<Tally> {
            if (!device.measure()) return std::nullopt;
            return client.take();
        },
        [&] { return bare_time_sum(set.words()); });
}

} // namespace

void tdc_user_callbacks(benchmark::State& state) {
    callback_case(state, [](int handle, TimeSummingClient& client) {
        const zk_pipe_user_callbacks_params_t params = client.user_callbacks();
        const zk_pipe_user_callbacks_params_t* record = &params;
        return zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record);
    });
}

void tdc_buffered_data_callbacks(benchmark::State& state) {
    callback_case(state, [](int handle, TimeSummingClient& client) {
        zk_pipe_buffered_data_callbacks_params_t params = client.buffered_data();
        return zk_pipe_open2(handle, ZK_PIPE_BUFFERED_DATA_CALLBACKS, &params);
    });
}

} // namespace data_path
