// Where a measurement of a 64-bit word stream ends, end to end over the
// simulated device: the device must stop replaying its word file exactly
// where the processing ends the measurement, or one start turns into a
// stream of measurements. Without TDC:NewSigns a 64-bit stream ends at
// EndOfMeasure and at the word of all ones; with them at EndOfMeasure only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "WordFileText.h"
#include "zkTDC1.h"

namespace {

using word_text::word64;

const std::string kStart64 = word64(0xFFFFFFFFFFFFFFFCull);
const std::string kEnd64 = word64(0xFFFFFFFFFFFFFFF0ull);
const std::string kAllOnes64 = word64(0xFFFFFFFFFFFFFFFFull);
const std::string kNop64 = word64(0xFFFFFFFFFFFFFFFEull);

// A position word of DLD:SD_Format 1: x in bits 0 to 9, y in 10 to 19, the
// time sum above.
std::string position64(uint64_t x, uint64_t y, uint64_t sum) { return word64(x | (y << 10) | (sum << 20)); }

// Positions of 10-bit fields count from the middle of the field (512) and
// gain the default window's pre-offset (4096).
constexpr uint16_t position_of(uint16_t field) { return static_cast<uint16_t>(field - 512 + 4096); }

struct Dld {
    uint16_t x;
    uint16_t y;
    uint64_t sum;
    bool operator==(const Dld& o) const { return x == o.x && y == o.y && sum == o.sum; }
};
std::ostream& operator<<(std::ostream& out, const Dld& d) {
    return out << "{x " << d.x << ", y " << d.y << ", sum " << d.sum << "}";
}

// What a user-callbacks client sees: one text per call, and the positions.
class UserClient {
public:
    zk_pipe_user_callbacks_params_t record() {
        zk_pipe_user_callbacks_params_t p{};
        p.priv = this;
        p.start_of_measure = [](void* s) { of(s).note("start"); };
        p.end_of_measure = [](void* s) { of(s).note("end"); };
        p.statistics = [](void* s, const statistics_t*) { of(s).note("statistics"); };
        p.dld_event = [](void* s, const zk_dld_event* e, uint64_t n) {
            UserClient& self = of(s);
            std::lock_guard<std::mutex> lock(self.mutex_);
            for (uint64_t k = 0; k < n; ++k) {
                self.calls_.push_back("event");
                self.events_.push_back({e[k].dif1, e[k].dif2, e[k].sum});
            }
        };
        return p;
    }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<Dld> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    static UserClient& of(void* priv) { return *static_cast<UserClient*>(priv); }
    void note(const char* call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<Dld> events_;
};

struct Road {
    const char* name;
    int dp_type;
    // Extra lines of the [TDC] section.
    std::string tdc;
};

void PrintTo(const Road& r, std::ostream* out) { *out << r.name; }

// Every road that decodes 64-bit position words of a 2D delay line.
const Road kRoads[] = {
    {"zero_fast_road", 0, ""},
    // The local time sorting keeps data processing zero off its fast roads.
    {"zero_general_road", 0, "ChronoStack=YES\nChronoDepth=4\nExtendedTimeRange=YES\n"},
    {"two", 2, ""},
    {"one", 1, ""},
};

struct File {
    const char* name;
    std::string words;
    // Extra lines of the [TDC] section.
    std::string tdc;
};

void PrintTo(const File& f, std::ostream* out) { *out << f.name; }

// Two positions between a start and the end of a 64-bit stream.
const std::string kPositions = position64(10, 20, 3000) + position64(700, 600, 4000);
const File kFiles[] = {
    {"ends_at_all_ones_without_new_signs", kStart64 + kPositions + kAllOnes64, ""},
    {"ends_at_end_of_measure_without_new_signs", kStart64 + kPositions + kEnd64, ""},
    // The words after the end belong to no measurement; with the new signs
    // the word of all ones is a Nop.
    {"ends_at_end_of_measure_with_new_signs", kStart64 + kPositions + kAllOnes64 + kEnd64 + kNop64, "NewSigns=YES\n"},
};

class StreamEnd64 : public ::testing::TestWithParam<std::tuple<Road, File>> {};

} // namespace

TEST_P(StreamEnd64, one_start_gives_one_measurement_of_the_file) {
    const Road& road = std::get<0>(GetParam());
    const File& file = std::get<1>(GetParam());
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    files.write("sim.txt", file.words);
    files.write("device.ini", "[TDC]\nConfVsn=1\nnBytes=8\nSimulationDataFile=" + files.path("sim.txt") + "\n" +
                                  road.tdc + file.tdc +
                                  "[device]\ndev_count=1\ndev_class=2\ndet_type=2DDLD\n[control]\nSimulation=1\n"
                                  "dpType=" +
                                  std::to_string(road.dp_type) + "\n[DLD]\nSD_Format=1\nMultiHitDepth=0\n");
    const int handle = zk_tdc_init_inifile(files.path("device.ini").c_str());
    ASSERT_GE(handle, 0);
    UserClient client;
    const zk_pipe_user_callbacks_params_t params = client.record();
    const zk_pipe_user_callbacks_params_t* record = &params;
    const int pipe = zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record);
    EXPECT_GE(pipe, 0);
    CompletionRecorder completion(true);
    EXPECT_EQ(zk_tdc_set_complete_callback2(handle, &completion, CompletionRecorder::callback), 0);

    // Two starts, each waited for: whatever the first one left behind has
    // reached the client before the second one's end does.
    for (size_t start = 1; start <= 2; ++start) {
        EXPECT_EQ(zk_tdc_start_measure2(handle, 200), 0);
        EXPECT_TRUE(completion.wait_for(start));
    }
    if (pipe >= 0) {
        EXPECT_EQ(zk_pipe_close2(handle, pipe), 0);
    }
    EXPECT_EQ(zk_tdc_deinit2(handle), 0);

    EXPECT_EQ(completion.reasons(),
              (std::vector<int>{ZK_REASON_MEASUREMENT_COMPLETE, ZK_REASON_MEASUREMENT_COMPLETE}));
    const std::vector<std::string> one{"start", "event", "event", "statistics", "end"};
    std::vector<std::string> two = one;
    two.insert(two.end(), one.begin(), one.end());
    const std::vector<std::string> calls = client.calls();
    EXPECT_EQ(calls.size(), two.size());
    if (calls.size() < 40) {
        EXPECT_EQ(calls, two);
    }
    const Dld first{position_of(10), position_of(20), 3000};
    const Dld second{position_of(700), position_of(600), 4000};
    const std::vector<Dld> events = client.events();
    if (events.size() < 40) {
        EXPECT_EQ(events, (std::vector<Dld>{first, second, first, second}));
    }
}

INSTANTIATE_TEST_SUITE_P(RoadsAndFiles, StreamEnd64,
                         ::testing::Combine(::testing::ValuesIn(kRoads), ::testing::ValuesIn(kFiles)),
                         [](const ::testing::TestParamInfo<std::tuple<Road, File>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
