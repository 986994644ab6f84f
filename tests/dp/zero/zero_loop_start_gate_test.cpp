// Data processing zero and 2 reading through the gate that cuts the stream
// into starts: a start's last end stops the block at its word, and a start
// ended where the processing stands hands over what is open and reads the
// next start as a fresh stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Signs.h"
#include "ZeroTestHost.h"
#include "dp/loops/StartGateRig.h"
#include "dp/zero/ZeroLoop.h"
#include "vocabulary/shared/StartLedger.h"

using namespace zero_test;

namespace {

// Keeps every statistics block handed over.
class BlockRecorder final : public EventRecorder {
public:
    void put_statistics(const statistics_t* block) override {
        EventRecorder::put_statistics(block);
        blocks.push_back(*block);
    }
    std::vector<statistics_t> blocks;
};

// A device host whose producer and end-of-measure acceptor are a real gate.
class GatedZeroHost final : public loops_test::GatedHost<ZeroTestHost> {
public:
    GatedZeroHost() { output_to = &recorder; }

    BlockRecorder recorder;
};

struct Shape {
    unsigned bits;
    dp::ZeroVariant variant;
    bool new_signs;
    unsigned subdevices;

    std::string name() const {
        return std::to_string(bits) + (variant == dp::ZeroVariant::Two ? " two" : " zero") +
               (new_signs ? " new signs" : " old signs") + " subdevices " + std::to_string(subdevices);
    }
};

std::vector<Shape> all_shapes() {
    std::vector<Shape> shapes;
    for (unsigned bits : {32u, 64u})
        for (dp::ZeroVariant variant : {dp::ZeroVariant::Zero, dp::ZeroVariant::Two})
            for (bool new_signs : {false, true})
                for (unsigned subdevices : {1u, 3u}) shapes.push_back({bits, variant, new_signs, subdevices});
    return shapes;
}

void set_up(GatedZeroHost& host, const Shape& shape) {
    host.settings.input.total_bits = static_cast<uint8_t>(shape.bits);
    host.settings.output = host.settings.input;
    host.settings.new_signs = shape.new_signs;
    host.settings.expected_subdevices = (1u << shape.subdevices) - 1;
}

template <class Word, dp::ZeroVariant V>
void run_loop_of(GatedZeroHost& host) {
    dp::ZeroLoop<Word, V> loop(host);
    testing::internal::CaptureStdout(); // "bad acquisition"
    loop.run();
    testing::internal::GetCapturedStdout();
}

void run_loop(GatedZeroHost& host, const Shape& shape) {
    const bool two = shape.variant == dp::ZeroVariant::Two;
    if (shape.bits == 64)
        two ? run_loop_of<uint64_t, dp::ZeroVariant::Two>(host) : run_loop_of<uint64_t, dp::ZeroVariant::Zero>(host);
    else
        two ? run_loop_of<uint32_t, dp::ZeroVariant::Two>(host) : run_loop_of<uint32_t, dp::ZeroVariant::Zero>(host);
}

// The words as the stream of that width carries them: signs fill the word,
// everything else is the value.
std::vector<unsigned char> bytes_of(const std::vector<uint32_t>& words, unsigned bits) {
    std::vector<unsigned char> out;
    for (uint32_t w : words) {
        unsigned char b[8];
        if (bits == 64) {
            const uint64_t wide = w >= 0xFFFFFFF0u ? (0xFFFFFFFF00000000ull | w) : w;
            std::memcpy(b, &wide, 8);
            out.insert(out.end(), b, b + 8);
        } else {
            std::memcpy(b, &w, 4);
            out.insert(out.end(), b, b + 4);
        }
    }
    return out;
}

uint64_t bytes_in(const std::vector<uint32_t>& words, unsigned bits) { return words.size() * bits / 8; }

void append(std::vector<uint32_t>& to, const std::vector<uint32_t>& words) {
    to.insert(to.end(), words.begin(), words.end());
}

// How the measurement's last subdevice is ended: each way ends at the word
// after which the stream goes on.
enum class EndKind { Sign, MinusOne, BadAcquisition, OverLongStatistics };

std::vector<EndKind> end_kinds(bool new_signs) {
    if (new_signs) return {EndKind::Sign, EndKind::BadAcquisition, EndKind::OverLongStatistics};
    return {EndKind::Sign, EndKind::MinusOne, EndKind::BadAcquisition, EndKind::OverLongStatistics};
}

const char* name_of(EndKind kind) {
    switch (kind) {
    case EndKind::Sign: return "end sign";
    case EndKind::MinusOne: return "-1";
    case EndKind::BadAcquisition: return "bad acquisition";
    case EndKind::OverLongStatistics: return "over-long statistics";
    }
    return "";
}

// One measurement of `subdevices` subdevices, two hits each (times from
// `first_time`, listed in `times`), whose last word is the one that
// completes it.
std::vector<uint32_t> measurement(unsigned subdevices, uint32_t first_time, EndKind end,
                                  std::vector<uint32_t>* times = nullptr) {
    std::vector<uint32_t> words;
    for (uint32_t s = 0; s < subdevices; ++s) {
        if (subdevices > 1) append(words, {kSubdevice, s});
        append(words, {kStart, hit(1, first_time + 10 * s), hit(2, first_time + 10 * s + 1)});
        if (times != nullptr) append(*times, {first_time + 10 * s, first_time + 10 * s + 1});
    }
    for (uint32_t s = 0; s < subdevices; ++s) {
        if (subdevices > 1) append(words, {kSubdevice, s});
        if (s + 1 < subdevices) {
            words.push_back(kEndOfMeasure);
            continue;
        }
        switch (end) {
        case EndKind::Sign: words.push_back(kEndOfMeasure); break;
        case EndKind::MinusOne: words.push_back(kEnd); break;
        case EndKind::BadAcquisition: words.push_back(kDummyNop); break;
        case EndKind::OverLongStatistics:
            words.push_back(kStatBegin);
            for (uint32_t k = 0; k < 64; ++k) words.push_back(500 + k);
            words.push_back(hit(3, 99)); // where the end sign belongs
            break;
        }
    }
    return words;
}

std::vector<uint32_t> times_of(const EventRecorder& out) {
    std::vector<uint32_t> times;
    for (const udps::TdcEventRecord& e : out.tdc) times.push_back(static_cast<uint32_t>(e.time_data));
    return times;
}

std::vector<std::string> repeated(std::vector<std::string> ops, int times) {
    std::vector<std::string> out;
    for (int k = 0; k < times; ++k) out.insert(out.end(), ops.begin(), ops.end());
    return out;
}

const std::vector<std::string> kMeasurementOps{"start", "statistics", "end"};

} // namespace

// Three measurements in one stream, the second end being its start's last:
// the start goes on exactly after that end's word, and nothing of the third
// measurement reaches the pipes, in one read or in pieces that cut words.
// The next start's measurement is read as it comes.
TEST(ZeroLoopStartGate, the_last_end_stops_the_block_at_its_word) {
    for (const Shape& shape : all_shapes())
        for (EndKind end : end_kinds(shape.new_signs))
            for (size_t piece : {size_t{0}, size_t{13}}) {
                SCOPED_TRACE(shape.name() + ", " + name_of(end) + ", pieces " + std::to_string(piece));
                GatedZeroHost host;
                set_up(host, shape);
                host.control.iterations = {2, 1};
                std::vector<uint32_t> times;
                std::vector<uint32_t> first = {kNop};
                append(first, measurement(shape.subdevices, 100, end, &times));
                append(first, {kNop, kNop});
                append(first, measurement(shape.subdevices, 200, end, &times));
                const uint64_t after_last_end = bytes_in(first, shape.bits);
                append(first, measurement(shape.subdevices, 300, end));
                append(first, {kNop});
                const std::vector<uint32_t> fresh = measurement(shape.subdevices, 400, end, &times);
                std::vector<uint32_t> next = fresh;
                append(next, {kStart, hit(1, 900), kEndOfMeasure, kNop}); // after the start's last end

                host.source.start();
                host.source.bytes(bytes_of(first, shape.bits), piece);
                host.source.start();
                host.source.bytes(bytes_of(next, shape.bits), piece);
                run_loop(host, shape);

                ASSERT_EQ(host.source.resumes.size(), 2u);
                const vocabulary::StartLedger::Resume resume_at_next = host.source.resumes[1];
                EXPECT_TRUE(resume_at_next.after_end);
                EXPECT_EQ(resume_at_next.offset, after_last_end);
                EXPECT_EQ(host.recorder.ops, repeated(kMeasurementOps, 3));
                EXPECT_EQ(times_of(host.recorder), times);
                EXPECT_EQ(host.control.ends, 3);
                EXPECT_EQ(host.control.without_end, 0);
                const vocabulary::StartLedger::Resume resume = host.ledger.resume();
                EXPECT_TRUE(resume.after_end);
                EXPECT_EQ(resume.offset, host.source.firsts[1] + bytes_in(fresh, shape.bits));
            }
}

namespace {

// Where a start's stream stopped, and what the loop must have handed over
// of it.
struct Stop {
    std::string name;
    // The subdevice counts the case fits.
    std::set<unsigned> subdevices;
    std::vector<uint32_t> words;
    // The hits' times before the stop, and the other data words that are
    // hits on data processing 2 only.
    std::vector<uint32_t> times;
    std::vector<uint32_t> times_on_two;
    // What reached the pipes of that start.
    std::vector<std::string> ops;
    // The device runs a measurement whose stream never started.
    bool device_measures = false;
};

// `words`, then `count` data words from `first` on.
std::vector<uint32_t> followed_by(std::vector<uint32_t> words, uint32_t first, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) words.push_back(first + k);
    return words;
}

std::vector<Stop> stops() {
    std::vector<Stop> all;
    all.push_back({"inside a statistics block",
                   {1},
                   followed_by({kStart, hit(1, 10), hit(2, 11), hit(3, 12), kStatBegin}, 1000, 10),
                   {10, 11, 12},
                   {},
                   kMeasurementOps});
    all.push_back({"inside a statistics block",
                   {3},
                   followed_by({kSubdevice, 0, kStart, hit(1, 10), hit(2, 11), kStatBegin}, 1000, 10),
                   {10, 11},
                   {},
                   kMeasurementOps});
    // Data processing 2 has no RAM block: its words are hits there.
    all.push_back({"inside a RAM block",
                   {1, 3},
                   followed_by({kStart, hit(1, 10), hit(2, 11), kRamBegin}, hit(3, 100), 5),
                   {10, 11},
                   {100, 101, 102, 103, 104},
                   kMeasurementOps});
    all.push_back({"after a subdevice sign", {1}, {kStart, hit(1, 10), kSubdevice}, {10}, {}, kMeasurementOps});
    all.push_back({"after a subdevice sign",
                   {3},
                   {kSubdevice, 0, kStart, hit(1, 10), kSubdevice, 1, kStart, hit(1, 20), kSubdevice, 2, kStart,
                    hit(1, 30), kSubdevice},
                   {10, 20, 30},
                   {},
                   kMeasurementOps});
    all.push_back(
        {"after a subdevice number", {1, 3}, {kStart, hit(1, 10), kSubdevice, 2}, {10}, {}, kMeasurementOps});
    all.push_back({"subdevice 0 started, 1 not",
                   {3},
                   {kSubdevice, 0, kStart, hit(1, 10), hit(2, 11)},
                   {10, 11},
                   {},
                   kMeasurementOps});
    all.push_back(
        {"a hit in the carried tail", {1, 3}, {kStart, hit(1, 10), hit(2, 11)}, {10, 11}, {}, kMeasurementOps});
    all.push_back({"between measurements",
                   {1},
                   {kStart, hit(1, 10), kEndOfMeasure, kNop, kNop, kStatBegin, 5},
                   {10},
                   {},
                   kMeasurementOps});
    // The device runs a measurement the stream never started: nothing of it
    // is handed over.
    all.push_back({"before the stream started", {1, 3}, {kNop, kNop, kNop}, {}, {}, {}, true});
    return all;
}

} // namespace

// A start that ends where the processing stands: the measurement it has
// open is handed over once, and the next start's stream, which begins
// again at the beginning of the word file, is read as one clean
// measurement.
TEST(ZeroLoopStartGate, a_start_ended_where_it_stands_hands_over_what_is_open_and_reads_on_afresh) {
    for (const Shape& shape : all_shapes())
        for (const Stop& stop : stops()) {
            if (stop.subdevices.count(shape.subdevices) == 0) continue;
            for (size_t piece : {size_t{0}, size_t{12}, size_t{13}}) {
                SCOPED_TRACE(shape.name() + ", " + stop.name + ", pieces " + std::to_string(piece));
                GatedZeroHost host;
                set_up(host, shape);
                if (stop.device_measures) {
                    host.shared.flag = 1;
                    host.shared.first_flags[0] = 0;
                    host.shared.second_flags[0] = 0;
                }
                host.control.iterations = {2, 1};
                std::vector<uint32_t> times = stop.times;
                if (shape.variant == dp::ZeroVariant::Two)
                    times.insert(times.end(), stop.times_on_two.begin(), stop.times_on_two.end());
                const std::vector<uint32_t> fresh = measurement(shape.subdevices, 400, EndKind::Sign, &times);
                std::vector<uint32_t> next = fresh;
                append(next, {kStart, hit(1, 900), kEndOfMeasure}); // after the start's last end

                const uint64_t stopped_at = bytes_in(stop.words, shape.bits);
                host.ledger.stream_begins(0);
                host.ledger.stream_stopped_at(1, stopped_at);
                host.source.bytes(bytes_of(stop.words, shape.bits), piece);
                host.source.start();
                host.source.bytes(bytes_of(next, shape.bits), piece);
                run_loop(host, shape);

                // As the next start began.
                ASSERT_EQ(host.source.resumes.size(), 1u);
                EXPECT_FALSE(host.source.resumes[0].after_end);
                std::vector<std::string> ops = stop.ops;
                ops.insert(ops.end(), kMeasurementOps.begin(), kMeasurementOps.end());
                EXPECT_EQ(host.recorder.ops, ops);
                EXPECT_EQ(times_of(host.recorder), times);
                const bool handed_over = !stop.ops.empty();
                EXPECT_EQ(host.control.ends, handed_over ? 2 : 1);
                EXPECT_EQ(host.control.without_end, 1);
                // The stopped start's rows as its end would fill them (data
                // processing 2 counts no TDC events).
                const size_t events_before = times.size() - 2 * shape.subdevices;
                EXPECT_EQ(host.recorder.blocks.size(), handed_over ? 2u : 1u);
                if (handed_over && !host.recorder.blocks.empty()) {
                    EXPECT_EQ(host.recorder.blocks[0].words[136],
                              shape.variant == dp::ZeroVariant::Zero ? events_before : 0u);
                }
                const vocabulary::StartLedger::Resume resume = host.ledger.resume();
                EXPECT_TRUE(resume.after_end);
                EXPECT_EQ(resume.offset, stopped_at + bytes_in(fresh, shape.bits));
            }
        }
}

// The word files of two reported faults, replayed on and on by three starts
// of two iterations, each start going on where the one before ended, as a
// simulated device replays: each iteration is one measurement, and a start
// ends at the end of its second, after the file came round once. A stray
// end at the head of a start's stream is the rest of the stream before it
// and ends nothing of the measurement the device has just begun.
TEST(ZeroLoopStartGate, replayed_word_files_end_once_per_iteration) {
    struct File {
        std::string name;
        std::vector<uint32_t> words;
        // The words each start takes, up to and including its second end.
        std::vector<size_t> taken;
    };
    std::vector<uint32_t> hits8;
    for (uint32_t k = 0; k < 8; ++k) hits8.push_back(hit(k % 4, 10 + k));
    std::vector<uint32_t> two_ends = {kStart};
    append(two_ends, hits8);
    append(two_ends, {kEndOfMeasure, kEndOfMeasure});
    std::vector<uint32_t> high_number = {kSubdevice, 0x14, kStart};
    append(high_number, hits8);
    append(high_number, {kEndOfMeasure});
    const std::vector<File> files{{"two ends", two_ends, {21, 22, 22}},
                                  {"subdevice number 20", high_number, {24, 24, 24}}};
    for (unsigned bits : {32u, 64u})
        for (dp::ZeroVariant variant : {dp::ZeroVariant::Zero, dp::ZeroVariant::Two})
            for (bool new_signs : {false, true})
                for (const File& file : files) {
                    const Shape shape{bits, variant, new_signs, 1};
                    SCOPED_TRACE(shape.name() + ", " + file.name);
                    GatedZeroHost host;
                    set_up(host, shape);
                    host.control.iterations = {2, 2, 2};
                    size_t position = 0;
                    for (size_t taken : file.taken) {
                        host.source.then([&](uint64_t) {
                            // As the device's start marks it.
                            host.shared.flag = 1;
                            host.shared.second_flags[0] = 0;
                        });
                        host.source.start();
                        std::vector<uint32_t> replay;
                        for (size_t k = 0; k < 3 * file.words.size(); ++k)
                            replay.push_back(file.words[(position + k) % file.words.size()]);
                        host.source.bytes(bytes_of(replay, bits), 0);
                        position += taken;
                    }
                    run_loop(host, shape);

                    EXPECT_EQ(host.control.ends, 6);
                    EXPECT_EQ(host.recorder.ops, repeated(kMeasurementOps, 6));
                    EXPECT_EQ(host.recorder.tdc.size(), 48u);
                    for (const udps::TdcEventRecord& e : host.recorder.tdc) EXPECT_EQ(e.subdevice, 0u);
                    const std::vector<vocabulary::StartLedger::Resume> resumes = host.source.resumes_after();
                    ASSERT_EQ(resumes.size(), 3u);
                    for (size_t k = 0; k < 3; ++k) {
                        EXPECT_TRUE(resumes[k].after_end) << "start " << k;
                        EXPECT_EQ(resumes[k].offset, host.source.firsts[k] + file.taken[k] * bits / 8)
                            << "start " << k;
                    }
                }
}

// A start whose stream, going on after the last end of the start before,
// brings only that stream's stray end and is stopped: the stray end ends
// nothing, and the stop, with no measurement started in the stream, hands
// nothing over; the start ends without an end of its own.
TEST(ZeroLoopStartGate, a_stopped_start_after_a_stray_end_hands_nothing_over) {
    for (const Shape& shape : all_shapes()) {
        if (shape.subdevices != 1) continue;
        SCOPED_TRACE(shape.name());
        GatedZeroHost host;
        set_up(host, shape);
        host.control.iterations = {1, 2};
        // The stream goes on after the end until the start is over.
        const std::vector<uint32_t> first = {kStart, hit(1, 10), kEndOfMeasure, kNop, kNop, kNop};
        const std::vector<uint32_t> second = {kEndOfMeasure, kNop, kNop};
        host.source.start();
        host.source.bytes(bytes_of(first, shape.bits), 0);
        host.source.then([&](uint64_t) {
            host.shared.flag = 1;
            host.shared.second_flags[0] = 0;
        });
        host.source.start(bytes_in(second, shape.bits));
        host.source.bytes(bytes_of(second, shape.bits), 0);
        run_loop(host, shape);

        EXPECT_EQ(host.recorder.ops, (std::vector<std::string>{"start", "statistics", "end"}));
        EXPECT_EQ(host.control.ends, 1);
        EXPECT_EQ(host.control.without_end, 1);
        EXPECT_FALSE(host.ledger.resume().after_end);
    }
}

// The delay-line path and the older FLIM sign stream end a stopped start
// and a start's last end as the TDC path does.
TEST(ZeroLoopStartGate, the_other_paths_end_starts_alike) {
    struct Path {
        std::string name;
        unsigned bits;
        dp::ZeroVariant variant;
        bool older_flim;
    };
    std::vector<Path> paths;
    for (unsigned bits : {32u, 64u}) {
        paths.push_back({"delay line", bits, dp::ZeroVariant::Zero, false});
        paths.push_back({"delay line", bits, dp::ZeroVariant::Two, false});
        paths.push_back({"older FLIM", bits, dp::ZeroVariant::Zero, true});
    }
    // dif1 in bits 0 to 9, dif2 in 10 to 19, sum from 20.
    const auto position = [](uint32_t k) { return (100 + k) | ((200 + k) << 10) | ((300 + k) << 20); };
    for (const Path& path : paths)
        for (size_t piece : {size_t{0}, size_t{12}}) {
            const Shape shape{path.bits, path.variant, false, 1};
            SCOPED_TRACE(shape.name() + ", " + path.name + ", pieces " + std::to_string(piece));
            GatedZeroHost host;
            if (path.older_flim) {
                host.settings.device_type = vocabulary::kDevTypeFLIM;
                host.settings.input.time_data_length = 0;
                host.settings.input.total_bits = static_cast<uint8_t>(path.bits);
                host.settings.output = host.settings.input;
            } else {
                host.settings.device_type = vocabulary::kDevType2DDLD;
                use_delay_line_words(host, path.bits);
            }
            // -1 ends the older FLIM stream with any signs.
            const uint32_t end = path.older_flim ? kEnd : kEndOfMeasure;
            host.control.iterations = {2, 1};
            const std::vector<uint32_t> stopped =
                followed_by({kStart, position(0), position(1), kStatBegin}, 1000, 3);
            const std::vector<uint32_t> fresh = {kStart, position(2), end};
            std::vector<uint32_t> next = fresh;
            append(next, {kStart, position(3), end, kNop});
            host.ledger.stream_begins(0);
            host.ledger.stream_stopped_at(1, bytes_in(stopped, path.bits));
            host.source.bytes(bytes_of(stopped, path.bits), piece);
            host.source.start();
            host.source.bytes(bytes_of(next, path.bits), piece);
            run_loop(host, shape);

            EXPECT_EQ(host.recorder.ops, repeated(kMeasurementOps, 2));
            EXPECT_EQ(host.recorder.dld.size(), path.older_flim ? 0u : 3u);
            EXPECT_EQ(host.control.ends, 2);
            EXPECT_EQ(host.control.without_end, 1);
            const vocabulary::StartLedger::Resume resume = host.ledger.resume();
            EXPECT_TRUE(resume.after_end);
            EXPECT_EQ(resume.offset, bytes_in(stopped, path.bits) + bytes_in(fresh, path.bits));
        }
}
