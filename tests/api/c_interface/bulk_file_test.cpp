// The bulk file of data processing one, end to end through the C interface.
// The simulated device never writes one, so the device here is reached
// through a transport module of the test tree (device class 88) that replays
// a word file at every measurement start.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

std::vector<std::string> lines_of_file(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// A statistics block of 64 words, word i holding i + 1.
std::string statistics_words() {
    std::string text = "FFFFFFFB\n";
    for (unsigned i = 0; i < 64; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%08X\n", i + 1);
        text += line;
    }
    return text;
}

std::vector<std::string> statistics_lines() {
    std::vector<std::string> lines{"fffffffb"};
    for (unsigned i = 0; i < 64; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%08x", i + 1);
        lines.push_back(line);
    }
    return lines;
}

class BulkFileDevice : public ::testing::Test {
protected:
    // An ini file of a TDC on the replaying module, with bulk saving asked
    // for and the given lines added to its sections.
    std::string ini(const std::string& name, const std::string& tdc_lines = "",
                    const std::string& control_lines = "DebugLevel=1\nSaveBulk=1\n") const {
        files.write(name, "[TDC]\nConfVsn=1\nBulkDataFile=" + bulk() + "\n" + tdc_lines +
                              "[device]\ndev_count=1\ndet_type=TDC\ndev_class=88\nsn=\"words=" +
                              files.path("words.txt") + "\"\n[control]\ndpType=1\n" + control_lines);
        return files.path(name);
    }
    std::string bulk() const { return files.path("bulk.txt"); }

    // Opens the device, runs the given number of measurements, each ending
    // with the stream's end sign, and closes it.
    static void measure(const std::string& ini, size_t measurements) {
        const int h = zk_tdc_init_inifile(ini.c_str());
        ASSERT_GE(h, 0);
        CompletionRecorder completion(true);
        ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
        for (size_t round = 1; round <= measurements; ++round) {
            ASSERT_EQ(zk_tdc_start_measure2(h, 100000), 0) << round;
            ASSERT_TRUE(completion.wait_for(round)) << round;
        }
        EXPECT_EQ(zk_tdc_deinit2(h), 0);
    }

    SimulatedDeviceFiles files;
};

struct SignCase {
    const char* name;
    std::string tdc_lines;
    const char* stream_end;
    const char* written_end;
};

// The words of a measurement come back line by line in the device's layout:
// events, the tick, the statistics block and the end sign of the device's
// signs, whatever the stream's end sign was.
TEST_F(BulkFileDevice, a_measurement_is_written_as_the_devices_stream) {
    const SignCase cases[] = {
        {"older signs, ended by code 0", "", "FFFFFFF0", "ffffffff"},
        {"older signs, ended by code 15", "", "FFFFFFFF", "ffffffff"},
        {"new signs", "NewSigns=YES\n", "FFFFFFF0", "fffffff0"},
    };
    for (const SignCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(bulk());
        files.write("words.txt", "FFFFFFFC\n00000011\n00000012\nFFFFFFFA\n" + statistics_words() + "00000013\n" +
                                     c.stream_end + "\n");
        ASSERT_NO_FATAL_FAILURE(measure(ini("device.ini", c.tdc_lines), 1));
        std::vector<std::string> expected{"fffffffc", "00000011", "00000012", "fffffffa"};
        for (const std::string& line : statistics_lines()) expected.push_back(line);
        expected.push_back("00000013");
        expected.push_back(c.written_end);
        EXPECT_EQ(lines_of_file(bulk()), expected);
    }
}

// Measurements and later openings of a device append to the same file.
TEST_F(BulkFileDevice, measurements_and_openings_append_to_the_file) {
    files.write("words.txt", "FFFFFFFC\n00000021\nFFFFFFF0\n");
    files.write("bulk.txt", "earlier\n");
    ASSERT_NO_FATAL_FAILURE(measure(ini("device.ini"), 2));
    ASSERT_NO_FATAL_FAILURE(measure(ini("device.ini"), 1));
    EXPECT_EQ(lines_of_file(bulk()),
              (std::vector<std::string>{"earlier", "fffffffc", "00000021", "ffffffff", "fffffffc", "00000021",
                                        "ffffffff", "fffffffc", "00000021", "ffffffff"}));
}

struct OffCase {
    const char* name;
    std::string control_lines;
};

// Without the debug level or the request, nothing is written.
TEST_F(BulkFileDevice, no_bulk_file_without_the_debug_level_and_the_request) {
    files.write("words.txt", "FFFFFFFC\n00000021\nFFFFFFF0\n");
    const OffCase cases[] = {{"debug level 0", "DebugLevel=0\nSaveBulk=1\n"}, {"not asked for", "DebugLevel=1\n"}};
    for (const OffCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(measure(ini("device.ini", "", c.control_lines), 1));
        EXPECT_FALSE(std::filesystem::exists(bulk()));
    }
}

// The simulated device replays a word file already: asking it for a bulk
// file changes nothing.
TEST_F(BulkFileDevice, the_simulated_device_writes_no_bulk_file) {
    files.write("sim.txt", "FFFFFFFC\n00000011\nFFFFFFF0\n");
    files.write("sim.ini", "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") +
                               "\nBulkDataFile=" + bulk() +
                               "\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=2\n[control]\nSimulation=1\n"
                               "dpType=1\nDebugLevel=1\nSaveBulk=1\n");
    ASSERT_NO_FATAL_FAILURE(measure(files.path("sim.ini"), 1));
    EXPECT_FALSE(std::filesystem::exists(bulk()));
}

// A bulk file that cannot be opened stops data processing one: the device
// falls back and refuses to open, and the log says why.
TEST_F(BulkFileDevice, a_bulk_file_that_cannot_be_opened_refuses_the_device) {
    files.write("words.txt", "FFFFFFFC\nFFFFFFF0\n");
    std::filesystem::create_directory(bulk());
    const std::string path = ini("device.ini", "", "DebugLevel=1\nSaveBulk=1\nLog1Level=INFO\n");
    const std::string out = stderr_of_child([&] {
        const int h = zk_tdc_init_inifile(path.c_str());
        std::fprintf(stderr, "result=%d\n", h);
        if (h >= 0) zk_tdc_deinit2(h);
    });
    size_t at = 0;
    for (const std::string line :
         {"(II): dp\\DataElementPacker[179]: cannot open bulk file for writing\n",
          "(II): could not activate data processing one\n", "(II): data processing zero activated\n",
          "(EE): DLD[471]: dp activation failure\n", "result=-"}) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing " << line << " in\n" << out;
        at = found + line.size();
    }
    EXPECT_TRUE(std::filesystem::is_directory(bulk()));
}

} // namespace
