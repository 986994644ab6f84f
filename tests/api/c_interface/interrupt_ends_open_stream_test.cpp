// An interrupt ends the measurement whatever the processing has open when it
// comes: a RAM or statistics block, a subdevice number, a camera frame's ADC
// word, several subdevices, a stream that never brings an end. And streams
// whose block cells look like end signs complete by themselves, since only
// the processing decides where a measurement ends. Through the C interface,
// on every processing that reads the stream.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ChildProcess.h"
#include "WordFileText.h"
#include "zkTDC1.h"

namespace open_stream {
namespace {

using Clock = std::chrono::steady_clock;

using word_text::repeated;
using word_text::word;
using word_text::word64;


const std::string kStart = word(0xFFFFFFFC);
const std::string kEnd = word(0xFFFFFFF0);
const std::string kMinusOne = word(0xFFFFFFFF);
const std::string kRamBegin = word(0xFFFFFFFD);
const std::string kStatBegin = word(0xFFFFFFFB);
const std::string kFollow = word(0xFFFFFFF2);

// TDC words: channel in the top 4 bits.
std::string tdc_hits(size_t count) {
    std::string text;
    for (size_t k = 0; k < count; ++k) text += word(static_cast<uint32_t>(((k % 4) << 28) | (100 + k)));
    return text;
}

// Raw hits of a 2D delay line: quads on channels 0 to 3.
std::string quads(size_t count) {
    return repeated(word(0x0000044C) + word(0x100003E8) + word(0x200004B0) + word(0x3000044C), count);
}

const std::string kQuadDevice =
    "[DLD]\nSD_Format=-1\nMultiHitDepth=0\nTDCChannelForX1=0\nTDCChannelForX2=1\n"
    "TDCChannelForY1=2\nTDCChannelForY2=3\n";

// The processings: what the ini asks for besides the device kind.
struct Processing {
    const char* name;
    const char* det_type;
    std::string sections; // sections other than [TDC], [device] and [control]
    std::string control;  // lines of [control]
    std::string device;   // lines of [device] besides the kind
};

const Processing kTdcZero{"TDC zero", "TDC", "", "", ""};
// Devices of class 1 (the default) send 16-bit units, which data processing
// one pairs into words, and it takes only a start between measurements.
const Processing kTdcOne{"TDC one", "TDC", "", "dpType=1\n", ""};
const Processing kTdcOneWholeWords{"TDC one, device class 2", "TDC", "", "dpType=1\n", "dev_class=2\n"};
const Processing kQuadZero{"2DDLD zero", "2DDLD", kQuadDevice, "", ""};
const Processing kQuadOne{"2DDLD one", "2DDLD", kQuadDevice, "dpType=1\n", ""};
const Processing kQuadTwo{"2DDLD 2", "2DDLD", kQuadDevice, "dpType=2\n", ""};
const Processing kCamera{"camera loop", "SRM", "", "", ""};

struct Row {
    const char* name;
    std::string words;
    std::string tdc; // lines of [TDC]
    std::vector<Processing> processings;
    // False: the stream ends the measurement by itself.
    bool interrupted;
    // The interrupt's words may change nothing, and the control thread then
    // ends the measurement about a second later.
    bool guard_may_end = false;
};

// Files that never end an iteration replay at memory speed, far ahead of the
// processing; the interrupt takes effect once the processing has worked
// through what the reader took before it. A pipe of 16 KiB keeps that short
// also on a loaded machine under a sanitizer, so the time measured is the
// interrupt's own and the processing, not the control thread's end request
// a second later, ends the start.
std::string ini(const SimulatedDeviceFiles& files, const Row& row, const Processing& p) {
    const std::string text = "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") + "\n" + row.tdc +
                             p.sections + "[device]\ndev_count=1\ndet_type=" + p.det_type + "\n" + p.device +
                             "[control]\nSimulation=1\niterations=1\nLog1Level=ERROR\n" + "ReaderPipeSize=16384\n" +
                             p.control;
    files.write("device.ini", text);
    return files.path("device.ini");
}

int status_of(int h) {
    int status = -1;
    const int result = zk_tdc_get_status2(h, &status);
    return result == 0 ? status : result;
}

bool becomes_idle(int h) {
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < limit) {
        if (status_of(h) == 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<Row> rows() {
    const std::string ram = repeated(word(1), 2048);
    std::vector<Row> r;
    r.push_back({"open RAM block, no end sign",
                 kStart + quads(4) + kRamBegin + ram,
                 "",
                 {kQuadZero, kQuadOne, kQuadTwo},
                 true});
    r.push_back({"two subdevices started, no end",
                 kFollow + word(0) + kStart + kFollow + word(1) + kStart + tdc_hits(200),
                 "SubdeviceMask=3\n",
                 {kTdcZero, kTdcOne, kTdcOneWholeWords},
                 true});
    r.push_back({"two subdevices of a delay line started, no end",
                 kFollow + word(0) + kStart + kFollow + word(1) + kStart + quads(50),
                 "SubdeviceMask=3\n",
                 {kQuadZero, kQuadTwo},
                 true});
    r.push_back({"subdevice numbers that never stop",
                 kStart + repeated(kFollow + word(0), 500),
                 "",
                 {kTdcZero, kTdcOne, kTdcOneWholeWords},
                 true});
    r.push_back({"subdevice numbers out of range, second subdevice never ends",
                 kFollow + word(0xFFFFFFEF) + kStart + word(0x100) + kFollow + word(0x7FFFFFFF) + kEnd,
                 "SubdeviceMask=3\n",
                 {kTdcZero},
                 true});
    // Every RAM block swallows the StartMeasure signs and is broken by the
    // RamBegin after it: once the processing has handed the measurement
    // over at a broken block, an end without a start ends nothing, and a
    // later start may see no StartMeasure at all.
    r.push_back({"RAM block right after the start", kStart + word(0x100) + kRamBegin, "", {kTdcZero}, true, true});
    r.push_back({"RAM block right after the start",
                 kStart + word(0x100) + kRamBegin,
                 "",
                 {kTdcOne, kTdcOneWholeWords},
                 true});
    r.push_back({"frame start awaiting its ADC word", kStart + word(0xFFFFFFF6), "", {kCamera}, true});
    r.push_back({"code 15 with the new signs, where it is no end",
                 kStart + word(0x10000064) + kMinusOne,
                 "NewSigns=Y\n",
                 {kTdcZero, kTdcOne, kTdcOneWholeWords},
                 true});
    // The block's cells look like end signs; the word of all ones closes a
    // full RAM block cleanly without the new signs.
    r.push_back({"RAM cells that look like end signs",
                 kStart + tdc_hits(4) + kRamBegin + repeated(kEnd + kMinusOne + word(7) + word(8), 512) + kMinusOne,
                 "",
                 {kTdcZero, kTdcOne, kTdcOneWholeWords},
                 false});
    r.push_back({"RAM cells that look like end signs, on a delay line",
                 kStart + quads(1) + kRamBegin + repeated(kEnd + kMinusOne + word(7) + word(8), 512) + kMinusOne,
                 "",
                 {kQuadZero, kQuadOne, kQuadTwo},
                 false});
    r.push_back({"statistics cells that look like end signs",
                 kStart + tdc_hits(4) + kStatBegin + repeated(kMinusOne + word(3), 32) + kEnd,
                 "",
                 {kTdcZero, kTdcOne, kTdcOneWholeWords},
                 false});
    // 64-bit words.
    const std::string start64 = word64(0xFFFFFFFFFFFFFFFCull);
    r.push_back({"open RAM block of 64-bit words, no end sign",
                 start64 + word64(0x100) + word64(0xFFFFFFFFFFFFFFFDull) + repeated(word64(1), 300),
                 "TimeTag=1\n",
                 {kTdcZero},
                 true});
    r.push_back({"two subdevices of 64-bit words, a number pending",
                 word64(0xFFFFFFFFFFFFFFF2ull) + word64(0) + start64 + word64(0xFFFFFFFFFFFFFFF2ull) + word64(1) +
                     start64 + word64(0x100) + word64(0xFFFFFFFFFFFFFFF2ull),
                 "TimeTag=1\nSubdeviceMask=3\n",
                 {kTdcZero},
                 true});
    return r;
}

// Two starts on one device; what goes wrong is written to standard error
// as a line "fault: ...".
void measure_twice(const Row& row, const Processing& p) {
    const auto fault = [](const std::string& what) { std::fprintf(stderr, "fault: %s\n", what.c_str()); };
    SimulatedDeviceFiles files;
    files.write("sim.txt", row.words);
    const int h = zk_tdc_init_inifile(ini(files, row, p).c_str());
    if (h < 0) return fault("open " + std::to_string(h));
    CompletionRecorder completion(true); // acquisition-end notices aside
    zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback);
    for (size_t round = 1; round <= 2; ++round) {
        const std::string at = "round " + std::to_string(round) + ": ";
        if (zk_tdc_start_measure2(h, 1000) != 0) return fault(at + "start refused");
        if (row.interrupted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (completion.reasons().size() != round - 1) fault(at + "ended by itself");
            const auto interrupted = Clock::now();
            if (zk_tdc_interrupt2(h) != 0) fault(at + "interrupt refused");
            if (!completion.wait_for(round)) return fault(at + "the interrupt did not end it");
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - interrupted);
            if (took > std::chrono::seconds(2)) fault(at + "ended " + std::to_string(took.count()) + " ms after");
            if (completion.reasons().back() != ZK_REASON_USER_INTERRUPT)
                fault(at + "reason " + std::to_string(completion.reasons().back()));
        } else {
            if (!completion.wait_for(round)) return fault(at + "the stream did not end it");
            if (completion.reasons().back() != ZK_REASON_MEASUREMENT_COMPLETE)
                fault(at + "reason " + std::to_string(completion.reasons().back()));
        }
        if (!becomes_idle(h)) fault(at + "not idle");
        // Exactly one completion for the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (completion.reasons().size() != round)
            fault(at + std::to_string(completion.reasons().size()) + " completions in all");
    }
    if (zk_tdc_deinit2(h) != 0) fault("deinit");
}

TEST(InterruptEndsOpenStream, every_start_ends_once_and_the_next_start_works) {
    // The logger's level is fixed by a process's first message: the devices
    // run in a fresh process, whose error lines tell whether the
    // interrupt's words ended a measurement or the control thread had to.
    // Each device's lines follow a line naming it.
    const std::vector<Row> all = rows();
    const std::string out = stderr_of_child([&] {
        for (const Row& row : all) {
            for (const Processing& p : row.processings) {
                std::fprintf(stderr, "device: %s, %s\n", row.name, p.name);
                measure_twice(row, p);
            }
        }
        std::fprintf(stderr, "device: none\n");
    });
    size_t at = 0;
    for (const Row& row : all) {
        for (const Processing& p : row.processings) {
            const std::string name = std::string(row.name) + ", " + p.name;
            SCOPED_TRACE(name);
            const size_t begin = out.find("device: " + name + "\n", at);
            ASSERT_NE(begin, std::string::npos) << out;
            at = out.find("device: ", begin + 1);
            ASSERT_NE(at, std::string::npos) << out;
            const std::string lines = out.substr(begin, at - begin);
            EXPECT_EQ(lines.find("fault:"), std::string::npos) << lines;
            if (!row.guard_may_end) {
                EXPECT_EQ(lines.find("no end came within a second of the stop"), std::string::npos) << lines;
            }
        }
    }
}

} // namespace
} // namespace open_stream
