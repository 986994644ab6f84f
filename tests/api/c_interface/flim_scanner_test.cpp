// FLIM scanners set up and followed through the C interface with the
// simulated device.
#include <gtest/gtest.h>

#include <string>

#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

class FlimScannerThroughTheInterface : public ::testing::Test {
protected:
    void SetUp() override { handle = zk_tdc_init_inifile(files.ini("", "FLIM").c_str()); }
    void TearDown() override {
        if (handle >= 0) zk_tdc_deinit2(handle);
    }
    SimulatedDeviceFiles files;
    int handle = -1;
};

TEST_F(FlimScannerThroughTheInterface, lines_without_pixels_are_refused_with_code_80) {
    ASSERT_GE(handle, 0);
    EXPECT_EQ(zk_tdc_set_flim_scanner2(handle, 1, 0, 4, 0, 1, nullptr), -80);
    EXPECT_EQ(zk_tdc_set_flim_scanner2ex(handle, 1, 0, 4, 0, 1, nullptr, 1), -80);
    double table[2] = {1.0, 1.0};
    EXPECT_EQ(zk_tdc_set_flim_scanner2ex(handle, 1, 0, 0, 0, 1, table, 0), -80);
    // A scanner with pixels is still taken afterwards.
    EXPECT_EQ(zk_tdc_set_flim_scanner2ex(handle, 1, 2, 4, 0, 1, nullptr, 1), 0);
}

} // namespace
