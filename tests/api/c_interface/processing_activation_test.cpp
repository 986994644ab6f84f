// How a device's data processing is chosen and set up, seen through the C
// interface with the simulated device: the activation lines, the refusals,
// and the events of data processing one reaching the pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ScratchCurrentDirectory.h"
#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

// An ini file of a simulated device with the given [device] and [control]
// lines besides the usual ones, replaying the word file `sim_name`.
std::string write_ini(const SimulatedDeviceFiles& files, const std::string& name, const std::string& det_type,
                      const std::string& device_lines, const std::string& control_lines,
                      const std::string& tdc_lines = "", const std::string& sim_name = "sim.txt") {
    files.write(name, "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path(sim_name) + "\n" + tdc_lines +
                          "[device]\ndev_count=1\ndet_type=" + det_type + "\n" + device_lines +
                          "[control]\nSimulation=1\nLog1Level=INFO\n" + control_lines);
    return files.path(name);
}

const char* const kZeroActivated = "(II): data processing zero activated\n";

struct KindCase {
    const char* det_type;
    bool logs_zero; // the kinds data processing zero decodes
};

// Every kind opens with the default processing; the kinds that data
// processing zero decodes say so.
TEST(ProcessingActivation, every_kind_opens_with_the_default_processing) {
    const KindCase kinds[] = {{"TDC", true},  {"1DDLD", true},     {"2DDLD", true},   {"3DDLD", true},
                              {"FLIM", true}, {"DCA", true},       {"8SDLD", true},   {"4QDLD", true},
                              {"SRM", false}, {"COUNTER1", false}, {"2DDLDHR", false}};
    SimulatedDeviceFiles files;
    std::vector<std::string> inis;
    for (const KindCase& k : kinds)
        inis.push_back(write_ini(files, std::string(k.det_type) + ".ini", k.det_type, "", ""));
    const std::string out = stderr_of_child([&] {
        for (size_t i = 0; i < inis.size(); ++i) {
            std::fprintf(stderr, "<%s>\n", kinds[i].det_type);
            const int h = zk_tdc_init_inifile(inis[i].c_str());
            std::fprintf(stderr, "[%s]\n", h >= 0 ? "open" : "refused");
            if (h >= 0) zk_tdc_deinit2(h);
        }
        std::fprintf(stderr, "<end>\n");
    });
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const std::string begin = std::string("<") + kinds[i].det_type + ">\n";
        const std::string end = i + 1 < std::size(kinds) ? std::string("<") + kinds[i + 1].det_type + ">\n"
                                                         : "<end>\n";
        const size_t from = out.find(begin);
        const size_t to = out.find(end, from);
        ASSERT_NE(from, std::string::npos) << out;
        ASSERT_NE(to, std::string::npos) << out;
        const std::string part = out.substr(from, to - from);
        SCOPED_TRACE(part);
        EXPECT_NE(part.find("[open]"), std::string::npos);
        EXPECT_EQ(part.find(kZeroActivated) != std::string::npos, kinds[i].logs_zero);
        EXPECT_EQ(part.find("dp activation failure"), std::string::npos);
    }
}

struct RefusalCase {
    const char* name;
    const char* det_type;
    std::string device_lines;
    std::string control_lines;
    std::string tdc_lines;
    // Lines that must appear, in this order.
    std::vector<std::string> lines;
    // The words of a file of the case's own; none: the usual 32-bit file.
    std::string words = "";
};

// A processing the kind cannot run: the device does not open, and the log
// says why before the activation failure.
TEST(ProcessingActivation, a_processing_the_device_cannot_run_refuses_the_device) {
    const std::string failure = "(EE): DLD[471]: dp activation failure\n";
    const RefusalCase cases[] = {
        {"second_generation_on_a_tdc", "TDC", "", "dpType=2\n", "", {kZeroActivated, failure}},
        {"unknown_processing_number", "2DDLD", "", "dpType=7\n", "", {kZeroActivated, failure}},
        {"framed_16_bit_stream_in_64_bit_words",
         "TDC",
         "",
         "dpType=1\n",
         "TimeTag=1\n",
         {"(II): dp::InitError cesys device cannot operate on 64 bit stream\n",
          "(II): could not activate data processing one\n", kZeroActivated, failure},
         "FFFFFFFFFFFFFFFC\n0000000000000011\nFFFFFFFFFFFFFFF0\n"},
        {"no_stream_format",
         "3DDLD",
         "dev_class=2\n",
         "dpType=1\n",
         "",
         {"(EE): total bit length is not 64 nor 32\n", "(II): dp::InitError with unknown reason\n",
          "(II): could not activate data processing one\n", kZeroActivated, failure}},
    };
    // Every child first, then the checks: a child runs the test again up to
    // its own call, so nothing may stop the test before the last call.
    SimulatedDeviceFiles files;
    std::vector<std::string> outs;
    for (const RefusalCase& c : cases) {
        const std::string sim_name = c.words.empty() ? "sim.txt" : std::string(c.name) + ".txt";
        if (!c.words.empty()) files.write(sim_name, c.words);
        const std::string ini = write_ini(files, std::string(c.name) + ".ini", c.det_type, c.device_lines,
                                          c.control_lines, c.tdc_lines, sim_name);
        outs.push_back(stderr_of_child([&] {
            const int h = zk_tdc_init_inifile(ini.c_str());
            std::fprintf(stderr, "result=%d\n", h);
            if (h >= 0) zk_tdc_deinit2(h);
        }));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const RefusalCase& c = cases[i];
        const std::string& out = outs[i];
        SCOPED_TRACE(c.name);
        EXPECT_NE(out.find("result=-"), std::string::npos) << out;
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = out.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing " << line << " in\n" << out;
            at = found + line.size();
        }
    }
}

// Opens the device, runs one start of `iterations` measurements and copies
// the statistics blocks that reach the statistics pipe, one per
// measurement; closes the device again.
std::vector<statistics_t> measure_statistics(const std::string& ini, unsigned iterations) {
    std::vector<statistics_t> blocks;
    const int h = zk_tdc_init_inifile(ini.c_str());
    EXPECT_GE(h, 0);
    if (h < 0) return blocks;
    zk_pipe_statistics_params_t params{};
    const int pipe = zk_pipe_open2(h, ZK_PIPE_STATISTICS, &params);
    EXPECT_GE(pipe, 0);
    CompletionRecorder completion;
    EXPECT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    EXPECT_EQ(zk_tdc_set_iteration_number2(h, iterations), 1);
    EXPECT_EQ(zk_tdc_start_measure2(h, iterations == 1 ? 100 : 600000), 0);
    EXPECT_TRUE(completion.wait_for(1));
    for (unsigned k = 0; k < iterations; ++k) {
        void* buffer = nullptr;
        EXPECT_GE(zk_pipe_read2(h, pipe, &buffer, 20000), 0);
        EXPECT_NE(buffer, nullptr) << k;
        if (buffer == nullptr) break;
        blocks.push_back(*static_cast<const statistics_t*>(buffer));
    }
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
    return blocks;
}

// Data processing one on a device of a class that streams whole words: the
// measurement's events are counted in the statistics block that reaches the
// statistics pipe, and its end reaches the client.
TEST(ProcessingOne, events_of_a_measurement_reach_the_statistics_pipe) {
    SimulatedDeviceFiles files;
    files.write("sim.txt", "FFFFFFFC\n00000011\n00000012\n00000013\nFFFFFFF0\n");
    const std::string ini = write_ini(files, "one.ini", "TDC", "dev_class=2\n", "dpType=1\n");
    const std::vector<statistics_t> blocks = measure_statistics(ini, 1);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].words[136], 3u); // event count of slot 0
    for (int word = 64; word < 68; ++word) EXPECT_EQ(blocks[0].words[word], 0u) << word;
}

// Measurements that the stream ends without starting them: each block
// counts the events and the quad finder's hits since the end before it, as
// processing zero's do, not everything since the last StartMeasure, so that
// a start of three iterations reports what three starts of one do.
TEST(ProcessingOne, each_measurement_ended_without_a_start_counts_only_what_came_since_the_last_end) {
    struct Case {
        const char* name;
        const char* det_type;
        const char* sections;
        std::vector<std::pair<int, uint32_t>> words; // statistics word, value
    };
    const Case cases[] = {
        {"TDC events", "TDC", "", {{136, 2}}},
        // Raw quad hits on channels 0 and 1: no quad completes.
        {"2DDLD hits", "2DDLD", "[DLD]\nSD_Format=-1\nMultiHitDepth=0\n", {{64, 1}, {65, 1}, {136, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDeviceFiles files;
        files.write("sim.txt", "00000011\n10000012\nFFFFFFF0\n");
        const std::vector<statistics_t> blocks =
            measure_statistics(write_ini(files, "one.ini", c.det_type, "dev_class=2\n", "dpType=1\n", c.sections), 3);
        ASSERT_EQ(blocks.size(), 3u);
        for (size_t k = 0; k < blocks.size(); ++k)
            for (const auto& [word, value] : c.words) EXPECT_EQ(blocks[k].words[word], value) << k << " " << word;
    }
}

// The statistics values of a measurement begun by its statistics block do
// not stay in the block of the measurement after it, which the stream ends
// without starting it.
TEST(ProcessingOne, statistics_values_stay_with_their_own_measurement) {
    SimulatedDeviceFiles files;
    std::string words = "FFFFFFFB\n";
    for (int n = 0; n < 64; ++n) words += "00000005\n";
    files.write("sim.txt", words + "FFFFFFF0\n00000011\n00000012\nFFFFFFF0\n");
    const std::vector<statistics_t> blocks =
        measure_statistics(write_ini(files, "one.ini", "TDC", "dev_class=2\n", "dpType=1\n"), 2);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].words[0], 5u);
    for (int word = 0; word < 64; ++word) EXPECT_EQ(blocks[1].words[word], 0u) << word;
    EXPECT_EQ(blocks[1].words[136], 2u);
}

// A device of the default class sends its stream in 16-bit units. A plain
// word stream passes the reassembly (a word with a low half of 0xFFFF too),
// the word before the measurement's start is ignored, and the statistics
// block of the measurement reaches the pipe. The unpacker's trace lands in
// the current directory.
TEST(ProcessingOne, a_device_of_the_default_class_decodes_its_stream_of_16_bit_units) {
    SimulatedDeviceFiles files;
    files.write("sim.txt", "00000010\nFFFFFFFC\n00000011\n0001FFFF\n00000013\nFFFFFFF0\n");
    const std::string ini = write_ini(files, "cesys.ini", "TDC", "", "dpType=1\n");
    ScratchCurrentDirectory scratch;
    const std::vector<statistics_t> blocks = measure_statistics(ini, 1);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].words[136], 3u); // event count of slot 0
    const std::string trace = scratch.read("cesys.txt");
    EXPECT_EQ(trace.rfind("started\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("ff1\npush with 0001ffff\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("push with fffffff0\n"), std::string::npos) << trace;
    const std::string finish = "finish\n";
    ASSERT_GE(trace.size(), finish.size());
    EXPECT_EQ(trace.substr(trace.size() - finish.size()), finish);
}

TEST(ProcessingOne, logs_its_chain) {
    SimulatedDeviceFiles files;
    const std::string ini = write_ini(files, "one.ini", "2DDLD", "dev_class=2\n", "dpType=1\n");
    const std::string out = stderr_of_child([&] {
        const int h = zk_tdc_init_inifile(ini.c_str());
        std::fprintf(stderr, "result=%d\n", h);
        if (h >= 0) zk_tdc_deinit2(h);
    });
    // The 2DDLD's words carry finished positions.
    EXPECT_NE(out.find("(II): proc chain: [format splitter] -> [shift] -> [transform] -> [shift] -> [xy calib] -> "
                       "[time calib] -> [data element acceptor]\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find(kZeroActivated), std::string::npos) << out;
    EXPECT_NE(out.find("result=0\n"), std::string::npos) << out;
}

} // namespace
