// The iteration count of a start: the device counts in 16 bits, so
// zk_tdc_set_iteration_number2 takes 0 to ZK_MAX_ITERATIONS and refuses a
// larger count with -51 instead of wrapping it (100000 would run 34464
// iterations, 65536 none); control:iterations beyond the register is
// clamped to it. 0 runs no measurement (see replay_pauses_test.cpp).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "SimulatedDevice.h"
#include "SimulatedDeviceClient.h"
#include "zkTDC1.h"

namespace {

const std::string kFile = "FFFFFFFC\n10000011\n20000012\nFFFFFFF0\n";

TEST(IterationCount, counts_beyond_sixteen_bits_are_refused) {
    EXPECT_EQ(ZK_MAX_ITERATIONS, 65535u);
    SimulatedDeviceFiles files;
    CountingClient client(files, kFile, "");
    ASSERT_GE(client.handle, 0);
    const std::pair<unsigned, int> cases[] = {
        {0, 1},
        {1, 1},
        {65535, 1},
        {65536, ZK_ERR_BAD_ARGUMENTS},
        {65537, ZK_ERR_BAD_ARGUMENTS},
        {100000, ZK_ERR_BAD_ARGUMENTS},
        {UINT_MAX, ZK_ERR_BAD_ARGUMENTS},
    };
    for (const auto& [count, result] : cases)
        EXPECT_EQ(zk_tdc_set_iteration_number2(client.handle, count), result) << count;
    EXPECT_EQ(zk_tdc_set_iteration_number2(-1, 100000), -10);
}

// A refused count leaves the one set before: the start runs three
// measurements and completes.
TEST(IterationCount, a_refused_count_leaves_the_count_set_before) {
    for (const unsigned refused : {65536u, 100000u}) {
        SCOPED_TRACE(refused);
        SimulatedDeviceFiles files;
        CountingClient client(files, kFile, "");
        ASSERT_GE(client.handle, 0);
        ASSERT_EQ(zk_tdc_set_iteration_number2(client.handle, 3), 1);
        EXPECT_EQ(zk_tdc_set_iteration_number2(client.handle, refused), ZK_ERR_BAD_ARGUMENTS);
        ASSERT_EQ(zk_tdc_start_measure2(client.handle, 600000), 0);
        if (!client.wait_for_completions(1)) {
            ADD_FAILURE() << "the start did not end by itself";
            zk_tdc_interrupt2(client.handle);
            client.wait_for_completions(1);
        }
        EXPECT_EQ(client.reasons(), std::vector<int>{ZK_REASON_MEASUREMENT_COMPLETE});
        EXPECT_EQ(client.ends(), 3u);
        EXPECT_EQ(client.events(), 6u);
    }
}

// The largest count, set through the interface or the ini file (where a
// larger value is clamped to it), runs that many measurements.
TEST(IterationCount, the_largest_count_runs_every_measurement) {
    struct Case {
        const char* name;
        std::string control;
        unsigned set; // 0: not set through the interface
    };
    // The key's other edges are the configuration reader's tests.
    const Case cases[] = {
        {"set through the interface", "", ZK_MAX_ITERATIONS},
        {"control:iterations=100000", "iterations=100000\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedDeviceFiles files;
        CountingClient client(files, kFile, c.control);
        ASSERT_GE(client.handle, 0);
        if (c.set != 0) {
            ASSERT_EQ(zk_tdc_set_iteration_number2(client.handle, c.set), 1);
        }
        ASSERT_EQ(zk_tdc_start_measure2(client.handle, 600000), 0);
        if (!client.wait_for_completions(1, std::chrono::seconds(60))) {
            ADD_FAILURE() << "the start did not end by itself";
            zk_tdc_interrupt2(client.handle);
            client.wait_for_completions(1);
        }
        EXPECT_EQ(client.reasons(), std::vector<int>{ZK_REASON_MEASUREMENT_COMPLETE});
        EXPECT_EQ(client.ends(), 65535u);
        EXPECT_EQ(client.measurements(), 65535u);
    }
}

} // namespace
