/*
 * Brings a simulated device up and down through the exported C functions and, in the last test,
 * through create_facade directly. The same few settings arrive in three forms: an array of
 * configuration lines, an ini file and a filled IConfiguration. Calls ending in 2 take the handle
 * that init returned, while the single-device calls take none and reach the old facade. The two
 * facades differ in what they answer, which the event count calls show.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "api/DeviceDescriptorDeprecated.h"
#include "core/Exception.h"
#include "api/InitPaths.h"
#include "config/IConfiguration.h"
#include "zkTDC1.h"

// A simulated device brought up and shut down through the C interface.

namespace {

const std::string kSimFile = std::string(ZK_TEST_FIXTURES) + "/facade_sim.txt";

} // namespace

TEST(FacadeSmoke, a_simulated_device_opens_and_closes_through_configuration_lines) {
    // The lines are triples of section, key and value, ended by a null pointer.
    const char* lines[] = {"control", "Simulation", "1", "TDC",    "SimulationDataFile", kSimFile.c_str(),
                           "device",  "dev_count",  "1", "device", "det_type",           "TDC",
                           "TDC",     "GpxCount",   "2", "TDC",    "GPX_Mode",           "I",
                           nullptr};
    const int handle = zk_tdc_init_with_config_lines(lines);
    ASSERT_GE(handle, 0);

    // Starts at -1 so that the 1 checked below must have been written by the call.
    int status = -1;
    EXPECT_EQ(zk_tdc_get_status2(handle, &status), 0);
    EXPECT_EQ(status, 1);
    zk_event_record_sizes_t sizes{};
    EXPECT_EQ(zk_tdc_get_device_properties2(handle, 3, &sizes), 0);
    EXPECT_EQ(sizes.tdc_event, 40u);
    EXPECT_EQ(zk_tdc_pipe_open2(handle, 4096, nullptr, nullptr), 0);
    // The current facade refuses event counts with -9000, the code the last test pairs with the
    // text Not implemented; the old facade below answers them.
    EXPECT_EQ(zk_tdc_get_events_count2(handle, &status), -9000);

    EXPECT_EQ(zk_tdc_deinit2(handle), 0);
    // The handle was freed by the first call, so the second is refused and does not close anything
    // twice.
    EXPECT_EQ(zk_tdc_deinit2(handle), -10);
}

TEST(FacadeSmoke, the_single_device_interface_gets_the_old_facade) {
    const std::string ini = ::testing::TempDir() + "facade_smoke.ini";
    {
        std::ofstream out(ini);
        out << "[control]\nSimulation=1\n[TDC]\nSimulationDataFile=" << kSimFile
            << "\nGpxCount=2\nGPX_Mode=I\n[device]\ndev_count=1\ndet_type=TDC\n";
    }
    const int handle = zk_tdc_init(ini.c_str());
    ASSERT_GE(handle, 0);
    int count = 0;
    // Without a buffer there is nothing to count into, hence -10; after the allocation the same
    // call succeeds with 0 events.
    EXPECT_EQ(zk_tdc_get_events_count(&count), -10);
    void* buffer = nullptr;
    EXPECT_EQ(zk_tdc_alloc_buffer(256, &buffer), 0);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(zk_tdc_get_events_count(&count), 0);
    EXPECT_EQ(zk_tdc_dealloc_buffer(), 0);
    EXPECT_EQ(zk_tdc_deinit(), 0);
    std::remove(ini.c_str());
}

TEST(FacadeSmoke, a_configuration_without_device_count_opens_nothing) {
    // Simulation is switched on but device:dev_count is absent, so init returns an error code
    // instead of a handle.
    const char* lines[] = {"control", "Simulation", "1", nullptr};
    EXPECT_EQ(zk_tdc_init_with_config_lines(lines), -10);
}

TEST(FacadeSmoke, the_generation_chooses_the_facade) {
    // Builds a new configuration for each call, because create_facade takes over the unique_ptr it
    // is given.
    auto simulated = [] {
        auto config = std::make_unique<IConfiguration>();
        for (const auto& [key, value] : {std::pair<const char*, std::string>{"control:Simulation", "1"},
                                         {"TDC:SimulationDataFile", kSimFile},
                                         {"device:dev_count", "1"},
                                         {"device:det_type", "TDC"},
                                         {"TDC:GpxCount", "2"},
                                         {"TDC:GPX_Mode", "I"}})
            config->insert_if_absent(key, value);
        return config;
    };
    auto old_facade = api::create_facade(1, simulated());
    EXPECT_NE(dynamic_cast<api::DeviceDescriptorDeprecated*>(old_facade.get()), nullptr);
    // Closed before the next one is created, so that two simulated devices never exist together.
    old_facade.reset();
    auto current = api::create_facade(2, simulated());
    EXPECT_NE(dynamic_cast<api::DeviceDescriptor*>(current.get()), nullptr);
    EXPECT_EQ(dynamic_cast<api::DeviceDescriptorDeprecated*>(current.get()), nullptr);
    current.reset();

    // 0 and 3 are the neighbours of the accepted generations 1 and 2.
    for (int generation : {0, 3}) {
        try {
            api::create_facade(generation, simulated());
            ADD_FAILURE() << generation;
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), -9000);
            EXPECT_STREQ(e.what(), "iFacade[15]: Not implemented");
        }
    }
}
