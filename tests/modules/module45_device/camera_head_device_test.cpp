// A camera-type detector with an IMX426 head on the Ethernet transport
// module, through the C interface: emulated boards on loopback carry a
// camera-head model behind their registers; the library opens the device
// from an ini file, programs the sensor and answers the camera calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "api/c_interface/CompletionRecorder.h"
#include "modules/module45/emulator/BoardEmulator.h"
#include "support/CameraHeadModel.h"
#include "zkTDC1.h"

namespace {

// Capability words: 16-bit registers; region, binning, modulo and multihit;
// 32- and 64-bit streams and an IMX426-class sensor. Each passes the
// firmware's check (its 2-bit groups XOR to 2).
constexpr uint32_t kCapabilities0 = 0x8000;
constexpr uint32_t kCapabilities1 = 0x8454;
constexpr uint32_t kCapabilities2 = 0x4C0F;
// The module looks for the board's identity in register 1 or 4; register 1
// holds a capability word here.
constexpr uint32_t kIdentityRegister = 4;

class CameraHeadOverEthernet : public ::testing::Test {
protected:
    CameraHeadOverEthernet() : detector_(board45::Ipv4{{127, 0, 0, 2}}, 1) {
        char pattern[] = "/tmp/zk_cam45_XXXXXX";
        dir_ = mkdtemp(pattern);
        board45::Board& board = detector_.board(0);
        board.set_register(0, kCapabilities0);
        board.set_identity(kCapabilities1);
        board.set_register(2, kCapabilities2);
        auto head = head_;
        board.set_register_hook(board45::RegisterHook{
            [](uint32_t address) { return CameraHeadModel::owns(address) || address == kIdentityRegister; },
            [head](uint32_t address, uint32_t value) {
                return address == kIdentityRegister || head->fpga_write(address, value);
            },
            [head](uint32_t address, uint32_t& value) {
                if (address != kIdentityRegister) return head->fpga_read(address, value);
                value = board45::kIdentity;
                return true;
            }});
    }
    ~CameraHeadOverEthernet() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string ini(const std::string& cmos_keys = "") const {
        const std::string path = dir_ + "/cam45.ini";
        std::ofstream(path) << "[TDC]\nConfVsn=1\n[device]\ndev_count=1\ndet_type=TDC\ndev_class=45\n"
                               "sn=\"127.0.0.2/1:HOSTIP=127.0.0.1\"\n[CMOS]\nCmosType=IMX426\n"
                            << cmos_keys;
        return path;
    }

    board45::Detector detector_;
    std::shared_ptr<CameraHeadModel> head_ = std::make_shared<CameraHeadModel>();
    std::string dir_;
};

TEST_F(CameraHeadOverEthernet, a_configured_imx426_opens_and_programs_its_default_registers) {
    const int h = zk_tdc_init_inifile(ini().c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(head_->head(14), 59u);
    EXPECT_EQ(head_->head(15), 58u);
    EXPECT_EQ(head_->head(16), 616u + 40 + 48 + 64 + 2);
    EXPECT_EQ(head_->head(22), 127u);
    EXPECT_EQ(head_->head(29), 0x00370002u);
    EXPECT_EQ(head_->head(30), 0x0288000Fu);
    EXPECT_EQ(head_->head(31), 0u);
    EXPECT_EQ(head_->sensor(0x0210), 0x81u);
    EXPECT_EQ(head_->sensor(0x02E5), 0x30u);
    EXPECT_EQ(head_->sensor(0x0324), 0x40u);
    EXPECT_EQ(head_->sensor(0x0326), 0x68u);
    EXPECT_FALSE(head_->in_standby());
    EXPECT_EQ(head_->fan(), 255u);

    int roi[4] = {-1, -1, -1, -1};
    EXPECT_EQ(zk_tdc_cam_get_roi(h, &roi[0], &roi[1], &roi[2], &roi[3]), 0);
    EXPECT_EQ(roi[0], 0);
    EXPECT_EQ(roi[1], 799);
    EXPECT_EQ(roi[2], 0);
    EXPECT_EQ(roi[3], 599);
    int features = 0;
    EXPECT_EQ(zk_tdc_cam_get_supported_features(h, &features), 0);
    EXPECT_EQ(features, 0x1DF59);

    EXPECT_EQ(zk_tdc_deinit2(h), 0);
    EXPECT_TRUE(head_->in_standby());
}

TEST_F(CameraHeadOverEthernet, camera_calls_reach_the_head) {
    const int h = zk_tdc_init_inifile(ini().c_str());
    ASSERT_GE(h, 0);

    head_->set_temperature_word(0x0C800C80);
    double t1 = 0, t2 = 0;
    EXPECT_EQ(zk_tdc_cam_get_temperatures(h, &t1, &t2), 0);
    EXPECT_DOUBLE_EQ(t1, 25.0);
    EXPECT_DOUBLE_EQ(t2, 25.0);
    EXPECT_EQ(zk_tdc_cam_set_fanspeed(h, 100), 0);
    EXPECT_EQ(head_->fan(), 100u);

    // A parameter text goes into a buffer only whole; a small buffer learns
    // the length it needs.
    EXPECT_EQ(zk_tdc_cam_set_parameter(h, "SingleSlope_us", "123456"), 0);
    char small[4] = {'x', 'x', 'x', 'x'};
    size_t length = sizeof small;
    EXPECT_EQ(zk_tdc_cam_get_parameter(h, "SingleSlope_us", small, &length), -8);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::string(small, 4), "xxxx");
    char text[7];
    EXPECT_EQ(zk_tdc_cam_get_parameter(h, "SingleSlope_us", text, &length), 0);
    EXPECT_STREQ(text, "123456");

    // A region turned inside out is refused before the sensor is touched.
    head_->clear_transcript();
    EXPECT_EQ(zk_tdc_cam_set_roi(h, 100, 50, 0, 10), -45);
    EXPECT_TRUE(head_->head_writes().empty());
    EXPECT_EQ(zk_tdc_cam_set_roi(h, 0, 399, 0, 299), 0);
    int roi[4] = {};
    EXPECT_EQ(zk_tdc_cam_get_roi(h, &roi[0], &roi[1], &roi[2], &roi[3]), 0);
    EXPECT_EQ(roi[1], 399);
    EXPECT_EQ(roi[3], 299);

    // No blob table exists for an upscaling factor below 1.
    zk_BlobParameters blob{0, 0, 0, 1.0};
    EXPECT_EQ(zk_tdc_set_blob_parameters(h, &blob), -7);
    blob.unbinning = 2;
    EXPECT_EQ(zk_tdc_set_blob_parameters(h, &blob), 0);

    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

TEST_F(CameraHeadOverEthernet, settings_are_written_when_a_measurement_starts) {
    detector_.board(0).queue_words_on_start({0xFFFFFFFC, 0xFFFFFFF0});
    const int h = zk_tdc_init_inifile(ini().c_str());
    ASSERT_GE(h, 0);
    CompletionRecorder completion;
    ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completion, CompletionRecorder::callback), 0);
    EXPECT_EQ(zk_tdc_cam_set_exposure(h, 2500, 7), 0);
    EXPECT_EQ(head_->head(7), 1000u);
    ASSERT_EQ(zk_tdc_start_measure2(h, 100), 0);
    EXPECT_EQ(head_->head(7), 2500u);
    EXPECT_EQ(head_->head(10), 7u);
    ASSERT_TRUE(completion.wait_for(1));
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

TEST_F(CameraHeadOverEthernet, a_bit_mode_without_register_tables_fails_the_init_with_minus_7) {
    EXPECT_EQ(zk_tdc_init_inifile(ini("BitMode=10\n").c_str()), -7);
    EXPECT_TRUE(head_->head_writes().empty());
}

} // namespace
