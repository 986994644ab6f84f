// Several client threads on one simulated device for a few seconds:
// configuration and property reads during starts, start/interrupt/status, a
// reader waiting in the raw pipe, completion callbacks that call back into
// the library, and a close either from another thread or from inside the
// completion callback. Run under the sanitizers, it must end with no report
// and no hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

using Clock = std::chrono::steady_clock;

// Not 0: every start then re-reads the ini file while other threads read it.
constexpr int kStressDebugLevel = 2;

constexpr auto kRunTime = std::chrono::seconds(3);
constexpr auto kHangGuard = std::chrono::seconds(30);

// One round: a device, its client threads and who closes it.
struct Round {
    int handle = -1;
    bool close_from_callback = false;
    std::atomic<bool> closing{false};
    std::atomic<int> completions{0};
    std::atomic<int> callback_deinit_result{1};
    std::atomic<bool> closed_by_callback{false};
    // Results no client may see: anything but these is counted.
    std::atomic<int> unexpected{0};

    void expect_one_of(int result, std::initializer_list<int> allowed) {
        for (int a : allowed)
            if (result == a) return;
        ++unexpected;
    }

    static void callback(void* priv, int reason) {
        auto* self = static_cast<Round*>(priv);
        self->expect_one_of(reason, {1, 2, 3, 4});
        ++self->completions;
        // Calls back into the library, also while the device is being
        // closed (they then find the handle gone).
        int status = 0;
        self->expect_one_of(zk_tdc_get_status2(self->handle, &status), {0, -10});
        char value[16];
        self->expect_one_of(zk_tdc_config_get_key(self->handle, "control:Simulation", value, sizeof value, ""),
                            {0, -10});
        if (self->close_from_callback && self->completions >= 2 && !self->closed_by_callback) {
            self->callback_deinit_result = zk_tdc_deinit2(self->handle);
            self->closed_by_callback = true;
        }
    }
};

// Until the handle is gone: configuration and property reads.
void read_configuration(Round& round) {
    char value[64];
    for (;;) {
        const int result = zk_tdc_config_get_key(round.handle, "control:iterations", value, sizeof value, "1");
        round.expect_one_of(result, {0, -10});
        if (result == -10) return;
        int channels = 0;
        round.expect_one_of(zk_tdc_get_device_properties2(round.handle, 2, &channels), {0, -10});
        zk_event_record_sizes_t sizes{};
        round.expect_one_of(zk_tdc_get_device_properties2(round.handle, 3, &sizes), {0, -10});
        zk_tdc_format format{};
        round.expect_one_of(zk_tdc_get_format2(round.handle, &format), {0, -10});
    }
}

// Until the handle is gone: starts, status queries and interrupts.
void measure(Round& round) {
    for (int i = 0;; ++i) {
        const int started = zk_tdc_start_measure2(round.handle, 5);
        round.expect_one_of(started, {0, -11, -10});
        if (started == -10) return;
        int status = 0;
        round.expect_one_of(zk_tdc_get_status2(round.handle, &status), {0, -10});
        if (i % 3 == 0) round.expect_one_of(zk_tdc_interrupt2(round.handle), {0, -11, -10});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reads the raw event pipe with a long time-out until the close ends it.
int read_raw_pipe(Round& round) {
    std::vector<char> buffer(4096);
    for (;;) {
        const int result = zk_tdc_pipe_read2(round.handle, buffer.data(), buffer.size(), 600000);
        if (result < 0) return result;
    }
}

// Reads the statistics pipe with a long time-out until the close ends it.
int read_statistics_pipe(Round& round, int pipe) {
    for (;;) {
        void* buffer = nullptr;
        const int result = zk_pipe_read2(round.handle, pipe, &buffer, 600000);
        if (result < 0) return result;
    }
}

// Rounds of a device with its client threads for a few seconds; with
// `statistics`, a statistics pipe is read besides the raw event pipe.
void run_rounds(const std::string& ini, bool statistics) {
    const auto end = Clock::now() + kRunTime;
    int rounds = 0;
    while (Clock::now() < end || rounds < 4) {
        Round round;
        round.close_from_callback = rounds % 2 == 1;
        round.handle = zk_tdc_init_inifile(ini.c_str());
        ASSERT_GE(round.handle, 0) << "round " << rounds;
        ASSERT_EQ(zk_tdc_set_complete_callback2(round.handle, &round, &Round::callback), 0);
        ASSERT_EQ(zk_tdc_pipe_open2(round.handle, 1 << 16, nullptr, nullptr), 0);
        zk_pipe_statistics_params_t params{};
        const int statistics_pipe = statistics ? zk_pipe_open2(round.handle, ZK_PIPE_STATISTICS, &params) : -1;
        if (statistics) {
            ASSERT_GE(statistics_pipe, 0) << "round " << rounds;
        }

        std::atomic<int> reader_result{1};
        std::atomic<int> statistics_result{-10};
        std::thread reader([&] { reader_result = read_raw_pipe(round); });
        std::thread statistics_reader([&] {
            if (statistics) statistics_result = read_statistics_pipe(round, statistics_pipe);
        });
        std::thread configuration([&] { read_configuration(round); });
        std::thread measurer([&] { measure(round); });

        const auto give_up = Clock::now() + kHangGuard;
        if (round.close_from_callback) {
            while (!round.closed_by_callback && Clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(round.closed_by_callback) << "round " << rounds;
            EXPECT_EQ(round.callback_deinit_result, 0) << "round " << rounds;
            // Without the completions the threads would wait forever.
            if (!round.closed_by_callback) zk_tdc_deinit2(round.handle);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + rounds % 5 * 10));
            EXPECT_EQ(zk_tdc_deinit2(round.handle), 0) << "round " << rounds;
        }
        reader.join();
        statistics_reader.join();
        configuration.join();
        measurer.join();
        EXPECT_LT(Clock::now(), give_up) << "round " << rounds;
        EXPECT_EQ(reader_result, -10) << "round " << rounds;
        EXPECT_EQ(statistics_result, -10) << "round " << rounds;
        EXPECT_EQ(round.unexpected, 0) << "round " << rounds;
        ++rounds;
    }
}

TEST(ConcurrentClients, calls_from_many_threads_and_callbacks_survive_every_way_of_closing) {
    SimulatedDeviceFiles files;
    run_rounds(files.ini("DebugLevel=" + std::to_string(kStressDebugLevel) + "\n"), false);
}

// The same with data processing one, which hands events and statistics
// blocks to the pipes on its own thread while clients read and close.
TEST(ConcurrentClients, processing_one_feeding_the_pipes_survives_every_way_of_closing) {
    SimulatedDeviceFiles files;
    files.write("sim.txt", "FFFFFFFC\n00000011\n00000012\nFFFFFFF0\n");
    files.write("one.ini", "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") +
                               "\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=2\n"
                               "[control]\nSimulation=1\ndpType=1\n");
    run_rounds(files.path("one.ini"), true);
}

// The older processing loops hand measurements over on their own thread
// (statistics, end, done flags) while clients start, read and close: each
// kind with a short word file of its own, and a statistics pipe read.
struct OlderLoop {
    const char* name;
    const char* det_type;
    const char* sections;
    const char* words;
    const char* control = "";
};

class OlderLoopsUnderClients : public ::testing::TestWithParam<OlderLoop> {};

TEST_P(OlderLoopsUnderClients, survive_every_way_of_closing) {
    const OlderLoop& loop = GetParam();
    SimulatedDeviceFiles files;
    files.write("sim.txt", loop.words);
    files.write("older.ini", "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") + "\n" + loop.sections +
                                 "[device]\ndev_count=1\ndet_type=" + loop.det_type + "\n[control]\nSimulation=1\n" +
                                 loop.control);
    run_rounds(files.path("older.ini"), true);
}

// Start, a few hits or a quad, statistics words, end.
constexpr const char* kQuadWords =
    "FFFFFFFC\n0000044C\n100003E8\n200004B0\n3000044C\nFFFFFFFB\n00000001\n00000002\nFFFFFFF0\n";
constexpr const char* kQuadSections =
    "[DLD]\nSD_Format=-1\nMultiHitDepth=0\nTDCChannelForX1=0\nTDCChannelForX2=1\nTDCChannelForY1=2\n"
    "TDCChannelForY2=3\n";

INSTANTIATE_TEST_SUITE_P(
    Kinds, OlderLoopsUnderClients,
    ::testing::Values(OlderLoop{"zero_tdc", "TDC", "", "FFFFFFFC\n1000012C\n20000190\nFFFFFFF0\n"},
                      OlderLoop{"zero_2d_quad", "2DDLD", kQuadSections, kQuadWords},
                      OlderLoop{"two_2d_quad", "2DDLD", kQuadSections, kQuadWords, "dpType=2\n"},
                      OlderLoop{"hr", "2DDLDHR", "[DLD]\nSD_Format=-1\n",
                                "FFFFFFFC\n00000064\n1000003C\n200000C8\n30000078\nFFFFFFF0\n"},
                      OlderLoop{"srm", "SRM", "",
                                "FFFFFFFC\nFFFFFFF6\n00001234\n04030201\nFFFFFFF9\nFFFFFFF8\n0000BEEF\nFFFFFFF0\n"},
                      OlderLoop{"counter1", "COUNTER1", "", "FFFFFFFC\n00000021\nFFFFFFF0\nFFFFFFFE\n"}),
    [](const ::testing::TestParamInfo<OlderLoop>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A client's user callbacks that only count what they are handed.
struct CountingCallbacks {
    std::atomic<uint64_t> events{0};

    zk_pipe_user_callbacks_params_t params() {
        zk_pipe_user_callbacks_params_t p{};
        p.priv = this;
        p.tdc_event = [](void* self, const zk_tdc_event*, uint64_t count) {
            static_cast<CountingCallbacks*>(self)->events += count;
        };
        p.dld_event = [](void* self, const zk_dld_event*, uint64_t count) {
            static_cast<CountingCallbacks*>(self)->events += count;
        };
        return p;
    }
};

// Until the handle is gone: an x-y image, a user-callbacks pipe and a
// statistics pipe opened and closed in turn, so that the set of pipes that
// take events (and TDC events) changes while the processing thread bins.
void open_and_close_pipes(int handle, CountingCallbacks& callbacks) {
    for (int i = 0;; ++i) {
        zk_pipe_dld_image_xy_params_t image{};
        image.depth = ZK_DEPTH_U32;
        image.channel = -1;
        image.binning = {1, 1, 1};
        image.roi_size = {64, 64, UINT64_MAX};
        const int image_pipe = zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &image);
        if (image_pipe == -10) return;
        int callback_pipe = -1;
        if (i % 2 == 0) {
            const zk_pipe_user_callbacks_params_t params = callbacks.params();
            const zk_pipe_user_callbacks_params_t* record = &params;
            callback_pipe = zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record);
        }
        zk_pipe_statistics_params_t statistics{};
        const int statistics_pipe = i % 3 == 0 ? zk_pipe_open2(handle, ZK_PIPE_STATISTICS, &statistics) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        void* buffer = nullptr;
        if (image_pipe >= 0) zk_pipe_read2(handle, image_pipe, &buffer, 0);
        for (int pipe : {image_pipe, callback_pipe, statistics_pipe})
            if (pipe >= 0) zk_pipe_close2(handle, pipe);
    }
}

struct PipeChurn {
    const char* name;
    const char* sections;
    const char* words;
};

class PipesChangingDuringMeasurements : public ::testing::TestWithParam<PipeChurn> {};

// Delay-line devices whose roads ask the pipe list which pipes take events
// (the image's position stage, the quads without TDC events) while clients
// open and close pipes, start measurements and close the device.
TEST_P(PipesChangingDuringMeasurements, survive_and_close) {
    const PipeChurn& churn = GetParam();
    SimulatedDeviceFiles files;
    std::string words;
    for (int k = 0; k < 200; ++k) words += churn.words;
    files.write("sim.txt", words);
    files.write("churn.ini", "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") + "\n" + churn.sections +
                                 "[device]\ndev_count=1\ndet_type=2DDLD\n[control]\nSimulation=1\n");
    for (int round = 0; round < 3; ++round) {
        const int handle = zk_tdc_init_inifile(files.path("churn.ini").c_str());
        ASSERT_GE(handle, 0);
        CountingCallbacks callbacks;
        Round measuring;
        measuring.handle = handle;
        std::thread measurer([&] { measure(measuring); });
        std::thread opener([&] { open_and_close_pipes(handle, callbacks); });
        std::thread second_opener([&] { open_and_close_pipes(handle, callbacks); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        measurer.join();
        opener.join();
        second_opener.join();
        EXPECT_EQ(measuring.unexpected, 0) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, PipesChangingDuringMeasurements,
    ::testing::Values(PipeChurn{"positions", "[DLD]\nSD_Format=1\n",
                                "FFFFFFFC\n00100010\n00200020\n00300030\n00400040\nFFFFFFFA\n00500050\nFFFFFFF0\n"},
                      PipeChurn{"quads", kQuadSections, kQuadWords},
                      PipeChurn{"multi_hit_quads",
                                "[DLD]\nSD_Format=-1\nMultiHitDepth=4\nTDCChannelForX1=0\nTDCChannelForX2=1\n"
                                "TDCChannelForY1=2\nTDCChannelForY2=3\n",
                                kQuadWords}),
    [](const ::testing::TestParamInfo<PipeChurn>& info) { return std::string(info.param.name); });

} // namespace
