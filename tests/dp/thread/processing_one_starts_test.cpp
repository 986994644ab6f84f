// Data processing one, and the draining loop, on a host whose stream is cut
// into starts by a real gate: where a start's last end leaves the stream,
// that nothing after it is decoded, and how a start ended where the
// processing stands closes what it has open. Devices of class 1 pair 16-bit
// units into words and must read the same measurements as whole words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "config/IConfiguration.h"
#include "device/DeviceParams.h"
#include "device/fpga/FpgaCapabilities.h"
#include "dp/DataProcessingThread.h"
#include "dp/loops/StartGateRig.h"
#include "support/ScratchCurrentDirectory.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/StartLedger.h"

namespace processing_one_starts {
namespace {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

class RecordingOutput : public udps::iProcessorDataOutput {
public:
    void device_lost() override { lines.push_back("lost"); }
    void start_of_measurement() override { lines.push_back("start"); }
    void end_of_measurement() override { lines.push_back("end"); }
    void put_statistics(const statistics_t* block) override {
        lines.push_back("statistics events=" + std::to_string(block->words[136]));
    }
    void put_tdc_event(const udps::TdcEventRecord& e) override {
        lines.push_back("tdc t=" + std::to_string(e.time_data));
    }
    Lines lines;
};

class TestCapabilities : public device::Fpga_::CapabilitiesBase {};

// A processing host of a TDC device; its stream and ends are left to the
// gate (GatedHost).
class ProcessingHost : public dp::iProcessingHost {
public:
    ProcessingHost() {
        // Words of 27 time bits and a 5-bit channel above them.
        format.total_bits = 32;
        format.channel_offset = 27;
        format.channel_length = 5;
        format.time_data_offset = 0;
        format.time_data_length = 27;
    }

    IConfiguration config;
    int dev_class = 2;
    zk_tdc_format format{};
    bool signs = false;
    TestCapabilities caps;
    RecordingOutput output_;

    const IConfiguration& configuration() const override { return config; }
    int device_type() const override { return vocabulary::kDevTypeTDC; }
    int device_class() const override { return dev_class; }
    const zk_tdc_format& input_format() const override { return format; }
    bool new_signs() const override { return signs; }
    int sd_format() const override { return 1; }
    const vocabulary::iCapabilities& capabilities() const override { return caps; }
    udps::iProcessorDataOutput& output() override { return output_; }
    void report_activation(int) override {}
    void report_activation_failure() override {}
    // Processing one needs no side of the older loops.
    dp::HostInterfaces interfaces() override { return {}; }
};

// How the stream is read: the word width, and whether the device sends 16-bit
// units (class 1), which only 32-bit words can be made of.
struct Variant {
    const char* name;
    unsigned bits;
    int dev_class;
    bool new_signs;
};

// A stream written in words of the variant's width.
class Stream {
public:
    explicit Stream(unsigned bits) : word_bytes_(bits / 8) {}

    Stream& word(uint64_t value) {
        for (size_t k = 0; k < word_bytes_; ++k) bytes_.push_back(static_cast<unsigned char>(value >> (8 * k)));
        return *this;
    }
    Stream& sign(unsigned code) { return word((word_bytes_ == 8 ? ~uint64_t{0} : 0xFFFFFFFFull) - 15 + code); }
    // A hit of time `t` on channel 5.
    Stream& hit(uint32_t t) { return word(0x28000000u | t); }
    Stream& bytes(const Bytes& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    Stream& repeat(size_t times) {
        const Bytes once = bytes_;
        for (size_t k = 1; k < times; ++k) bytes_.insert(bytes_.end(), once.begin(), once.end());
        return *this;
    }
    // The stream from byte `at` on.
    Stream from(size_t at) const {
        Stream rest(static_cast<unsigned>(8 * word_bytes_));
        rest.bytes_.assign(bytes_.begin() + static_cast<long>(at), bytes_.end());
        return rest;
    }

    size_t words(size_t count) const { return count * word_bytes_; }
    const Bytes& all() const { return bytes_; }

private:
    size_t word_bytes_;
    Bytes bytes_;
};

Bytes units(std::initializer_list<uint16_t> list) {
    Bytes bytes;
    for (const uint16_t unit : list) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

constexpr unsigned kEnd = 0;
constexpr unsigned kSubdevice = 2;
constexpr unsigned kStatBegin = 11;
constexpr unsigned kStart = 12;
constexpr unsigned kRamBegin = 13;
constexpr unsigned kMinusOne = 15;

Lines measurement(std::initializer_list<uint32_t> times, std::optional<uint32_t> events = std::nullopt) {
    Lines lines{"start"};
    for (const uint32_t t : times) lines.push_back("tdc t=" + std::to_string(t));
    lines.push_back("statistics events=" + std::to_string(events.value_or(static_cast<uint32_t>(times.size()))));
    lines.push_back("end");
    return lines;
}

Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One start of the device as the test scripts it.
struct ScriptedStart {
    Bytes bytes;
    int iterations = 1;
    // The stream stops after the bytes; the start then ends where the
    // processing stands.
    bool stops = false;
    // Where the stream goes on after the start's last end, from its first
    // byte; none when no end of its own ends the start.
    std::optional<uint64_t> resume;
};

struct Script {
    std::vector<ScriptedStart> starts;
    Lines lines;
    // Starts ended where the processing stood without an end of their own.
    int without_end = 0;
};

struct Outcome {
    Lines lines;
    std::vector<vocabulary::StartLedger::Resume> resumes; // as each start after the first began, then at the end
    std::vector<uint64_t> firsts;
    int ends = 0;
    int without_end = 0;
};

Outcome run(const Variant& v, const Script& script, size_t piece, int dp_type = 1) {
    ScratchCurrentDirectory scratch; // the trace of 16-bit units lands here
    loops_test::GatedHost<ProcessingHost> host;
    host.config.insert_if_absent("control:dpType", std::to_string(dp_type));
    host.format.total_bits = static_cast<uint8_t>(v.bits);
    host.dev_class = v.dev_class;
    host.signs = v.new_signs;
    for (const ScriptedStart& start : script.starts) {
        host.control.iterations.push_back(start.iterations);
        host.source.start(start.stops ? std::optional<uint64_t>(start.bytes.size()) : std::nullopt);
        host.source.bytes(start.bytes, piece);
    }
    dp::run_data_processing(host);
    Outcome out;
    out.lines = host.output_.lines;
    out.resumes = host.source.resumes_after();
    out.firsts = host.source.firsts;
    out.ends = host.control.ends;
    out.without_end = host.control.without_end;
    return out;
}

void check(const Variant& v, const Script& script, int dp_type = 1) {
    const int hand_overs = static_cast<int>(std::count(script.lines.begin(), script.lines.end(), "end"));
    for (const size_t piece : {size_t{0}, size_t{7}}) {
        SCOPED_TRACE(piece == 0 ? "each start in one read" : "reads of 7 bytes");
        const Outcome out = run(v, script, piece, dp_type);
        // The draining loop hands nothing to the pipes, only the ends.
        EXPECT_EQ(out.lines, dp_type == 1 ? script.lines : Lines{});
        EXPECT_EQ(out.ends, hand_overs);
        EXPECT_EQ(out.without_end, script.without_end);
        ASSERT_EQ(out.resumes.size(), script.starts.size());
        for (size_t k = 0; k < script.starts.size(); ++k) {
            const std::optional<uint64_t>& resume = script.starts[k].resume;
            if (!resume) continue;
            SCOPED_TRACE("start " + std::to_string(k + 1));
            EXPECT_TRUE(out.resumes[k].after_end);
            EXPECT_EQ(out.resumes[k].offset, out.firsts[k] + *resume);
        }
    }
}

struct Row {
    const char* name;
    Script (*script)(const Variant&);
};

// The file of the first case: two starts within one measurement when 15 is
// no end, two measurements when it is.
Stream two_starts_file(const Variant& v) {
    return Stream(v.bits).sign(kStart).hit(1).hit(2).sign(kMinusOne).sign(kStart).hit(3).hit(4).sign(kEnd);
}

Script one_read_holds_several_measurements(const Variant& v) {
    const Stream file = two_starts_file(v);
    Script s;
    if (v.new_signs) {
        // The device replays the file on and on; the next start goes on after
        // the end, at the file's beginning.
        const uint64_t after_end = file.words(8);
        s.starts.push_back({Stream(file).repeat(3).all(), 1, false, after_end});
        s.starts.push_back({Stream(file).repeat(3).all(), 1, false, after_end});
        const Lines one = join({{"start", "tdc t=1", "tdc t=2"}, measurement({3, 4})});
        s.lines = join({one, one});
    } else {
        // 15 ends the first measurement; the next start goes on with the
        // second.
        const uint64_t after_end = file.words(4);
        s.starts.push_back({Stream(file).repeat(3).all(), 1, false, after_end});
        s.starts.push_back({Stream(file).repeat(3).from(after_end).all(), 1, false, after_end});
        s.lines = join({measurement({1, 2}), measurement({3, 4})});
    }
    return s;
}

Script three_measurements_a_start(const Variant& v) {
    const Stream file = Stream(v.bits).sign(kStart).hit(7).sign(kEnd);
    Script s;
    s.starts.push_back({Stream(file).repeat(5).all(), 3, false, file.words(9)});
    s.starts.push_back({Stream(file).repeat(5).all(), 3, false, file.words(9)});
    const Lines one = measurement({7});
    s.lines = join({one, one, one, one, one, one});
    return s;
}

// A start whose stream stops inside a structure of the stream, then a start
// whose stream begins anew; `inside` (empty: none) comes between the fresh
// start's hit and its end.
Script stopped_inside(const Variant& v, const Bytes& open_part, const Bytes& inside = {}) {
    Script s;
    s.starts.push_back({Stream(v.bits).sign(kStart).hit(1).bytes(open_part).all(), 1, true, std::nullopt});
    const Stream fresh = Stream(v.bits).sign(kStart).hit(2).bytes(inside).sign(kEnd);
    s.starts.push_back({fresh.all(), 1, false, fresh.all().size()});
    s.lines = join({measurement({1}), measurement({2})});
    return s;
}

// A whole block of `count` values after its sign, the last ones looking like
// ends: a block cut short by a count left over would let them act.
Bytes block(const Variant& v, unsigned sign, size_t count) {
    Stream b(v.bits);
    b.sign(sign);
    for (size_t k = 0; k < count; ++k) {
        if (k + 8 < count) {
            b.word(k);
        } else {
            b.sign(kEnd);
        }
    }
    return b.all();
}

// The read that brings a start's last end reaches into a statistics block of
// the next measurement, which the device sends again in the next start.
Script a_block_after_the_last_end_belongs_to_the_next_start(const Variant& v) {
    const Stream file = Stream(v.bits).sign(kStart).hit(1).sign(kEnd).bytes(block(v, kStatBegin, 64));
    const size_t after_end = file.words(3);
    Script s;
    Bytes first = Stream(file).repeat(2).all();
    first.resize(file.all().size() + file.words(5));
    s.starts.push_back({first, 1, false, after_end});
    Stream next = file.from(after_end);
    next.bytes(file.all());
    s.starts.push_back({next.all(), 1, false, next.all().size() - file.all().size() + after_end});
    s.lines = join({measurement({1}), measurement({1})});
    return s;
}

Script stopped_inside_a_statistics_block(const Variant& v) {
    // Values that look like signs are values in the block.
    return stopped_inside(v, Stream(v.bits).sign(kStatBegin).word(5).sign(kEnd).sign(kStart).word(6).all(),
                          block(v, kStatBegin, 64));
}

Script stopped_inside_a_ram_block(const Variant& v) {
    return stopped_inside(v, Stream(v.bits).sign(kRamBegin).word(5).sign(kEnd).word(6).all(),
                          block(v, kRamBegin, v.bits == 64 ? 1024 : 2048));
}

Script stopped_after_a_subdevice_number_follows(const Variant& v) {
    return stopped_inside(v, Stream(v.bits).sign(kSubdevice).all());
}

// The first units of a frame of signs with units; part of a word otherwise.
Script stopped_inside_a_frame_or_word(const Variant& v) {
    const Bytes sign_bytes = Stream(v.bits).sign(kEnd).all();
    if (v.dev_class == 1) return stopped_inside(v, units({0xFFFF, 0xFFF0, 0xFFFF}));
    return stopped_inside(v, Bytes(sign_bytes.begin(), sign_bytes.end() - 1));
}

Script stopped_right_after_an_end(const Variant& v) {
    Script s;
    // Two measurements were due; the stream stops after the first one's end.
    const Stream first = Stream(v.bits).sign(kStart).hit(1).sign(kEnd);
    s.starts.push_back({first.all(), 2, true, std::nullopt});
    const Stream fresh = Stream(v.bits).sign(kStart).hit(2).sign(kEnd);
    s.starts.push_back({fresh.all(), 1, false, fresh.all().size()});
    s.lines = join({measurement({1}), measurement({2})});
    s.without_end = 1;
    return s;
}

const Variant kVariants[] = {
    {"32-bit words", 32, 2, false}, {"32-bit words, new signs", 32, 2, true},
    {"64-bit words", 64, 2, false}, {"64-bit words, new signs", 64, 2, true},
    {"16-bit units", 32, 1, false}, {"16-bit units, new signs", 32, 1, true},
};

const Row kRows[] = {
    {"one read holds several measurements", one_read_holds_several_measurements},
    {"three measurements a start", three_measurements_a_start},
    {"a block after the last end belongs to the next start", a_block_after_the_last_end_belongs_to_the_next_start},
    {"stopped inside a statistics block", stopped_inside_a_statistics_block},
    {"stopped inside a RAM block", stopped_inside_a_ram_block},
    {"stopped after SubDeviceNumberFollow", stopped_after_a_subdevice_number_follows},
    {"stopped inside a frame of units or a word", stopped_inside_a_frame_or_word},
    {"stopped right after an end that was not the last", stopped_right_after_an_end},
};

TEST(ProcessingOneStarts, a_start_ends_at_its_last_end_or_where_the_processing_stands) {
    for (const Row& row : kRows) {
        for (const Variant& v : kVariants) {
            SCOPED_TRACE(std::string(row.name) + ", " + v.name);
            check(v, row.script(v));
        }
    }
}

// Units that may begin a frame are looked at ahead of the word they make. A
// word that ends the start lies where its own units end (a whole frame's
// three signs lie where the frame ends): the start stops there, nothing
// after it is decoded, and the next start goes on with the units after it.
// Without new signs 0xFFFFFFFF ends a measurement.
struct FrameCase {
    const char* name;
    Bytes units;        // after a start and one hit; the first measurement ends among them
    uint64_t after_end; // from the start's first byte
};

TEST(ProcessingOneStarts, units_looked_at_beyond_the_last_end_come_again_in_the_next_start) {
    const Variant v{"16-bit units", 32, 1, false};
    const Bytes head = Stream(32).sign(kStart).hit(1).all();
    const Bytes next = Stream(32).sign(kStart).hit(3).sign(kEnd).all();
    const FrameCase cases[] = {
        {"0xFFFFFFFF, then the sign unit of a start", units({0xFFFF, 0xFFFF}), 12},
        {"0xFFFF, 0xFFFF, 0xFFFF, then a unit that is no sign unit", units({0xFFFF, 0xFFFF, 0xFFFF, 0x0002}), 12},
        {"0xFFFF, 0xFFFF, 0xFFFF, a sign unit, then a unit that is no sign unit",
         units({0xFFFF, 0xFFFF, 0xFFFF, 0xFFF5, 0x0000, 0x0000}), 12},
        // The frame's start must not act, neither in this start nor in the
        // next.
        {"a whole frame of an end and a start", units({0xFFFF, 0xFFF0, 0xFFFF, 0xFFFC, 0xFFFF, 0x0004, 0x0000}), 18},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = head;
        stream.insert(stream.end(), c.units.begin(), c.units.end());
        stream.insert(stream.end(), next.begin(), next.end());
        Script s;
        s.starts.push_back({stream, 1, false, c.after_end});
        // The device goes on after the end; the data words before the start
        // fall into the idle state.
        s.starts.push_back({Bytes(stream.begin() + static_cast<long>(c.after_end), stream.end()), 1, false,
                            stream.size() - c.after_end});
        s.lines = join({measurement({1}), measurement({3})});
        check(v, s);
    }
}

} // namespace
} // namespace processing_one_starts
