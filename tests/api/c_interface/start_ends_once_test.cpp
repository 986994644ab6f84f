// Every start (one zk_tdc_start_measure2) ends exactly once: one completion,
// with reason 1 when its stream brought its last end and 2 when it was
// interrupted; nothing of the start (events, statistics, the start or end of
// a measurement) reaches the client after that completion; the device then
// reads idle; and the next start delivers the next measurement of the word
// file: the one after the last end the processing read, or the file's
// first measurement after an interrupted start, since the file's beginning
// is the one place known to begin a measurement. End to end through the C
// interface on the simulated device, for every processing that reads the
// stream, with small hand-made word files.
//
// The waits only guard against hangs; how long each interrupt took to end
// its start is printed, never asserted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ClientRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "WordFileText.h"
#include "zkTDC1.h"

namespace start_ends_once {
namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- word files

// A word file as 32-bit words; written as 64-bit words, a control sign
// becomes the 64-bit sign of the same code and a data word keeps its value.
using Words = std::vector<uint32_t>;

Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Words times(const Words& words, size_t count) {
    Words all;
    for (size_t k = 0; k < count; ++k) all = all + words;
    return all;
}

constexpr uint32_t kStartSign = 0xFFFFFFFCu;
constexpr uint32_t kEndSign = 0xFFFFFFF0u;
// Code 15: an end without TDC:NewSigns, nothing with them.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kRamBegin = 0xFFFFFFFDu;
constexpr uint32_t kStatBegin = 0xFFFFFFFBu;
constexpr uint32_t kSubdeviceFollows = 0xFFFFFFF2u;
// The camera's frame signs.
constexpr uint32_t kFrameStart = 0xFFFFFFF6u;
constexpr uint32_t kFrameEnd = 0xFFFFFFF8u;
// RamBegin is followed by 2048 cells.
constexpr size_t kRamCells = 2048;

std::string text32(const Words& words) {
    std::string text;
    for (uint32_t w : words) text += word_text::word(w);
    return text;
}

std::string text64(const Words& words) {
    std::string text;
    for (uint32_t w : words) text += word_text::word64(w >= 0xFFFFFFF0u ? 0xFFFFFFFF00000000ull | w : w);
    return text;
}

// What a client receives of one event, enough to tell the file's events
// apart: a TDC event's channel and time; a DLD event's x, y and time.
struct Event {
    bool dld = false;
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t c = 0;
    bool operator==(const Event& o) const { return dld == o.dld && a == o.a && b == o.b && c == o.c; }
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
    if (e.dld) return out << "{dld x " << e.a << ", y " << e.b << ", sum " << e.c << "}";
    return out << "{tdc channel " << e.a << ", time " << e.b << "}";
}

// A hit of the default TDC word: the channel in the top 4 bits, the time in
// the low 28. Times stay far below twice the start period, so that data
// processing zero takes the two words after a start as hits.
uint32_t hit_word(uint32_t channel, uint32_t time) { return (channel << 28) | time; }

// `count` hits on channels 0 to 3 in turn, at times first, first + 1, ...
Words hits(size_t count, uint32_t first) {
    Words words;
    for (size_t k = 0; k < count; ++k) words.push_back(hit_word(k % 4, first + static_cast<uint32_t>(k)));
    return words;
}

std::vector<Event> hit_events(size_t count, uint32_t first) {
    std::vector<Event> events;
    for (size_t k = 0; k < count; ++k) events.push_back({false, k % 4, first + k, 0});
    return events;
}

// Raw hits of a 2D delay line, x1, x2, y1, y2 on channels 0 to 3, inside
// the default windows: each quad is one DLD event.
Words quads(size_t count) {
    const uint32_t a[4] = {1000, 400, 700, 500};
    const uint32_t b[4] = {2000, 1900, 1952, 1852};
    Words words;
    for (size_t k = 0; k < count; ++k)
        for (uint32_t c = 0; c < 4; ++c) words.push_back(hit_word(c, k % 2 == 0 ? a[c] : b[c]));
    return words;
}

// Position words of DLD:SD_Format 1 (x in bits 0 to 9, y in 10 to 19, the
// time above): each is one DLD event.
Words positions(size_t count) {
    Words words;
    for (uint32_t k = 0; k < count; ++k) words.push_back((100 + k) | ((200 + k) << 10) | ((30 + k) << 20));
    return words;
}

// ---------------------------------------------------------------- processings

struct Processing {
    std::string name;
    const char* det_type;
    int dp_type;
    // device:dev_class; 0 leaves the default, class 1, whose 16-bit units
    // data processing one pairs into words.
    int dev_class;
    std::string tdc; // lines of [TDC]
    std::string dld; // lines of [DLD]
};

const std::string kQuadLines = "SD_Format=-1\nMultiHitDepth=0\n";
const std::string kPositionLines = "SD_Format=1\nMultiHitDepth=0\n";
// 64-bit words: with the new signs a sign is a whole 64-bit word.
const std::string kWide = "TimeTag=1\nNewSigns=YES\n";
const std::string kWidePositions = "nBytes=8\nNewSigns=YES\n";

std::string class_name(int dev_class) { return dev_class == 0 ? "" : ", class " + std::to_string(dev_class); }

Processing tdc(int dp_type, int dev_class = 0, const std::string& lines = "") {
    return {"TDC, dp" + std::to_string(dp_type) + class_name(dev_class), "TDC", dp_type, dev_class, lines, ""};
}
Processing quad_device(int dp_type, int dev_class = 0, const std::string& lines = "") {
    return {"2DDLD quads, dp" + std::to_string(dp_type) + class_name(dev_class),
            "2DDLD",
            dp_type,
            dev_class,
            lines,
            kQuadLines};
}
Processing position_device(int dp_type, int dev_class = 0, const std::string& lines = "") {
    return {"2DDLD positions, dp" + std::to_string(dp_type) + class_name(dev_class),
            "2DDLD",
            dp_type,
            dev_class,
            lines,
            kPositionLines};
}
const Processing kCamera{"SRM camera", "SRM", 0, 0, "", ""};
const Processing kCounter1{"Counter1", "Counter1", 0, 0, "", ""};
const Processing kHr{"2DDLDHR", "2DDLDHR", 0, 0, "", "SD_Format=-1\n"};

// ---------------------------------------------------------------- scripts

// One start of a script and what the client must see of it. Counts of -1
// are not checked.
struct Start {
    unsigned iterations;
    // Negative: the stream ends the start; else the client interrupts it
    // this long after the start.
    int interrupt_after_ms;
    int reason;
    long tdc_events = -1;
    long dld_events = -1;
    // start-of-measurement and end-of-measurement callbacks
    long measurements = -1;
    long ends = -1;
    // When not empty: exactly these events, in this order.
    std::vector<Event> events = {};
    // Exactly the events of one of the file's measurements (the row's
    // `file`): the one after the previous start's. After an interrupted
    // start any of them, since the start may have ended at an end the
    // processing read after the interrupt, or where it stood.
    bool next_of_file = false;
};

Start ended(unsigned iterations, long tdc_events, long dld_events, long measurements, long ends,
            std::vector<Event> events = {}) {
    Start s{iterations, -1, ZK_REASON_MEASUREMENT_COMPLETE};
    s.tdc_events = tdc_events;
    s.dld_events = dld_events;
    s.measurements = measurements;
    s.ends = ends;
    s.events = std::move(events);
    return s;
}

Start interrupted(unsigned iterations, int after_ms) { return {iterations, after_ms, ZK_REASON_USER_INTERRUPT}; }

// Interrupted, with no events delivered.
Start interrupted_without_data(unsigned iterations, int after_ms) {
    Start s = interrupted(iterations, after_ms);
    s.tdc_events = 0;
    s.dld_events = 0;
    return s;
}

// Far more iterations of the files below than pass before the interrupts.
constexpr unsigned kMany = 30000;

struct Row {
    std::string name;
    std::string words;
    Processing processing;
    std::vector<Start> starts;
    // The events of the file's measurements, in the file's order.
    std::vector<std::vector<Event>> file = {};
};

// ---------------------------------------------------------------- the client

// The events the rows name, from what the client received.
Event event_of(const ClientRecorder::Note& n) {
    if (n.kind == ClientRecorder::Kind::DldEvent) return {true, n.event.dif1, n.event.dif2, n.event.time};
    return {false, n.event.channel, n.event.time, 0};
}

// What the client heard between the marks of one start and the next.
struct Seen {
    std::vector<int> reasons;
    long tdc_events = 0;
    long dld_events = 0;
    long measurements = 0;
    long ends = 0;
    std::vector<Event> events;
    // Callbacks after the first completion.
    long late = 0;
    // A measurement had started and not ended when the completion came.
    bool left_open = false;
};

Seen seen_between(const std::vector<ClientRecorder::Note>& notes, size_t begin, size_t end) {
    Seen seen;
    bool open = false;
    for (size_t k = begin; k < end; ++k) {
        const ClientRecorder::Note& n = notes[k];
        if (n.kind == ClientRecorder::Kind::Completion) {
            if (seen.reasons.empty()) seen.left_open = open;
            seen.reasons.push_back(n.reason);
            continue;
        }
        if (!seen.reasons.empty()) {
            ++seen.late;
            continue;
        }
        switch (n.kind) {
        case ClientRecorder::Kind::Measurement:
            ++seen.measurements;
            open = true;
            break;
        case ClientRecorder::Kind::End:
            ++seen.ends;
            open = false;
            break;
        case ClientRecorder::Kind::TdcEvent:
        case ClientRecorder::Kind::DldEvent:
            ++(n.kind == ClientRecorder::Kind::DldEvent ? seen.dld_events : seen.tdc_events);
            seen.events.push_back(event_of(n));
            break;
        default: break;
        }
    }
    return seen;
}

// ---------------------------------------------------------------- running

// Only the stream or the client ends these starts.
constexpr unsigned kLongMs = 600000;
constexpr std::chrono::seconds kHangGuard{20};
// Anything of a start still on its way shows within this time after its
// completion; the next start waits for it.
constexpr std::chrono::milliseconds kSettle{200};

std::string ini(const SimulatedDeviceFiles& files, const Processing& p) {
    std::string text = "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") + "\n" + p.tdc;
    if (!p.dld.empty()) text += "[DLD]\n" + p.dld;
    text += "[device]\ndev_count=1\ndet_type=" + std::string(p.det_type) + "\n";
    if (p.dev_class != 0) text += "dev_class=" + std::to_string(p.dev_class) + "\n";
    text += "[control]\nSimulation=1\nLog1Level=ERROR\ndpType=" + std::to_string(p.dp_type) + "\n";
    files.write("device.ini", text);
    return files.path("device.ini");
}

int status_of(int handle) {
    int status = -1;
    const int result = zk_tdc_get_status2(handle, &status);
    return result == 0 ? status : result;
}

bool becomes_idle(int handle) {
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < limit) {
        if (status_of(handle) == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

long long ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void check(const Start& s, const Seen& seen) {
    ASSERT_EQ(seen.reasons.size(), 1u) << "completions of the start";
    EXPECT_EQ(seen.reasons[0], s.reason) << "reason";
    EXPECT_EQ(seen.late, 0) << "callbacks of the start after its completion";
    EXPECT_FALSE(seen.left_open) << "a measurement was still open at the completion";
    if (s.tdc_events >= 0) {
        EXPECT_EQ(seen.tdc_events, s.tdc_events) << "TDC events";
    }
    if (s.dld_events >= 0) {
        EXPECT_EQ(seen.dld_events, s.dld_events) << "DLD events";
    }
    if (s.measurements >= 0) {
        EXPECT_EQ(seen.measurements, s.measurements) << "start-of-measurement callbacks";
    }
    if (s.ends >= 0) {
        EXPECT_EQ(seen.ends, s.ends) << "end-of-measurement callbacks";
    }
    if (!s.events.empty() && seen.events.size() <= 64) {
        EXPECT_EQ(seen.events, s.events);
    }
}

// Which of the file's measurements `events` are; the size of `file` when
// none. `expected` names the one due, or is the size of `file` when any
// may come.
size_t which_of_file(const std::vector<std::vector<Event>>& file, size_t expected, const std::vector<Event>& events) {
    for (size_t k = 0; k < file.size(); ++k) {
        if (events != file[k]) continue;
        if (expected < file.size()) {
            EXPECT_EQ(k, expected) << "the file's measurement delivered";
        }
        return k;
    }
    ADD_FAILURE() << "not one of the file's measurements: " << ::testing::PrintToString(events);
    return file.size();
}

void run(const Row& row) {
    ScratchCurrentDirectory scratch; // data processing one's trace file of 16-bit units
    SimulatedDeviceFiles files;
    files.write("sim.txt", row.words);
    ClientRecorder client;
    const int handle = zk_tdc_init_inifile(ini(files, row.processing).c_str());
    ASSERT_GE(handle, 0);
    const zk_pipe_user_callbacks_params_t params = client.record();
    const zk_pipe_user_callbacks_params_t* record = &params;
    const int pipe = zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record);
    EXPECT_GE(pipe, 0);
    EXPECT_EQ(zk_tdc_set_complete_callback2(handle, &client, ClientRecorder::completion), 0);

    size_t begun = 0;
    for (const Start& s : row.starts) {
        SCOPED_TRACE("start " + std::to_string(begun));
        EXPECT_EQ(zk_tdc_set_iteration_number2(handle, s.iterations), 1);
        client.begin();
        ++begun;
        const auto started = Clock::now();
        if (zk_tdc_start_measure2(handle, kLongMs) != 0) {
            ADD_FAILURE() << "start refused";
            break;
        }
        auto from = started;
        if (s.interrupt_after_ms >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(s.interrupt_after_ms));
            EXPECT_EQ(client.completions(), begun - 1) << "ended before the interrupt: the file is too short";
            from = Clock::now();
            EXPECT_EQ(zk_tdc_interrupt2(handle), 0);
        }
        if (!client.wait_for_completions(begun, kHangGuard)) {
            ADD_FAILURE() << "no completion";
            zk_tdc_interrupt2(handle);
            client.wait_for_completions(begun, kHangGuard);
            break;
        }
        const long long took = ms_since(from);
        if (s.interrupt_after_ms >= 0)
            std::printf("[ latency  ] %s, %s, start %zu: completion %lld ms after the interrupt\n", row.name.c_str(),
                        row.processing.name.c_str(), begun - 1, took);
        EXPECT_TRUE(becomes_idle(handle)) << "not idle after the completion";
        std::this_thread::sleep_for(kSettle);
    }
    if (pipe >= 0) {
        EXPECT_EQ(zk_pipe_close2(handle, pipe), 0);
    }
    EXPECT_EQ(zk_tdc_deinit2(handle), 0);

    const std::vector<ClientRecorder::Note> notes = client.notes();
    std::vector<size_t> marks;
    for (size_t k = 0; k < notes.size(); ++k)
        if (notes[k].kind == ClientRecorder::Kind::Begin) marks.push_back(k);
    ASSERT_EQ(marks.size(), begun);
    // The file's measurement the last start delivered; none after an
    // interrupted start.
    size_t last = row.file.size();
    for (size_t k = 0; k < begun; ++k) {
        SCOPED_TRACE("start " + std::to_string(k));
        const Start& s = row.starts[k];
        const Seen seen = seen_between(notes, marks[k] + 1, k + 1 < begun ? marks[k + 1] : notes.size());
        check(s, seen);
        if (s.next_of_file) {
            const size_t next = last < row.file.size() ? (last + 1) % row.file.size() : row.file.size();
            last = which_of_file(row.file, next, seen.events);
        } else if (s.interrupt_after_ms >= 0) {
            last = row.file.size();
        }
    }
}

void run_all(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + ", " + row.processing.name);
        run(row);
    }
}

} // namespace

// A start of two iterations ends at its second end sign; the stray end
// sign after each measurement ends nothing where no measurement runs, so
// every start delivers two measurements of 8 events. Without the new
// signs the word of all ones ends a measurement like EndOfMeasure.
TEST(StartEndsOnce, a_start_of_two_iterations_delivers_two_measurements) {
    std::vector<Row> rows;
    for (const uint32_t end : {kEndSign, kAllOnes}) {
        const std::string name = end == kEndSign ? "8 hits, two EndOfMeasure" : "8 hits, two words of all ones";
        const Words measurement = Words{kStartSign} + hits(8, 0x100) + Words{end, end};
        const Start two = ended(2, 16, 0, 2, 2);
        for (const Processing& p : {tdc(0), tdc(1)}) rows.push_back({name, text32(measurement), p, {two, two, two}});
        // Data processing one's whole-word unpacker takes every end sign
        // as the end of a measurement: the stray one is the second, an
        // empty measurement, whose end the pipes get after its start.
        const Start one = ended(2, 8, 0, 2, 2, hit_events(8, 0x100));
        rows.push_back({name, text32(measurement), tdc(1, 2), {one, one, one}});

        const Words placed = Words{kStartSign} + positions(8) + Words{end, end};
        const Start two_placed = ended(2, 0, 16, 2, 2);
        for (const Processing& p : {position_device(0), position_device(2)})
            rows.push_back({name + ", position words", text32(placed), p, {two_placed, two_placed, two_placed}});
    }
    run_all(rows);
}

// Streams that end by themselves: every iteration's measurement arrives,
// once, and the start completes with reason 1.
TEST(StartEndsOnce, a_start_of_a_thousand_iterations_delivers_every_measurement) {
    const Words measurement = Words{kStartSign} + hits(8, 0x100) + Words{kEndSign};
    const Words placed = Words{kStartSign} + positions(8) + Words{kEndSign};
    const Start tdc_run = ended(1000, 8000, 0, 1000, 1000);
    const Start dld_run = ended(1000, 0, 8000, 1000, 1000);
    std::vector<Row> rows;
    for (const Processing& p : {tdc(0), tdc(1), tdc(1, 2)})
        rows.push_back({"32-bit hits", text32(measurement), p, {tdc_run, tdc_run}});
    for (const Processing& p : {position_device(0), position_device(1, 2), position_device(2)})
        rows.push_back({"32-bit position words", text32(placed), p, {dld_run, dld_run}});
    for (const Processing& p : {tdc(0, 0, kWide), tdc(1, 2, kWide)})
        rows.push_back({"64-bit hits", text64(measurement), p, {tdc_run, tdc_run}});
    for (const Processing& p : {position_device(0, 2, kWidePositions), position_device(1, 2, kWidePositions),
                                position_device(2, 2, kWidePositions)})
        rows.push_back({"64-bit position words", text64(placed), p, {dld_run, dld_run}});
    run_all(rows);
}

// Data processing one, TDC words: a measurement ended by the word of all
// ones and one ended by EndOfMeasure. One iteration a start delivers them
// in turn; three iterations take three of them (first, second, first), the
// next three go on with the second, and the start after them with the
// first.
TEST(StartEndsOnce, data_processing_one_goes_on_with_the_measurement_after_the_last_end) {
    const Words file = Words{kStartSign} + hits(8, 0x100) + Words{kAllOnes, kStartSign} + hits(8, 0x400) +
                       Words{kEndSign};
    const std::vector<Event> a = hit_events(8, 0x100);
    const std::vector<Event> b = hit_events(8, 0x400);
    std::vector<Event> a_and_b = a;
    a_and_b.insert(a_and_b.end(), b.begin(), b.end());
    std::vector<Row> rows;
    for (const int dev_class : {1, 2}) {
        rows.push_back({"one iteration a start",
                        text32(file),
                        tdc(1, dev_class),
                        {ended(1, 8, 0, 1, 1, a), ended(1, 8, 0, 1, 1, b), ended(1, 8, 0, 1, 1, a)}});
        rows.push_back({"three iterations a start",
                        text32(file),
                        tdc(1, dev_class),
                        {ended(3, 24, 0, 3, 3), ended(3, 24, 0, 3, 3), ended(1, 8, 0, 1, 1, a)}});
        // With the new signs the word of all ones ends nothing: a pass of
        // the file is one measurement, which the second StartMeasure
        // starts once more.
        rows.push_back({"one iteration a start, new signs",
                        text32(file),
                        tdc(1, dev_class, "NewSigns=YES\n"),
                        {ended(1, 16, 0, 2, 1, a_and_b), ended(1, 16, 0, 2, 1, a_and_b)}});
        rows.push_back({"three iterations a start, new signs",
                        text32(file),
                        tdc(1, dev_class, "NewSigns=YES\n"),
                        {ended(3, 48, 0, 6, 3), ended(3, 48, 0, 6, 3)}});
    }
    run_all(rows);
}

// A statistics block cut short: data processing one takes the 64 words
// after StatBegin as statistics whatever they are, here the rest of the
// file and the next pass up to the third hit of its second measurement.
// The hits after them and the EndOfMeasure end the measurement: 13 events
// a start, every start the same.
TEST(StartEndsOnce, a_statistics_block_cut_short_ends_each_start_once) {
    Words values;
    for (uint32_t k = 1; k <= 20; ++k) values.push_back(k);
    const Words file = Words{kStartSign} + hits(8, 0x100) + Words{kStatBegin} + values + Words{kStartSign} +
                       hits(8, 0x400) + Words{kEndSign};
    std::vector<Event> expected = hit_events(8, 0x100);
    const std::vector<Event> b = hit_events(8, 0x400);
    expected.insert(expected.end(), b.begin() + 3, b.end());
    const Start once = ended(1, 13, 0, 1, 1, expected);
    std::vector<Row> rows;
    for (const int dev_class : {1, 2})
        rows.push_back({"statistics block cut short", text32(file), tdc(1, dev_class), {once, once, once}});
    run_all(rows);
}

// A subdevice number above 15, or of a sign's value: each processing reads
// it as its own rule says (0, or the number itself, or not at all before a
// start), and each start is one measurement of 8 hits.
TEST(StartEndsOnce, an_odd_subdevice_number_leaves_one_measurement_a_start) {
    const Words measurement = Words{kStartSign} + hits(8, 0x100) + Words{kEndSign};
    const Start once = ended(1, 8, 0, 1, 1, hit_events(8, 0x100));
    std::vector<Row> rows;
    for (const uint32_t number : {0x14u, kEndSign}) {
        const std::string name = number == kEndSign ? "subdevice number of a sign's value" : "subdevice number 20";
        for (const Processing& p : {tdc(0), tdc(1), tdc(1, 2)})
            rows.push_back({name, text32(Words{kSubdeviceFollows, number} + measurement), p, {once, once, once}});
    }
    run_all(rows);
}

// Interrupted in the middle of many iterations of a file whose RAM block
// holds cells that look like end signs: the start completes once with
// reason 2, nothing of it comes later, and the next starts each deliver one
// measurement of the file: the four quads.
TEST(StartEndsOnceWhenInterrupted, a_ram_block_of_sign_cells_leaves_nothing_behind) {
    // 32-bit without the new signs: the word of all ones is the end word
    // that closes the full block.
    const Words file32 = Words{kStartSign} + quads(4) + Words{kRamBegin} + Words(kRamCells, kAllOnes) +
                         Words{kAllOnes};
    // 64-bit with the new signs: cells of EndOfMeasure's value. Data
    // processing one takes a RAM block of 64-bit words as 1024 words of two
    // cells each.
    const Words file64 = Words{kStartSign} + quads(4) + Words{kRamBegin} + Words(kRamCells, kEndSign) +
                         Words{kEndSign};
    const Words file64_one = Words{kStartSign} + quads(4) + Words{kRamBegin} + Words(kRamCells / 2, kEndSign) +
                             Words{kEndSign};
    const std::vector<Start> script{interrupted(kMany, 30), ended(1, -1, 4, 1, 1), ended(1, -1, 4, 1, 1),
                                    interrupted(kMany, 50), ended(1, -1, 4, 1, 1)};
    std::vector<Row> rows;
    for (const Processing& p : {quad_device(0), quad_device(1, 2), quad_device(2)})
        rows.push_back({"32-bit quads, RAM cells of all ones", text32(file32), p, script});
    for (const Processing& p : {quad_device(0, 0, kWide), quad_device(2, 0, kWide)})
        rows.push_back({"64-bit quads, RAM cells of EndOfMeasure", text64(file64), p, script});
    rows.push_back({"64-bit quads, RAM cells of EndOfMeasure", text64(file64_one), quad_device(1, 2, kWide), script});
    run_all(rows);
}

// After an interrupt the next start begins at the start of one of the
// file's measurements, never inside the RAM block the interrupt cut: its
// hit-like cells would reach the client as hits. The starts after it go on
// with the file's next measurements in turn.
TEST(StartEndsOnceWhenInterrupted, the_next_start_begins_at_a_measurement_of_the_file) {
    const Words file = Words{kStartSign} + hits(4, 0x200) + Words{kRamBegin} + Words(kRamCells, hit_word(1, 0xABCD)) +
                       Words{kAllOnes, kStartSign} + hits(4, 0x300) + Words{kAllOnes};
    Start one = ended(1, 4, 0, 1, 1);
    one.next_of_file = true;
    const std::vector<Start> script{interrupted(kMany, 30), one, one, one, interrupted(kMany, 20), one, one};
    std::vector<Row> rows;
    for (const Processing& p : {tdc(0), tdc(1), tdc(1, 2)})
        rows.push_back({"hits, RAM block of hit-like cells",
                        text32(file),
                        p,
                        script,
                        {hit_events(4, 0x200), hit_events(4, 0x300)}});
    run_all(rows);
}

// 64-bit quads without a RAM block, many iterations: the interrupt's
// completion is the last the client hears of the start.
TEST(StartEndsOnceWhenInterrupted, many_iterations_of_64_bit_quads_end_at_the_interrupt) {
    const Words file = Words{kStartSign} + quads(256) + Words{kEndSign};
    const std::vector<Start> script{interrupted(kMany, 30), ended(1, -1, 256, 1, 1), interrupted(kMany, 40),
                                    ended(1, -1, 256, 1, 1)};
    std::vector<Row> rows;
    for (const Processing& p : {quad_device(0, 0, kWide), quad_device(1, 2, kWide), quad_device(2, 0, kWide)})
        rows.push_back({"64-bit quads", text64(file), p, script});
    run_all(rows);
}

// A camera whose frames follow each other 8 words apart and never end the
// measurement, with the reader's pipe at its default size: the interrupt
// ends each start once, with its measurement handed over.
TEST(StartEndsOnceWhenInterrupted, an_endless_camera_stream_ends_at_each_interrupt) {
    const Words frame = Words{kFrameStart, 0x1234, 0x01010101, 0x02020202, 0x03030303, 0x04040404, kFrameEnd, 77};
    const Words file = Words{kStartSign} + times(frame, 16);
    const Start stopped{1, 200, ZK_REASON_USER_INTERRUPT, -1, -1, 1, 1};
    run_all({{"endless camera frames", text32(file), kCamera, {stopped, stopped, stopped}}});
}

// Each start of one iteration ends at the measurement's own end; the
// orphan end that follows it in the file is the rest of that stream, as in
// one long start, and ends nothing in the start that goes on after it.
// The data word between the two ends belongs to no measurement.
TEST(StartsAsSlicesOfOneRun, an_orphan_end_after_a_measurement_ends_nothing_in_the_next_start) {
    const uint32_t counts = 0x00000011; // one count on channels 0 and 1
    const Words counter_file = Words{kStartSign, counts, counts, kEndSign, counts, kEndSign};
    const Words hr_file =
        Words{kStartSign, hit_word(0, 0x100), hit_word(1, 0x101), kEndSign, hit_word(2, 0x102), kEndSign};
    const Start counter_start = ended(1, 4, -1, 1, 1);
    const Start hr_start = ended(1, 2, -1, 1, 1);
    run_all({{"Counter1, orphan end", text32(counter_file), kCounter1, {counter_start, counter_start, counter_start}},
             {"2DDLDHR, orphan end", text32(hr_file), kHr, {hr_start, hr_start, hr_start}}});
}

// Hits before the file's StartMeasure and between one measurement's end and
// the next StartMeasure belong to no measurement: they reach no pipe, on a
// fresh device as in every start after it. Two iterations a start give the
// two measurements' hits, and nothing else.
TEST(StartsAsSlicesOfOneRun, hits_outside_a_measurement_reach_no_pipe) {
    const Words between =
        Words{kStartSign, hit_word(1, 300), kEndSign, hit_word(1, 500), kStartSign, hit_word(1, 400), kEndSign};
    const Words before = Words{hit_word(1, 100), kStartSign, hit_word(1, 300), kEndSign};
    const Start two = ended(2, 2, 0, 2, 2, {{false, 1, 300, 0}, {false, 1, 400, 0}});
    const Start one = ended(1, 1, 0, 1, 1, {{false, 1, 300, 0}});
    std::vector<Row> rows;
    for (const Processing& p : {tdc(0), tdc(1), tdc(1, 2)}) {
        rows.push_back({"hits between two measurements", text32(between), p, {two, two}});
        rows.push_back({"hits before the first StartMeasure", text32(before), p, {one, one, one}});
    }
    run_all(rows);
}

// A file without StartMeasure: the first start of the device ends at the
// end sign, since the device runs a measurement that no end has ended yet,
// but its words belong to no measurement: the pipes get that measurement
// empty, its start before its end. The start after it goes on with
// the stream after that end, where one long start would find no further
// end either: it waits, without events, until it is interrupted. The start
// after the interrupt begins anew, as the first did. Processing one on
// class 2 ends a measurement at every end sign.
TEST(StartsAsSlicesOfOneRun, a_file_without_start_measure_delivers_no_events) {
    // An empty measurement: the pipes get its start, statistics and end.
    const Start first = ended(1, 0, 0, 1, 1);
    const std::vector<Start> script{first, interrupted_without_data(1, 150), first};
    std::vector<Row> rows;
    rows.push_back({"hits and an end, no StartMeasure", text32(hits(3, 0x100) + Words{kEndSign}), tdc(0), script});
    rows.push_back({"position words and an end, no StartMeasure", text32(positions(3) + Words{kEndSign}),
                    position_device(2), script});
    // Processing one on class 2 ends a measurement at every end sign: every
    // start ends there, without events.
    rows.push_back({"hits and an end, no StartMeasure",
                    text32(hits(3, 0x100) + Words{kEndSign}),
                    tdc(1, 2),
                    {first, first, first}});
    run_all(rows);
}

} // namespace start_ends_once
