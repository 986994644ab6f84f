#pragma once

#include <gtest/gtest.h>

#include "SimulatedDevice.h"
#include "zkTDC1.h"

// A test with the default simulated device open under `handle`, closed
// again after the test.
class OpenSimulatedDevice : public ::testing::Test {
protected:
    void SetUp() override {
        handle = zk_tdc_init_inifile(files.ini().c_str());
        ASSERT_GE(handle, 0);
    }
    void TearDown() override {
        if (handle >= 0) {
            EXPECT_EQ(zk_tdc_deinit2(handle), 0);
        }
    }

    SimulatedDeviceFiles files;
    int handle = -1;
};
