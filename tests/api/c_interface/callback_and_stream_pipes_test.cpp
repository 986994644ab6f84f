// Events handed to clients through callbacks and through the raw event
// stream, end to end over the simulated device with hand-made word files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "WordFileText.h"
#include "zkTDC1.h"

namespace {

using word_text::word;

// The default TDC word: channel in the top 4 bits, time in the low 28.
std::string hit(unsigned channel, unsigned time) { return word((channel << 28) | (time & 0x0FFFFFFFu)); }

const std::string kStart = "FFFFFFFC\n";
const std::string kEnd = "FFFFFFF0\n";
const std::string kTick = "FFFFFFFA\n";

// The statistics block of the stream: its marker and 64 values.
std::string statistics_words() {
    std::string words = "FFFFFFFB\n";
    for (unsigned k = 0; k < 64; ++k) words += word(1000 + k);
    return words;
}

// A quad of the 2D delay line on TDC words, one DLD event each; the time
// moves every event along by `shift`.
std::string quad(unsigned shift) {
    return hit(0, 1100 + shift) + hit(1, 1000 + shift) + hit(2, 1200 + shift) + hit(3, 1100 + shift);
}
const std::string kQuadDevice =
    "[DLD]\nSD_Format=-1\nMultiHitDepth=0\nTDCChannelForX1=0\nTDCChannelForX2=1\n"
    "TDCChannelForY1=2\nTDCChannelForY2=3\n";

class CallbackAndStreamPipes : public ::testing::Test {
protected:
    int open(const std::string& words, const std::string& extra = "", const std::string& det_type = "TDC") {
        files.write("sim.txt", words);
        handle = zk_tdc_init_inifile(files.ini(extra, det_type).c_str());
        return handle;
    }

    // A TDC histogram of `cells` cells over all channels: a pipe that takes
    // events beside the raw stream.
    int open_tdc_histogram(uint32_t cells) {
        zk_pipe_tdc_histo_params_t histo{};
        histo.depth = ZK_DEPTH_U32;
        histo.channel = -1;
        histo.binning = 1;
        histo.size = cells;
        return zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &histo);
    }

    int open_statistics_pipe() {
        zk_pipe_statistics_params_t params{};
        return zk_pipe_open2(handle, ZK_PIPE_STATISTICS, &params);
    }

    bool read_statistics(int pipe, statistics_t& block) {
        void* buffer = nullptr;
        if (zk_pipe_read2(handle, pipe, &buffer, 10000) < 0 || buffer == nullptr) return false;
        block = *static_cast<const statistics_t*>(buffer);
        return true;
    }

    void measure(CompletionRecorder& recorder, size_t completions = 1) {
        ASSERT_EQ(zk_tdc_set_complete_callback2(handle, &recorder, CompletionRecorder::callback), 0);
        ASSERT_EQ(zk_tdc_start_measure2(handle, 100), 0);
        ASSERT_TRUE(recorder.wait_for(completions));
    }

    // A callback pipe whose client lives in the test body: it is closed
    // before the client goes, so that no call can reach a client that is
    // gone.
    int open_callback_pipe(int type, void* params) {
        const int pipe = zk_pipe_open2(handle, type, params);
        if (pipe >= 0) callback_pipes.push_back(pipe);
        return pipe;
    }
    void close_callback_pipes() {
        for (int pipe : callback_pipes) EXPECT_EQ(zk_pipe_close2(handle, pipe), 0);
        callback_pipes.clear();
    }

    void TearDown() override {
        if (handle >= 0) {
            close_callback_pipes();
            EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        }
    }

    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    CompletionRecorder completion;
    int handle = -1;
    std::vector<int> callback_pipes;
};

// What a user-callbacks client sees, one text per call.
struct UserClient {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<zk_dld_event> dld;

    static UserClient& of(void* priv) { return *static_cast<UserClient*>(priv); }
    void note(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }

    zk_pipe_user_callbacks_params_t record() {
        zk_pipe_user_callbacks_params_t p{};
        p.priv = this;
        p.start_of_measure = [](void* s) { of(s).note("start"); };
        p.end_of_measure = [](void* s) { of(s).note("end"); };
        p.statistics = [](void* s, const statistics_t* b) { of(s).note("stat" + std::to_string(b->words[0])); };
        p.dld_event = [](void* s, const zk_dld_event* e, uint64_t n) {
            UserClient& self = of(s);
            self.note("dld" + std::to_string(n));
            std::lock_guard<std::mutex> lock(self.mutex);
            self.dld.insert(self.dld.end(), e, e + n);
        };
        return p;
    }
};

} // namespace

TEST_F(CallbackAndStreamPipes, dld_events_reach_user_callbacks_in_batches_of_128_before_statistics_and_end) {
    std::string words = kStart;
    for (unsigned i = 0; i < 300; ++i) words += quad(i);
    ASSERT_GE(open(words + statistics_words() + kEnd, kQuadDevice, "2DDLD"), 0);
    UserClient client;
    const zk_pipe_user_callbacks_params_t params = client.record();
    const zk_pipe_user_callbacks_params_t* record = &params;
    ASSERT_GE(open_callback_pipe(ZK_PIPE_USER_CALLBACKS, &record), 0);
    measure(completion);
    std::lock_guard<std::mutex> lock(client.mutex);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"start", "dld128", "dld128", "dld44", "stat1000", "end"}));
    ASSERT_EQ(client.dld.size(), 300u);
    // The events keep the order of the stream: the four times of each quad
    // are one step later than those of the one before.
    for (size_t i = 0; i < client.dld.size(); ++i) ASSERT_EQ(client.dld[i].sum, 4400 + 4 * i) << i;
    EXPECT_EQ(client.dld[0].dif1, client.dld[299].dif1);
    EXPECT_EQ(client.dld[0].dif2, client.dld[299].dif2);
}

namespace {

struct Delivery {
    uint64_t event_index;
    uint32_t data_len;
    std::vector<uint64_t> starts;
    std::vector<uint64_t> times;
};

struct BufferedClient {
    std::mutex mutex;
    std::vector<Delivery> deliveries;

    static void data(void* priv, const zk_buffered_data* d) {
        auto& self = *static_cast<BufferedClient*>(priv);
        Delivery out{d->event_index, d->data_len, {d->som_indexes, d->som_indexes + d->som_indexes_count}, {}};
        if (d->sum) out.times.assign(d->sum, d->sum + d->data_len);
        std::lock_guard<std::mutex> lock(self.mutex);
        self.deliveries.push_back(out);
    }
};

} // namespace

TEST_F(CallbackAndStreamPipes, buffered_data_callbacks_deliver_2500_events_as_1000_1000_and_500) {
    std::string words = kStart;
    for (unsigned i = 0; i < 2500; ++i) words += hit(1, 10 + i);
    ASSERT_GE(open(words + kEnd), 0);
    BufferedClient client;
    zk_pipe_buffered_data_callbacks_params_t params{};
    params.priv = &client;
    params.data = BufferedClient::data;
    params.end_of_measures = [](void*) { return true; };
    params.data_field_selection = ZK_BUFFERED_SUM | ZK_BUFFERED_CHANNEL;
    params.max_buffered_data_len = 1000;
    params.dld_events = 0;
    ASSERT_GE(open_callback_pipe(ZK_PIPE_BUFFERED_DATA_CALLBACKS, &params), 0);
    measure(completion);

    std::lock_guard<std::mutex> lock(client.mutex);
    ASSERT_EQ(client.deliveries.size(), 3u);
    const uint32_t lengths[] = {1000, 1000, 500};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Delivery& d = client.deliveries[k];
        EXPECT_EQ(d.data_len, lengths[k]);
        EXPECT_EQ(d.event_index, 1000 * k);
        ASSERT_EQ(d.times.size(), lengths[k]);
        EXPECT_EQ(d.times.front(), 10 + 1000 * k);
        EXPECT_EQ(d.times.back(), 10 + 1000 * k + lengths[k] - 1);
        EXPECT_EQ(d.starts, k == 0 ? std::vector<uint64_t>{0} : std::vector<uint64_t>{});
    }
}

namespace {

std::vector<uint32_t> read_stream(int handle, size_t words_wanted) {
    std::vector<uint32_t> words(words_wanted);
    size_t bytes = 0;
    auto* out = reinterpret_cast<uint8_t*>(words.data());
    while (bytes < words_wanted * 4) {
        const int got = zk_tdc_pipe_read2(handle, out + bytes, words_wanted * 4 - bytes, 10000);
        if (got <= 0) break;
        bytes += static_cast<size_t>(got);
    }
    words.resize(bytes / 4);
    return words;
}

constexpr uint32_t marker(int32_t value) { return static_cast<uint32_t>(value); }

} // namespace

TEST_F(CallbackAndStreamPipes,
       the_raw_stream_packs_events_and_ends_with_the_statistics_block_of_the_statistics_pipe) {
    ASSERT_GE(open(kStart + hit(1, 300) + kTick + hit(2, 0x4567) + statistics_words() + kEnd,
                   "[TDC]\nStatistics_to_flow=YES\nMilliseconds_to_flow=YES\n"),
              0);
    zk_tdc_format format{};
    ASSERT_EQ(zk_tdc_get_format2(handle, &format), 0);
    ASSERT_EQ(format.total_bits, 32);
    ASSERT_EQ(format.flow_flags, 7);
    const int statistics = open_statistics_pipe();
    ASSERT_GE(statistics, 0);
    ASSERT_EQ(zk_tdc_pipe_open2(handle, 1 << 16, nullptr, nullptr), 0);
    measure(completion);

    // Separator, two events around a tick, the statistics marker and block.
    const std::vector<uint32_t> words = read_stream(handle, 5 + 256);
    ASSERT_EQ(words.size(), 5u + 256u);
    const auto packed = [&](uint32_t channel, uint32_t time) {
        const uint32_t time_mask = format.time_data_length >= 32 ? ~0u : (1u << format.time_data_length) - 1;
        return ((time & time_mask) << format.time_data_offset) |
               ((channel & ((1u << format.channel_length) - 1)) << format.channel_offset);
    };
    EXPECT_EQ(words[0], marker(-4));
    EXPECT_EQ(words[1], packed(1, 300));
    EXPECT_EQ(words[2], marker(-6));
    EXPECT_EQ(words[3], packed(2, 0x4567));
    EXPECT_EQ(words[4], marker(-5));
    EXPECT_EQ(zk_tdc_is_event(0, &words[0], 4), 1);
    EXPECT_EQ(zk_tdc_is_event(1, &words[2], 4), 1);
    EXPECT_EQ(zk_tdc_is_event(2, &words[4], 4), 1);
    statistics_t block{};
    ASSERT_TRUE(read_statistics(statistics, block));
    EXPECT_EQ(block.words[0], 1000u);
    EXPECT_EQ(std::memcmp(&words[5], &block, sizeof block), 0);
    EXPECT_EQ(zk_tdc_pipe_read2(handle, &block, sizeof block, 0), -17); // nothing more
    EXPECT_EQ(zk_tdc_pipe_close2(handle), 0);
}

TEST_F(CallbackAndStreamPipes, a_statistics_block_that_does_not_fit_leaves_the_stream_in_step) {
    // 1024 bytes of ring: the separator and 200 events leave no room for
    // the marker and its block, so neither is written.
    std::string words = kStart;
    for (unsigned i = 0; i < 200; ++i) words += hit(1, i);
    ASSERT_GE(open(words + statistics_words() + kEnd, "[TDC]\nStatistics_to_flow=YES\n"), 0);
    ASSERT_EQ(zk_tdc_pipe_open2(handle, 1024, nullptr, nullptr), 0);
    measure(completion);
    const std::vector<uint32_t> stream = read_stream(handle, 256);
    ASSERT_EQ(stream.size(), 201u);
    EXPECT_EQ(stream[0], marker(-4));
    EXPECT_EQ(stream[200] & 0x0FFFFFFFu, 199u);
    uint32_t more = 0;
    EXPECT_EQ(zk_tdc_pipe_read2(handle, &more, sizeof more, 0), -17);
}

TEST_F(CallbackAndStreamPipes, the_old_interface_buffer_of_4096_bytes_stops_once_and_keeps_room_for_statistics) {
    std::string words = kStart;
    for (unsigned i = 0; i < 800; ++i) words += hit(1, i);
    files.write("sim.txt", words + statistics_words() + kEnd);
    ASSERT_EQ(zk_tdc_init(files.ini("[TDC]\nStatistics_to_flow=YES\n").c_str()), 0);
    void* address = nullptr;
    ASSERT_EQ(zk_tdc_alloc_buffer_v(4096, &address), 0);
    ASSERT_NE(address, nullptr);
    CompletionRecorder finals(true);
    ASSERT_EQ(zk_tdc_set_complete_callback(&finals, CompletionRecorder::callback), 0);
    ASSERT_EQ(zk_tdc_start_measure(100), 0);
    ASSERT_TRUE(finals.wait_for(1));
    EXPECT_EQ(finals.reasons(), std::vector<int>{ZK_REASON_BUFFER_FULL});

    // The separator and 766 events fill what the statistics leave free; the
    // statistics block still follows them.
    int count = 0;
    ASSERT_EQ(zk_tdc_get_events_count(&count), 0);
    EXPECT_EQ(count, 1024);
    const auto* buffer = static_cast<const uint32_t*>(address);
    EXPECT_EQ(buffer[0], marker(-4));
    EXPECT_EQ(buffer[1] & 0x0FFFFFFFu, 0u);
    EXPECT_EQ(buffer[766] & 0x0FFFFFFFu, 765u);
    EXPECT_EQ(buffer[767], marker(-5));
    statistics_t block{};
    ASSERT_EQ(zk_tdc_get_statistics(&block), 0);
    EXPECT_EQ(block.words[0], 1000u);
    EXPECT_EQ(std::memcmp(&buffer[768], &block, sizeof block), 0);
    EXPECT_EQ(zk_tdc_dealloc_buffer(), 0);
    EXPECT_EQ(zk_tdc_deinit(), 0);
}

namespace {

// Calls that would open, close or read a pipe of the device the callback
// came from, with what each returned.
struct ReentrantClient {
    int handle = -1;
    int statistics_pipe = -1;
    std::mutex mutex;
    std::vector<std::string> results;

    static ReentrantClient& of(void* priv) { return *static_cast<ReentrantClient*>(priv); }

    void try_everything(const char* where) {
        zk_pipe_statistics_params_t statistics{};
        void* buffer = nullptr;
        const std::pair<const char*, int> calls[] = {
            {"zk_pipe_open2", zk_pipe_open2(handle, ZK_PIPE_STATISTICS, &statistics)},
            {"zk_pipe_close2", zk_pipe_close2(handle, statistics_pipe)},
            {"zk_pipe_read2", zk_pipe_read2(handle, statistics_pipe, &buffer, 1000)},
            {"zk_tdc_pipe_open2", zk_tdc_pipe_open2(handle, 4096, nullptr, nullptr)},
            {"zk_tdc_pipe_close2", zk_tdc_pipe_close2(handle)},
        };
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& call : calls)
            results.push_back(std::string(where) + " " + call.first + " " + std::to_string(call.second));
    }
};

} // namespace

TEST_F(CallbackAndStreamPipes, a_callback_that_opens_closes_or_reads_pipes_of_its_device_gets_minus_11) {
    ASSERT_GE(open(kStart + hit(1, 5) + hit(1, 6) + kEnd), 0);
    ReentrantClient client;
    client.handle = handle;
    client.statistics_pipe = open_statistics_pipe();
    ASSERT_GE(client.statistics_pipe, 0);
    ASSERT_EQ(zk_tdc_pipe_open2(handle, 4096, nullptr, nullptr), 0);

    zk_pipe_user_callbacks_params_t user{};
    user.priv = &client;
    user.tdc_event = [](void* s, const zk_tdc_event*, uint64_t) { ReentrantClient::of(s).try_everything("events"); };
    user.end_of_measure = [](void* s) { ReentrantClient::of(s).try_everything("end"); };
    const zk_pipe_user_callbacks_params_t* record = &user;
    ASSERT_GE(open_callback_pipe(ZK_PIPE_USER_CALLBACKS, &record), 0);
    zk_pipe_buffered_data_callbacks_params_t buffered{};
    buffered.priv = &client;
    buffered.data = [](void* s, const zk_buffered_data*) { ReentrantClient::of(s).try_everything("data"); };
    buffered.max_buffered_data_len = 2;
    ASSERT_GE(open_callback_pipe(ZK_PIPE_BUFFERED_DATA_CALLBACKS, &buffered), 0);

    measure(completion);
    std::vector<std::string> expected;
    for (const char* where : {"events", "data", "end"})
        for (const char* call :
             {"zk_pipe_open2", "zk_pipe_close2", "zk_pipe_read2", "zk_tdc_pipe_open2", "zk_tdc_pipe_close2"})
            expected.push_back(std::string(where) + " " + call + " -11");
    std::vector<std::string> results;
    {
        std::lock_guard<std::mutex> lock(client.mutex);
        results = client.results;
    }
    std::stable_sort(results.begin(), results.end(), [&](const std::string& a, const std::string& b) {
        const auto rank = [](const std::string& s) { return s[0] == 'e' && s[1] == 'v' ? 0 : s[0] == 'd' ? 1 : 2; };
        return rank(a) < rank(b);
    });
    EXPECT_EQ(results, expected);
    // Everything still works from the client's own thread afterwards.
    EXPECT_EQ(zk_pipe_close2(handle, client.statistics_pipe), 0);
    EXPECT_EQ(zk_tdc_pipe_close2(handle), 0);
}

TEST_F(CallbackAndStreamPipes, client_threads_read_the_stream_and_the_statistics_while_measurements_run) {
    std::string words = kStart;
    for (unsigned i = 0; i < 1000; ++i) words += hit(i % 4, i) + (i % 100 == 0 ? kTick : "");
    ASSERT_GE(open(words + statistics_words() + kEnd, "[TDC]\nStatistics_to_flow=YES\nMilliseconds_to_flow=YES\n"),
              0);
    const int statistics = open_statistics_pipe();
    ASSERT_GE(statistics, 0);
    ASSERT_EQ(zk_tdc_pipe_open2(handle, 1 << 16, nullptr, nullptr), 0);
    std::atomic<uint64_t> callback_events{0};
    zk_pipe_user_callbacks_params_t user{};
    user.priv = &callback_events;
    user.tdc_event = [](void* s, const zk_tdc_event*, uint64_t n) { *static_cast<std::atomic<uint64_t>*>(s) += n; };
    const zk_pipe_user_callbacks_params_t* record = &user;
    ASSERT_GE(open_callback_pipe(ZK_PIPE_USER_CALLBACKS, &record), 0);

    constexpr int kMeasurements = 3;
    // The raw stream, drained while it fills.
    std::vector<uint32_t> stream;
    std::atomic<bool> done{false};
    std::thread stream_reader([&] {
        std::vector<uint8_t> bytes;
        uint8_t chunk[512];
        while (!done.load()) {
            const int got = zk_tdc_pipe_read2(handle, chunk, sizeof chunk, 20);
            if (got > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        }
        int got;
        while ((got = zk_tdc_pipe_read2(handle, chunk, sizeof chunk, 0)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        stream.resize(bytes.size() / 4);
        std::memcpy(stream.data(), bytes.data(), stream.size() * 4);
    });
    std::vector<uint32_t> first_words;
    std::thread statistics_reader([&] {
        for (int m = 0; m < kMeasurements; ++m) {
            statistics_t block{};
            if (read_statistics(statistics, block)) first_words.push_back(block.words[0]);
        }
    });
    for (int m = 0; m < kMeasurements; ++m) {
        CompletionRecorder one;
        measure(one);
    }
    statistics_reader.join();
    done = true;
    stream_reader.join();

    EXPECT_EQ(first_words, std::vector<uint32_t>(kMeasurements, 1000u));
    EXPECT_EQ(callback_events.load(), 1000u * kMeasurements);
    // Each measurement: separator, 1000 events among 10 ticks, statistics.
    constexpr size_t kPerMeasurement = 1 + 1000 + 10 + 1 + 256;
    ASSERT_EQ(stream.size(), kPerMeasurement * kMeasurements);
    for (int m = 0; m < kMeasurements; ++m) {
        SCOPED_TRACE(m);
        const uint32_t* words = &stream[kPerMeasurement * m];
        EXPECT_EQ(words[0], marker(-4));
        EXPECT_EQ(std::count(words, words + kPerMeasurement - 257, marker(-6)), 10);
        EXPECT_EQ(words[kPerMeasurement - 257], marker(-5));
        EXPECT_EQ(words[kPerMeasurement - 256], 1000u);
    }
}

// A close of the device from inside one of its data callbacks would have the
// processing thread wait for itself: it is refused like the pipe calls, and
// the device stays usable.
TEST_F(CallbackAndStreamPipes, a_data_callback_that_closes_its_device_gets_minus_11) {
    ASSERT_GE(open(kStart + hit(1, 5) + kEnd), 0);
    struct Closer {
        int handle = -1;
        std::atomic<int> result{1};
    } closer;
    closer.handle = handle;
    zk_pipe_user_callbacks_params_t user{};
    user.priv = &closer;
    user.tdc_event = [](void* s, const zk_tdc_event*, uint64_t) {
        auto& self = *static_cast<Closer*>(s);
        self.result = zk_tdc_deinit2(self.handle);
    };
    const zk_pipe_user_callbacks_params_t* record = &user;
    ASSERT_GE(open_callback_pipe(ZK_PIPE_USER_CALLBACKS, &record), 0);
    measure(completion);
    EXPECT_EQ(closer.result, -11);
    int status = -1;
    EXPECT_EQ(zk_tdc_get_status2(handle, &status), 0);
}

namespace {

// Everything the raw stream holds once a measurement has ended.
std::vector<uint32_t> drain_stream(int handle) {
    std::vector<uint32_t> words;
    std::vector<uint32_t> buffer(4096);
    for (;;) {
        const int got = zk_tdc_pipe_read2(handle, buffer.data(), buffer.size() * 4, 200);
        if (got <= 0) break;
        words.insert(words.end(), buffer.begin(), buffer.begin() + got / 4);
    }
    return words;
}

} // namespace

// With the raw stream as the only pipe the processing packs the hits
// straight into it; beside another pipe it hands them over as events. Both
// give the same words: runs longer than a stage, master resets and epochs
// of the sign counter between them, ticks.
TEST_F(CallbackAndStreamPipes, the_raw_stream_alone_or_beside_another_pipe_carries_the_same_words) {
    std::string words = kStart;
    for (unsigned k = 0; k < 12000; ++k) {
        if (k % 1000 == 999) words += kTick;
        if (k == 3000 || k == 7000) words += "FFFFFFF1\n"; // master reset
        if (k == 4000 || k == 9000) words += "FFFFFFF5\n"; // sign counter falls: a new epoch
        if (k == 6000) words += "FFFFFFF4\n";              // it rises: the latch takes the epoch
        words += hit(k % 16, k * 7919u);
    }
    // The master-reset count runs on from one measurement to the next: each
    // road gets a device of its own.
    const auto first_measurement = [&](bool beside_a_histogram) {
        EXPECT_GE(open(words + kEnd, "[TDC]\nRD_Format=-4\nMilliseconds_to_flow=YES\n"), 0);
        EXPECT_EQ(zk_tdc_pipe_open2(handle, 1 << 20, nullptr, nullptr), 0);
        if (beside_a_histogram) {
            EXPECT_GE(open_tdc_histogram(1024), 0);
        }
        CompletionRecorder recorder;
        measure(recorder);
        std::vector<uint32_t> stream = drain_stream(handle);
        EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        handle = -1;
        return stream;
    };
    const std::vector<uint32_t> alone = first_measurement(false);
    const std::vector<uint32_t> beside = first_measurement(true);

    size_t events = 0;
    for (uint32_t w : alone) events += w < 0xFFFFFFF0u;
    EXPECT_EQ(events, 12000u);
    EXPECT_EQ(alone, beside);
}

// A client closes the only other pipe while the stream runs: the processing
// switches from handing over events to packing into the lone stream, and
// no event is lost, doubled or moved.
TEST_F(CallbackAndStreamPipes, the_other_pipe_closed_while_the_stream_runs_leaves_every_event_in_place) {
    constexpr unsigned kHits = 400000;
    std::string words = kStart;
    words.reserve(10 * kHits);
    for (unsigned k = 0; k < kHits; ++k) {
        if (k % 5000 == 4999) words += kTick;
        words += hit(0, k);
    }
    ASSERT_GE(open(words + kEnd), 0);
    zk_tdc_format format{};
    ASSERT_EQ(zk_tdc_get_format2(handle, &format), 0);
    ASSERT_EQ(format.total_bits, 32);
    ASSERT_EQ(zk_tdc_pipe_open2(handle, 8 << 20, nullptr, nullptr), 0);
    const int histogram = open_tdc_histogram(64);
    ASSERT_GE(histogram, 0);

    // The client closes the histogram as soon as the first words arrive.
    std::atomic<bool> measured{false};
    std::atomic<int> close_result{1};
    std::vector<uint32_t> stream;
    std::thread client([&] {
        std::vector<uint32_t> buffer(4096);
        for (;;) {
            const bool after_end = measured;
            const int got = zk_tdc_pipe_read2(handle, buffer.data(), buffer.size() * 4, after_end ? 200 : 2);
            if (got > 0) {
                stream.insert(stream.end(), buffer.begin(), buffer.begin() + got / 4);
                if (close_result == 1) close_result = zk_pipe_close2(handle, histogram);
                continue;
            }
            if (after_end) break;
        }
    });
    measure(completion);
    measured = true;
    client.join();
    EXPECT_EQ(close_result.load(), 0);

    const uint32_t time_mask = format.time_data_length >= 32 ? ~0u : (1u << format.time_data_length) - 1;
    uint32_t next = 0;
    for (uint32_t w : stream) {
        if (w >= 0xFFFFFFF0u) continue;
        ASSERT_EQ((w >> format.time_data_offset) & time_mask, next);
        ++next;
    }
    EXPECT_EQ(next, kHits);
    EXPECT_EQ(zk_tdc_pipe_close2(handle), 0);
}

namespace {

// What the client of a raw event pipe hears about its fill level.
struct FillClient {
    std::mutex mutex;
    // The calls in order: 'a' almost full, 'f' full.
    std::string order;
    std::vector<std::pair<uint64_t, uint64_t>> almost_full; // (bytes buffered, capacity)

    static FillClient& of(void* priv) { return *static_cast<FillClient*>(priv); }
    static void on_almost_full(void* priv, uint64_t buffered, uint64_t capacity) {
        std::lock_guard<std::mutex> lock(of(priv).mutex);
        of(priv).order += 'a';
        of(priv).almost_full.emplace_back(buffered, capacity);
    }
    static void on_full(void* priv) {
        std::lock_guard<std::mutex> lock(of(priv).mutex);
        of(priv).order += 'f';
    }
};

} // namespace

// A client that reads nothing while a measurement runs lets its raw event
// pipe fill up. It is told that the pipe is almost full (more than 90 % and
// less than 99 %) before it is told that it is full, on both roads into
// the stream (hits packed straight into it, or handed over as events while
// a histogram is open beside it), also when the pipe is smaller than the
// blocks of words the processing writes at a time. What does not fit is
// dropped; the measurement ends as usual.
TEST_F(CallbackAndStreamPipes, a_raw_stream_that_fills_up_warns_almost_full_before_full) {
    struct Case {
        const char* name;
        size_t size;
        unsigned events;
        bool beside_a_histogram;
        bool fills; // else it never reaches 90 %
    };
    const Case cases[] = {
        {"16 KB alone", 16 << 10, 6000, false, true},
        {"16 KB beside a histogram", 16 << 10, 6000, true, true},
        {"128 KB alone", 128 << 10, 60000, false, true},
        {"128 KB beside a histogram", 128 << 10, 60000, true, true},
        {"4 KB alone, smaller than a block", 4 << 10, 3000, false, true},
        {"4 KB beside a histogram, smaller than a block", 4 << 10, 3000, true, true},
        {"64 KB alone, a quarter used", 64 << 10, 4000, false, false},
        {"64 KB beside a histogram, a quarter used", 64 << 10, 4000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string words = kStart;
        for (unsigned k = 0; k < c.events; ++k) words += hit(1, k);
        ASSERT_GE(open(words + kEnd), 0);
        FillClient client;
        const zk_tdc_pipe_fill_level_cb_t almost_full{&FillClient::on_almost_full, &client};
        const zk_tdc_pipe_overflow_cb_t full{&FillClient::on_full, &client};
        ASSERT_EQ(zk_tdc_pipe_open2(handle, c.size, &almost_full, &full), 0);
        if (c.beside_a_histogram) {
            ASSERT_GE(open_tdc_histogram(64), 0);
        }
        CompletionRecorder recorder(true);
        measure(recorder);
        EXPECT_EQ(recorder.reasons(), std::vector<int>{ZK_REASON_MEASUREMENT_COMPLETE});

        // The pipe holds the first events; the rest was dropped.
        const std::vector<uint32_t> stream = drain_stream(handle);
        const size_t held = c.fills ? c.size / 4 : c.events;
        ASSERT_EQ(stream.size(), held);
        EXPECT_EQ(stream.front() & 0x0FFFFFFFu, 0u);
        EXPECT_EQ(stream.back() & 0x0FFFFFFFu, held - 1);

        // Closed first, outside the client's lock, which its callbacks take.
        EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        handle = -1;
        std::lock_guard<std::mutex> lock(client.mutex);
        if (!c.fills) {
            EXPECT_EQ(client.order, "");
        } else {
            ASSERT_FALSE(client.order.empty());
            EXPECT_EQ(client.order.front(), 'a') << client.order;
            EXPECT_NE(client.order.find('f'), std::string::npos) << client.order;
        }
        for (const auto& [buffered, capacity] : client.almost_full) {
            EXPECT_EQ(capacity, c.size);
            EXPECT_GT(buffered * 100, capacity * 90);
            EXPECT_LT(buffered * 100, capacity * 99);
        }
    }
}
