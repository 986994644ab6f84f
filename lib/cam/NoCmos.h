#pragma once

#include <atomic>

#include "cam/BlobTable.h"
#include "cam/ICMOS.h"

namespace cam {

// The sensor object of a device without an image sensor: it touches no
// hardware, accepts every setting, remembers the frame count and whether the
// blob finder has a threshold, and serves blob decoding from its own
// blob-position table.
class NoCmos final : public ICMOS {
public:
    // Builds the blob-position table from the configuration (CMOS:BlobAlgo,
    // CMOS:Unbinning, CMOS:ZScaleFactor); its errors pass to the caller.
    explicit NoCmos(const IConfiguration& config);
    ~NoCmos() override;

    void CheckAnalogGain(int gain, iResult& result) override;
    void CheckDigitalGain(double gain, iResult& result) override;
    void CheckBlackOffset(int offset, iResult& result) override;
    void CheckBlackCalOffset(int offset, iResult& result) override;

    // The measurement runs for the time the client asked for.
    uint32_t correct(uint32_t milliseconds) override { return milliseconds; }

    int ExitStandby() override { return 0; }
    int EnterStandby() override { return 0; }
    void ApplyParameters() override {}
    int GetSupportedFeatures() override { return 0; }
    int SetShutterMode(int) override { return 0; }
    int SetExposureTime_us(int, int, int) override { return 0; }
    int SetFrameCount(int count) override;
    int GetFrameCount(int* count) override;
    int SetAnalogGain(int) override { return 0; }
    int SetDigitalGain(double) override { return 0; }
    int SetBlackOffset(int) override { return 0; }
    int SetBlackCalOffset(int) override { return 0; }
    int SetSmoother(int, uint64_t, int) override { return 0; }
    int SetWhitePixelMin(int, int) override { return 0; }
    int SetWhitePixelMin(int) override { return 0; }
    int SetROI(int, int, int, int) override { return 0; }
    int GetROI(int*, int*, int*, int*) override { return 0; }
    int GetMaxSize(int*, int*) override { return 0; }
    int SetBlobFinder(int top, int bottom, int relax, bool between_lines) override;
    int SetBlobFinder(int top, int bottom, int relax) override;
    int SetBlobFinder(int top, int bottom) override;
    int SetBitMode(int) override { return 0; }
    int SetBitTransferMode(int) override { return 0; }
    int SetBitShift(int) override { return 0; }
    int SetImgAccu(int) override { return 0; }
    int SetConvGain(int) override { return 0; }

    int getBlobShift(unsigned code) override { return blobs_.shift(code); }
    std::pair<double, double> calcBlob(unsigned code) override { return blobs_.calc_blob(code); }
    int getZ(unsigned code, unsigned ref) override { return blobs_.z(code, ref); }
    double getBlobR2(unsigned code) override { return blobs_.third_value(code); }

    int WriteRegisters(const IConfiguration&) override { return 0; }
    int ReadRegisters() override { return 0; }

    bool IsBlobFinderEnabled() override { return blob_finder_enabled_.load(); }
    bool GetBlobDataBetweenLines() override { return false; }
    int getUpscalingExponent() override { return blobs_.exponent(); }
    void setUpscaling(int factor) override { blobs_.build_blob_table(factor); }
    void setZScaleFactor(double factor) override { blobs_.set_z_scale_factor(factor); }
    void setBlob(const std::string& name) override { blobs_.set_blob_plugin(name); }
    std::string getBlob() override { return blobs_.name(); }

    int GetTemperatures(double* t1, double* t2) override;
    int SetFanSpeed(int) override { return 0; }
    int SetParameter(const std::string&, const std::string&) override { return 0; }
    int GetParameter(const std::string& name, std::string& value) override;

private:
    BlobTable blobs_;
    // Read by the data processing while a client thread sets them.
    std::atomic<int> frame_count_{0};
    std::atomic<bool> blob_finder_enabled_{false};
};

} // namespace cam
