// Where the older processing loops place delay-line positions. The radial
// cut (DLD:RCut, active below 200000): an event outside it reaches no image
// and no event pipe, whatever offsets its position would carry, on the
// image's own binning road (the image the one pipe taking events) and on the
// road of the events alike; data processing one has no radial cut. Window
// and offset keys at the ends of the int range: a position beyond the int
// range is dropped like a negative one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "WordFileText.h"
#include "zkTDC1.h"

namespace position_placement_test {

using word_text::word;

// The image covers 0 to 8191 on both axes in cells of 64: the default
// window's pre-offset of 4096 puts the kept event into cell (64, 64); a cut
// position moved by that offset from anywhere near (-4096, -4096) would show
// in a low cell.
constexpr uint32_t kBin = 64;
constexpr uint32_t kSide = 128;
constexpr uint32_t kPre = 4096;

// A radius of 10 pixels of size 1.
const std::string kCut = "RCut=10000\npix_size_x=1\npix_size_y=1\n";

struct Position {
    uint32_t x;
    uint32_t y;
    bool operator==(const Position& o) const { return x == o.x && y == o.y; }
    bool operator<(const Position& o) const { return y != o.y ? y < o.y : x < o.x; }
};

std::ostream& operator<<(std::ostream& out, const Position& p) { return out << "(" << p.x << ", " << p.y << ")"; }

// The times of a quad's hits on channels 0 to 3: x = t0 - t1, y = t2 - t3.
struct Quad {
    uint32_t t[4];
};

// Raw hits of a 2D delay line, one measurement.
std::string quad_file(std::initializer_list<Quad> quads) {
    std::string words = word(0xFFFFFFFC);
    for (const Quad& q : quads)
        for (uint32_t c = 0; c < 4; ++c) words += word((c << 28) | q.t[c]);
    return words + word(0xFFFFFFF0);
}

// Outside: x 20, y 0 (radius 20); inside: x 3, y 4 (radius 5).
std::string quad_file() { return quad_file({{{1020, 1000, 910, 910}}, {{1003, 1000, 904, 900}}}); }

// Position words of DLD:SD_Format 1: 10-bit x and y counted from 512, the
// sum above. The same two positions, each repeated so that the words also
// go through the runs of several words at a time.
std::string position_file() {
    std::string words = word(0xFFFFFFFC);
    for (int k = 0; k < 8; ++k) {
        words += word((512 + 20) | (512u << 10) | (30u << 20));
        words += word((512 + 3) | ((512 + 4) << 10) | (40u << 20));
    }
    return words + word(0xFFFFFFF0);
}

// Keeps the positions of the DLD events and notes the end.
class PositionClient {
public:
    zk_pipe_user_callbacks_params_t record() {
        zk_pipe_user_callbacks_params_t p{};
        p.priv = this;
        p.end_of_measure = [](void* self) { static_cast<PositionClient*>(self)->end(); };
        p.dld_event = [](void* self, const zk_dld_event* e, uint64_t n) {
            static_cast<PositionClient*>(self)->add(e, n);
        };
        return p;
    }

    // The limit only guards against a hang.
    std::vector<Position> positions_at_end() {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait_for(lock, std::chrono::seconds(20), [&] { return ended_; });
        return positions_;
    }

private:
    void add(const zk_dld_event* e, uint64_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint64_t k = 0; k < n; ++k) positions_.push_back({e[k].dif1, e[k].dif2});
    }
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        cond_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<Position> positions_;
    bool ended_ = false;
};

struct Outcome {
    std::vector<uint32_t> image;
    std::vector<Position> events; // empty unless the events were asked for
};

// One measurement with an image, and with a callbacks pipe beside it when
// `with_events` (which takes the image off its own binning road).
void measure(const std::string& words, const std::string& det_type, const std::string& ini_lines, bool with_events,
             Outcome& out) {
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    files.write("sim.txt", words);
    const int h = zk_tdc_init_inifile(files.ini(ini_lines, det_type).c_str());
    ASSERT_GE(h, 0);
    zk_pipe_dld_image_xy_params_t image{};
    image.depth = ZK_DEPTH_U32;
    image.channel = -1;
    image.binning = {kBin, kBin, 1};
    image.roi_offset = {0, 0, 0};
    image.roi_size = {kSide, kSide, UINT64_MAX};
    const int image_pipe = zk_pipe_open2(h, ZK_PIPE_DLD_IMAGE_XY, &image);
    EXPECT_GE(image_pipe, 0);
    PositionClient client;
    const zk_pipe_user_callbacks_params_t params = client.record();
    const zk_pipe_user_callbacks_params_t* record = &params;
    if (with_events) {
        EXPECT_GE(zk_pipe_open2(h, ZK_PIPE_USER_CALLBACKS, &record), 0);
    }
    CompletionRecorder completion;
    EXPECT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    EXPECT_EQ(zk_tdc_start_measure2(h, 100), 0);
    EXPECT_TRUE(completion.wait_for(1));
    void* buffer = nullptr;
    if (zk_pipe_read2(h, image_pipe, &buffer, 10000) >= 0 && buffer != nullptr) {
        const auto* cells = static_cast<const uint32_t*>(buffer);
        out.image.assign(cells, cells + size_t{kSide} * kSide);
    }
    if (with_events) out.events = client.positions_at_end();
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

// The cells of an image that hold events, by (x, y) cell.
std::map<Position, uint32_t> filled_cells(const std::vector<uint32_t>& image) {
    std::map<Position, uint32_t> cells;
    for (size_t i = 0; i < image.size(); ++i)
        if (image[i] != 0) cells[{static_cast<uint32_t>(i % kSide), static_cast<uint32_t>(i / kSide)}] = image[i];
    return cells;
}

struct Case {
    const char* name;
    std::string words;
    std::string ini;
    // The events that reach the pipes, each `repeats` times.
    std::vector<Position> kept;
    uint32_t repeats;
};

} // namespace position_placement_test

using namespace position_placement_test;

TEST(RadialCut, an_event_outside_the_cut_reaches_no_image_and_no_event_pipe) {
    const std::string quads = "[DLD]\nSD_Format=-1\nMultiHitDepth=0\n" + kCut;
    const std::string words = "[DLD]\nSD_Format=1\n" + kCut;
    const Position inside{kPre + 3, kPre + 4};
    const Case cases[] = {
        {"raw hits, data processing zero", quad_file(), quads, {inside}, 1},
        {"raw hits, data processing 2", quad_file(), "dpType=2\n" + quads, {inside}, 1},
        {"position words, data processing zero", position_file(), words, {inside}, 8},
        {"position words, data processing 2", position_file(), "dpType=2\n" + words, {inside}, 8},
        // The same settings without a cut: both events arrive.
        {"raw hits, cut off at 200000",
         quad_file(),
         "[DLD]\nSD_Format=-1\nMultiHitDepth=0\nRCut=200000\n",
         {{kPre + 20, kPre}, inside},
         1},
    };
    for (const Case& c : cases) {
        for (const bool with_events : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (with_events ? ", image beside an event pipe" : ", image alone"));
            Outcome out;
            ASSERT_NO_FATAL_FAILURE(measure(c.words, "2DDLD", c.ini, with_events, out));
            std::map<Position, uint32_t> expected;
            for (const Position& p : c.kept) expected[{p.x / kBin, p.y / kBin}] += c.repeats;
            EXPECT_EQ(filled_cells(out.image), expected);
            if (!with_events) continue;
            std::vector<Position> events;
            for (uint32_t k = 0; k < c.repeats; ++k)
                for (const Position& p : c.kept) events.push_back(p);
            EXPECT_EQ(out.events, events);
        }
    }
}

// Data processing one corrects positions without a radial cut.
TEST(RadialCut, data_processing_one_has_no_radial_cut) {
    Outcome out;
    ASSERT_NO_FATAL_FAILURE(measure(quad_file(), "2DDLD", "dpType=1\n[DLD]\nSD_Format=-1\nMultiHitDepth=0\n" + kCut,
                                    true, out));
    EXPECT_EQ(out.events, (std::vector<Position>{{kPre + 20, kPre}, {kPre + 3, kPre + 4}}));
}

// The 2DDLDHR loops: one particle through quads 0 to 2 at dif1 40, dif2 80.
TEST(RadialCut, a_2ddldhr_event_outside_the_cut_reaches_no_event_pipe) {
    std::string particle = word(0xFFFFFFFC);
    const uint32_t times[4] = {100, 60, 200, 120};
    for (uint32_t channel = 0; channel < 12; ++channel) particle += word((channel << 28) | times[channel & 3]);
    particle += word(0xFFFFFFF0);
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "no cut");
        Outcome out;
        ASSERT_NO_FATAL_FAILURE(measure(particle, "2DDLDHR", "[DLD]\nSD_Format=-1\n" + (cut ? kCut : std::string()),
                                        true, out));
        EXPECT_EQ(out.events.size(), cut ? 0u : 1u);
    }
}

// x -5 and x 20 (both y 0), as raw hits and as position words.
std::string quads_left_and_right() { return quad_file({{{1000, 1005, 910, 910}}, {{1020, 1000, 910, 910}}}); }

std::string words_left_and_right() {
    return word(0xFFFFFFFC) + word((512 - 5) | (512u << 10) | (30u << 20)) +
           word((512 + 20) | (512u << 10) | (40u << 20)) + word(0xFFFFFFF0);
}

TEST(PositionOffsets, window_and_offset_keys_at_the_ends_of_the_int_range_drop_what_leaves_it) {
    struct Row {
        const char* name;
        std::string dld;
        bool checked;                 // else only that the measurement ends
        std::vector<Position> events; // x and y as their low 16 bits
    };
    const Row rows[] = {
        // A pre-offset of 2^31 is held to 2^31 - 1: x -5 lands at 2^31 - 6,
        // x 20 beyond the int range.
        {"TimeDif1Min=-2147483648", "TimeDif1Min=-2147483648\n", true, {{0xFFFA, kPre}}},
        // y takes 4096 - 2^31 and more: every position below 0.
        {"ShiftY=-2147483648", "ShiftY=-2147483648\n", true, {}},
        {"TimeDif2Min=2147483647", "TimeDif2Min=2147483647\n", true, {}},
        {"pre-offset and shift at the top", "TimeDif1Min=-2147483648\nShiftX=2147483647\n", false, {}},
        {"pre-offset and shift at the bottom", "TimeDif1Min=2147483647\nShiftX=-2147483648\n", false, {}},
    };
    struct Road {
        const char* name;
        std::string words;
        std::string control;
        std::string dld;
    };
    const Road roads[] = {
        {"raw hits, data processing zero", quads_left_and_right(), "", "SD_Format=-1\nMultiHitDepth=0\n"},
        {"raw hits, data processing 2", quads_left_and_right(), "dpType=2\n", "SD_Format=-1\nMultiHitDepth=0\n"},
        {"position words, data processing zero", words_left_and_right(), "", "SD_Format=1\n"},
        {"position words, data processing 2", words_left_and_right(), "dpType=2\n", "SD_Format=1\n"},
    };
    for (const Road& road : roads) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(road.name) + ", " + row.name);
            Outcome out;
            ASSERT_NO_FATAL_FAILURE(measure(road.words, "2DDLD", road.control + "[DLD]\n" + road.dld + row.dld, true,
                                            out));
            if (row.checked) {
                EXPECT_EQ(out.events, row.events);
            }
        }
    }
}

// One particle of a 2DDLDHR detector through quads 0 to 2 at dif1 40, dif2
// 80.
std::string hr_particle() {
    std::string words = word(0xFFFFFFFC);
    const uint32_t times[4] = {100, 60, 200, 120};
    for (uint32_t channel = 0; channel < 12; ++channel) words += word((channel << 28) | times[channel & 3]);
    return words + word(0xFFFFFFF0);
}

// An offset whose sum with a position leaves the int range: the position is
// dropped on every road, never wrapped back onto a small coordinate. Data
// processing zero and 2 drop the event; data processing one and the 2DDLDHR
// loop hand it on at x -1 (0xFFFF in the event's 16 bits), which no image
// shows. A row of ordinary offsets shows the roads agreeing where nothing
// overflows.
TEST(PositionOffsets, a_position_moved_beyond_the_int_range_is_dropped_on_every_road) {
    enum class Kind { Zero, One, HR };
    struct Road {
        const char* name;
        Kind kind;
        bool quads; // raw hits, else position words
        std::string det_type;
        std::string words;
        std::string control;
        std::string dld;
    };
    const std::string hits = "SD_Format=-1\nMultiHitDepth=0\n";
    const std::string position_words = "SD_Format=1\n";
    const Road roads[] = {
        {"raw hits, data processing zero", Kind::Zero, true, "2DDLD", quads_left_and_right(), "", hits},
        {"raw hits, data processing 2", Kind::Zero, true, "2DDLD", quads_left_and_right(), "dpType=2\n", hits},
        {"raw hits, data processing one", Kind::One, true, "2DDLD", quads_left_and_right(), "dpType=1\n", hits},
        {"position words, data processing zero", Kind::Zero, false, "2DDLD", words_left_and_right(), "",
         position_words},
        {"position words, data processing 2", Kind::Zero, false, "2DDLD", words_left_and_right(), "dpType=2\n",
         position_words},
        {"position words, data processing one", Kind::One, false, "2DDLD", words_left_and_right(), "dpType=1\n",
         position_words},
        {"2DDLDHR", Kind::HR, true, "2DDLDHR", hr_particle(), "", "SD_Format=-1\n"},
    };
    constexpr uint32_t kDropped = 0xFFFF;
    struct Row {
        const char* name;
        std::string dld;
        // The events of x -5 and x 20 (y 0) on the roads of data processing
        // zero and 2, and on those of data processing one, as raw hits and
        // as position words; the 2DDLDHR loop's event of its particle.
        std::vector<Position> zero;
        std::vector<Position> one_quads;
        std::vector<Position> one_words;
        std::vector<Position> hr_events;
    };
    const Row rows[] = {
        {"ordinary shift",
         "ShiftX=100\n",
         {{kPre + 95, kPre}, {kPre + 120, kPre}},
         {{kPre + 95, kPre}, {kPre + 120, kPre}},
         {{kPre + 95, kPre}, {kPre + 120, kPre}},
         {{kPre + 140, kPre + 80}}},
        // The pre-offset, held to 2^31 - 1, and the shift add up to 2^32 - 2:
        // as a 32-bit sum -2, which would put x 20 at 18. The 2DDLDHR
        // loop's x in its window, dif1 - TimeDif1Min = 2^31 + 40, is beyond
        // the range before any offset: as a 32-bit value the shift would
        // bring it back to x 39; the event has no place at all.
        {"pre-offset and shift at the top",
         "TimeDif1Min=-2147483648\nShiftX=2147483647\n",
         {},
         {{kDropped, kPre}, {kDropped, kPre}},
         {{kDropped, kPre}, {kDropped, kPre}},
         {{kDropped, kDropped}}},
        // -(2^31 - 1) and -2^31: as a 32-bit sum 1. The window keeps no
        // quad, the position words arrive all the same.
        {"pre-offset and shift at the bottom",
         "TimeDif1Min=2147483647\nShiftX=-2147483648\n",
         {},
         {},
         {{kDropped, kPre}, {kDropped, kPre}},
         {}},
        // 4096 + 2^31 - 1 leaves the int range for every position at or
        // above -4095.
        {"shift at the top",
         "ShiftX=2147483647\n",
         {},
         {{kDropped, kPre}, {kDropped, kPre}},
         {{kDropped, kPre}, {kDropped, kPre}},
         {{kDropped, kPre + 80}}},
    };
    for (const Row& row : rows) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(road.name) + ", " + row.name);
            const std::vector<Position>& events = road.kind == Kind::Zero ? row.zero
                                                  : road.kind == Kind::HR ? row.hr_events
                                                  : road.quads            ? row.one_quads
                                                                          : row.one_words;
            // Only the positions within the int range reach the image.
            std::map<Position, uint32_t> expected;
            for (const Position& p : events)
                if (p.x != kDropped) expected[{p.x / kBin, p.y / kBin}] += 1;
            for (const bool with_events : {false, true}) {
                SCOPED_TRACE(with_events ? "image beside an event pipe" : "image alone");
                Outcome out;
                ASSERT_NO_FATAL_FAILURE(measure(road.words, road.det_type,
                                                road.control + "[DLD]\n" + road.dld + row.dld, with_events, out));
                EXPECT_EQ(filled_cells(out.image), expected);
                if (with_events) {
                    EXPECT_EQ(out.events, events);
                }
            }
        }
    }
}
