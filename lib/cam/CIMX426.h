#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cam/ICMOS.h"

class IConfiguration;

namespace cam {

class BlobTable;
class iFpgaRegisters;
class IMX426_Regdata_Iface;
class SensorRegisterAccess;

// Sensor driver of camera heads with a Sony IMX426 or IMX421
// (CMOS:CmosType "IMX421" picks the latter). Sensor registers (16-bit
// addresses, byte values) are reached through the head registers; settings
// whose read-back differs are kept and written again before the next
// measurement. Most run-time parameters go to the parameter cache and reach
// the head when a measurement starts; the region, bit modes, bit shift,
// conversion gain and fan take effect at once.
class CIMX426 final : public ICMOS {
public:
    class ParamCache;
    // Waits between standby steps; tests pass one that returns at once.
    using Wait = std::function<void(unsigned milliseconds)>;

    // Initialises the sensor from the configuration. error::CmosReg (-95)
    // when the head does not take the set-up; error::Parameter (-7) for a
    // CMOS:BitMode without register tables (only 8 and 12 have them).
    CIMX426(std::shared_ptr<iFpgaRegisters> fpga, const IConfiguration& config, Wait wait = {});
    // Leaves the sensor in standby.
    ~CIMX426() override;

    void CheckAnalogGain(int gain, iResult& result) override;
    void CheckDigitalGain(double gain, iResult& result) override;
    void CheckBlackOffset(int offset, iResult& result) override;
    void CheckBlackCalOffset(int offset, iResult& result) override;
    // The sensor times its own frames.
    uint32_t correct(uint32_t) override { return 0; }

    int ExitStandby() override;
    int EnterStandby() override;
    void ApplyParameters() override;
    int GetSupportedFeatures() override { return 0x1DF59; }
    int SetShutterMode(int code) override;
    int SetExposureTime_us(int single_slope, int dual_slope, int triple_slope) override;
    int SetFrameCount(int count) override;
    int GetFrameCount(int* count) override;
    int SetAnalogGain(int gain) override;
    int SetDigitalGain(double gain) override;
    int SetBlackOffset(int offset) override;
    int SetBlackCalOffset(int offset) override;
    int SetSmoother(int which, uint64_t mask, int shift) override;
    int SetWhitePixelMin(int minimum, int relax) override;
    int SetWhitePixelMin(int minimum) override;
    // Refuses (-45) a region with a negative bound or a maximum below its
    // minimum before the sensor is touched.
    int SetROI(int xmin, int xmax, int ymin, int ymax) override;
    int GetROI(int* xmin, int* xmax, int* ymin, int* ymax) override;
    int GetMaxSize(int* width, int* height) override;
    int SetBlobFinder(int top, int bottom, int relax, bool between_lines) override;
    int SetBlobFinder(int top, int bottom, int relax) override;
    int SetBlobFinder(int top, int bottom) override;
    int SetBitMode(int bits) override;
    int SetBitTransferMode(int bits) override;
    int SetBitShift(int shift) override;
    int SetImgAccu(int accumulation) override;
    int SetConvGain(int on) override;

    int getBlobShift(unsigned code) override;
    std::pair<double, double> calcBlob(unsigned code) override;
    int getZ(unsigned code, unsigned ref) override;
    double getBlobR2(unsigned code) override;

    int WriteRegisters(const IConfiguration& config) override;
    int ReadRegisters() override;

    bool IsBlobFinderEnabled() override { return blob_finder_enabled_.load(); }
    bool GetBlobDataBetweenLines() override { return blob_between_lines_.load(); }
    int getUpscalingExponent() override;
    // error::Parameter (-7) for a factor outside 1..128.
    void setUpscaling(int factor) override;
    void setZScaleFactor(double factor) override;
    void setBlob(const std::string& name) override;
    std::string getBlob() override;

    int GetTemperatures(double* t1, double* t2) override;
    int SetFanSpeed(int speed) override;
    int SetParameter(const std::string& name, const std::string& value) override;
    int GetParameter(const std::string& name, std::string& value) override;

private:
    struct Region {
        uint32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    };

    int initialise();
    int program_head_timing(int frame_length);
    int write_mode_word(uint32_t clear, uint32_t set);
    int program_region(const Region& requested);
    // Checks, stores and programs a requested region (-45 for a bad one).
    int request_region(int xmin, int xmax, int ymin, int ymax);
    void max_size(uint32_t& width, uint32_t& height) const;

    // Sensor register transfers.
    int sensor_write(uint32_t address, uint32_t value);
    int sensor_read(uint32_t address, uint32_t& value);
    int write_with_repeat(uint32_t address, uint32_t value);
    int write_list(const std::vector<std::pair<uint32_t, uint32_t>>& list);
    void execute_repeated_settings();
    void wait_ms(unsigned milliseconds) const;

    const IConfiguration& config_;
    Wait wait_;
    std::unique_ptr<SensorRegisterAccess> access_;
    std::unique_ptr<BlobTable> blobs_;
    std::unique_ptr<ParamCache> cache_;
    std::unique_ptr<IMX426_Regdata_Iface> regdata_;

    int debug_level_ = 0;
    bool imx421_ = false;
    uint32_t crop_left_ = 0;
    uint32_t crop_top_ = 0;
    uint32_t max_width_ = 0;
    uint32_t max_height_ = 0;

    std::atomic<bool> blob_finder_enabled_{false};
    std::atomic<bool> blob_between_lines_{false};
    std::atomic<int> blob_relax_{0};

    std::mutex repeat_mutex_;
    std::vector<std::pair<uint32_t, uint32_t>> repeat_;

    // Image of head register 31: bit 0 12-bit pixels, bit 4 12-bit
    // transfer, bits 8-10 the bit shift.
    std::mutex mode_mutex_;
    uint32_t mode_word_ = 0;

    // One region change at a time; GetROI answers the region in force.
    mutable std::mutex region_mutex_;
    Region requested_;
    bool region_requested_ = false;
    Region in_force_;
    bool in_force_valid_ = false;
};

} // namespace cam
