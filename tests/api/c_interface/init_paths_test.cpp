// Init exports up to the point where a device would be brought up: the
// configuration is read, checked and completed; errors come back as codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

std::string fixture(const char* name) { return std::string(ZK_TEST_FIXTURES) + "/" + name; }

// A configuration without device:dev_count is refused by the facade.
constexpr int kNoDeviceCount = -10;

// The configuration was read and completed, and the device was tried: the
// failure, if any, is not one of the configuration's (the fixtures name no
// reachable hardware).
bool reached_the_device(int result) { return result != -9 && result != -99 && result != kNoDeviceCount; }

TEST(InitPaths, ini_file_errors_give_bad_configuration_file) {
    for (const char* name : {"does_not_exist.ini", "malformed.ini", "wrong_version.ini"}) {
        EXPECT_EQ(zk_tdc_init_inifile(fixture(name).c_str()), -9) << name;
        EXPECT_EQ(zk_tdc_init(fixture(name).c_str()), name == std::string("wrong_version.ini") ? kNoDeviceCount : -9)
            << name; // the single-device init does not probe the version
    }
    EXPECT_EQ(zk_tdc_deinit(), -10); // nothing was left open
}

TEST(InitPaths, unknown_overrides_set_is_refused_and_negative_ids_mean_none) {
    const std::string ini = fixture("current.ini");
    EXPECT_EQ(zk_tdc_init_inifile_override(ini.c_str(), 5000), -99);
    EXPECT_PRED1(reached_the_device, zk_tdc_init_inifile_override(ini.c_str(), -1));
    EXPECT_PRED1(reached_the_device, zk_tdc_init_inifile_override(ini.c_str(), -7));
    const int id = zk_tdc_overrides_create();
    ASSERT_GE(id, 0);
    EXPECT_EQ(zk_tdc_overrides_add_entry(id, "TDC", "ConfVsn", "2"), 0);
    // Overrides are applied after the version probe.
    EXPECT_PRED1(reached_the_device, zk_tdc_init_inifile_override(ini.c_str(), id));
    EXPECT_EQ(zk_tdc_overrides_close(id), 0);
}

TEST(InitPaths, null_arguments_are_refused) {
    EXPECT_EQ(zk_tdc_init_inifile(nullptr), -51);
    EXPECT_EQ(zk_tdc_init_with_config_lines(nullptr), -51);
    EXPECT_EQ(zk_tdc_init(nullptr), -51);
}

// A group of configuration lines with a null key or value is refused before
// anything is built: the same lines with both given then open a device under
// the first handle.
TEST(InitPaths, configuration_lines_with_a_null_key_or_value_are_refused_and_open_nothing) {
    SimulatedDeviceFiles files;
    const std::string sim = files.path("sim.txt");
    const auto with_last_group = [&](const char* key, const char* value) {
        return std::vector<const char*>{"device",  "dev_count",  "1",   "device", "det_type",           "TDC",
                                        "control", "Simulation", "1",   "TDC",    "SimulationDataFile", sim.c_str(),
                                        "TDC",     key,          value, nullptr};
    };
    const struct {
        const char* name;
        std::vector<const char*> lines;
    } cases[] = {
        {"null key", with_last_group(nullptr, "1")},
        {"null value", with_last_group("ch0", nullptr)},
        {"null key and value", with_last_group(nullptr, nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(zk_tdc_init_with_config_lines(c.lines.data()), -51) << c.name;

    const std::vector<const char*> complete = with_last_group("ch0", "1");
    const int handle = zk_tdc_init_with_config_lines(complete.data());
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(zk_tdc_deinit2(handle), 0);
}

TEST(InitPaths, configuration_lines_are_taken_as_given) {
    const char* const lines[] = {"TDC", "ConfVsn", "7", nullptr};
    EXPECT_EQ(zk_tdc_init_with_config_lines(lines), kNoDeviceCount); // no version probe: the facade refuses
}

TEST(InitPaths, failing_first_init_fixes_the_quiet_level_for_the_process) {
    const std::string out = stderr_of_child([] {
        zk_tdc_init_inifile(fixture("does_not_exist.ini").c_str());
        zk_tdc_init_inifile(fixture("debug_level.ini").c_str());
    });
    EXPECT_EQ(out, "");
}

TEST(InitPaths, first_ini_file_init_sets_the_level_of_its_messages) {
    const std::string out = stderr_of_child([] {
        zk_tdc_init_inifile(fixture("debug_level.ini").c_str());
        zk_tdc_init_inifile(fixture("wrong_version.ini").c_str());
    });
    EXPECT_EQ(out,
              "(EE): DeviceDescriptor[62]: No device:dev_count field in the inifile found\n"
              "(EE): zkTDC[402]: Inifile has wrong version\n");
}

} // namespace
