#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cam/BlobTable.h"
#include "cam/ICMOS.h"
#include "cam/SensorRegisterAccess.h"

class IConfiguration;

namespace cam {

// Sensor driver of camera heads with a Sony IMX174. Every setting reaches
// the head at once (there is no parameter cache); settings of sensor
// registers and of the smoother, blob, white-pixel and accumulation head
// registers are written while the sensor is in standby. Pixels come in 10-
// or 12-bit mode.
//
// Results: 0, -95 for a refused value or a failed transfer, -45 for a
// refused region. A failure after the sensor entered standby returns at
// once and leaves it there; the next successful bracketed setting wakes it.
// A region is checked whole before the sensor is touched, and a region that
// fails half-way wakes the sensor again.
class CIMX174 final : public ICMOS {
public:
    // Initialises the sensor from the configuration (CMOS: keys).
    // error::CmosReg (-95) "IMX174: Initialization failed" when the head does
    // not take the set-up; the blob table's errors pass unchanged.
    CIMX174(std::shared_ptr<iFpgaRegisters> fpga, const IConfiguration& config);
    // Leaves the sensor in standby.
    ~CIMX174() override;

    void CheckAnalogGain(int gain, iResult& result) override;
    void CheckDigitalGain(double gain, iResult& result) override;
    void CheckBlackOffset(int offset, iResult& result) override;
    void CheckBlackCalOffset(int offset, iResult& result) override;
    // The sensor times its own frames.
    uint32_t correct(uint32_t) override { return 0; }

    int ExitStandby() override;
    int EnterStandby() override;
    void ApplyParameters() override {}
    int GetSupportedFeatures() override { return 0xBF59; }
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
    int SetConvGain(int) override { return 0; }

    int getBlobShift(unsigned code) override { return blobs_.shift(code); }
    std::pair<double, double> calcBlob(unsigned code) override { return blobs_.calc_blob(code); }
    int getZ(unsigned code, unsigned ref) override { return blobs_.z(code, ref); }
    double getBlobR2(unsigned code) override { return blobs_.third_value(code); }

    int WriteRegisters(const IConfiguration&) override { return 0; }
    int ReadRegisters() override { return 0; }

    bool IsBlobFinderEnabled() override { return blob_finder_enabled_.load(); }
    bool GetBlobDataBetweenLines() override { return blob_between_lines_.load(); }
    int getUpscalingExponent() override { return blobs_.exponent(); }
    // error::Parameter (-7) for a factor below 1.
    void setUpscaling(int factor) override { blobs_.build_blob_table(factor); }
    void setZScaleFactor(double factor) override;
    void setBlob(const std::string& name) override;
    std::string getBlob() override { return blobs_.name(); }

    int GetTemperatures(double* t1, double* t2) override;
    int SetFanSpeed(int speed) override;
    int SetParameter(const std::string&, const std::string&) override { return 0; }
    int GetParameter(const std::string&, std::string& value) override;

private:
    using RegisterList = std::vector<std::pair<uint32_t, uint32_t>>;

    struct Region {
        int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    };

    // The operations below expect mutex_ to be held.
    int initialise(const IConfiguration& config);
    int enter_standby();
    int exit_standby();
    int write_list(const RegisterList& list);
    int write_gain(int gain);
    int write_black_offset(int offset);
    int read_back(const char* what, uint32_t address, uint32_t written);
    int set_region(int xmin, int xmax, int ymin, int ymax);
    int program_region(const Region& region);
    int set_blob_finder(int top, int bottom, int relax, bool between_lines);
    int set_white_pixel_min(int minimum, int relax);
    int set_shutter_mode(int code);
    int set_exposure(int single_slope, int dual_slope, int triple_slope);
    int set_frame_count(int count);
    int set_bit_shift(int shift);
    void log_status(const char* format);

    SensorRegisterAccess access_;
    BlobTable blobs_;

    int debug_level_ = 0;
    int crop_left_ = 0;
    int crop_top_ = 0;
    int max_width_ = 0;
    int max_height_ = 0;

    // One setting at a time: a standby bracket and the driver's state it
    // changes belong together.
    mutable std::mutex mutex_;
    bool standby_ = false;
    bool ten_bit_ = true;
    Region region_;
    bool region_set_ = false;
    int blob_relax_ = 0;
    int white_pixel_relax_ = 0;

    // Read by the data processing while a client sets them.
    std::atomic<int> frame_count_{0};
    std::atomic<bool> blob_finder_enabled_{false};
    std::atomic<bool> blob_between_lines_{false};
};

} // namespace cam
