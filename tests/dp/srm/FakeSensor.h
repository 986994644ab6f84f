/*
 * Stands in for the camera hardware. A test sets the public fields before the loop runs, and the
 * getters for frame count, window, blob mode and upscaling hand them back on each call. The
 * setters store nothing, so a value the loop sets never shows in a later getter.
 */
#pragma once

#include <string>
#include <utility>

#include "cam/ICMOS.h"

namespace srm_test {

// A camera sensor with chosen answers to what the camera loop asks; every
// other operation succeeds and does nothing. A blob code decodes to
// code / 64 as its first value.
class FakeSensor : public cam::ICMOS {
public:
    int frame_count = 1;
    // Both limits belong to the window: x from 0 to 7 and y from 0 to 3 make 8 columns by 4 lines,
    // and an x_max of 99 makes a width of 100.
    int x_min = 0;
    int x_max = 7;
    int y_min = 0;
    int y_max = 3;
    bool blob_finder = false;
    // Has its effect together with blob_finder: with both on, a frame carries pixels as well as
    // blobs, while blob_finder alone gives header-only frames.
    bool between_lines = false;
    int upscaling_exponent = 0;

    int GetFrameCount(int* count) override {
        *count = frame_count;
        return 0;
    }
    // Writes through all four pointers unchecked, so none may be null.
    int GetROI(int* xmin, int* xmax, int* ymin, int* ymax) override {
        *xmin = x_min;
        *xmax = x_max;
        *ymin = y_min;
        *ymax = y_max;
        return 0;
    }
    bool IsBlobFinderEnabled() override { return blob_finder; }
    bool GetBlobDataBetweenLines() override { return between_lines; }
    int getUpscalingExponent() override { return upscaling_exponent; }
    // Code 32 gives 0.5 and code 16 gives 0.25. Dividing by a power of two keeps small codes
    // exact, so tests can compare positions for equality. The second value is a fixed -1.0 for
    // every code.
    std::pair<double, double> calcBlob(unsigned code) override { return {code / 64.0, -1.0}; }

    // The four checks accept any value, as the argument is ignored.
    void CheckAnalogGain(int, iResult& r) override { r.in_range(); }
    void CheckDigitalGain(double, iResult& r) override { r.in_range(); }
    void CheckBlackOffset(int, iResult& r) override { r.in_range(); }
    void CheckBlackCalOffset(int, iResult& r) override { r.in_range(); }
    uint32_t correct(uint32_t ms) override { return ms; }
    int ExitStandby() override { return 0; }
    int EnterStandby() override { return 0; }
    void ApplyParameters() override {}
    int GetSupportedFeatures() override { return 0; }
    int SetShutterMode(int) override { return 0; }
    int SetExposureTime_us(int, int, int) override { return 0; }
    int SetFrameCount(int) override { return 0; }
    int SetAnalogGain(int) override { return 0; }
    int SetDigitalGain(double) override { return 0; }
    int SetBlackOffset(int) override { return 0; }
    int SetBlackCalOffset(int) override { return 0; }
    int SetSmoother(int, uint64_t, int) override { return 0; }
    int SetWhitePixelMin(int, int) override { return 0; }
    int SetWhitePixelMin(int) override { return 0; }
    // GetROI goes on reporting the fields, whatever window is passed here.
    int SetROI(int, int, int, int) override { return 0; }
    // Reports success but leaves both outputs unwritten, so the caller keeps what it had in them.
    // GetTemperatures and GetParameter do the same.
    int GetMaxSize(int*, int*) override { return 0; }
    int SetBlobFinder(int, int, int, bool) override { return 0; }
    int SetBlobFinder(int, int, int) override { return 0; }
    int SetBlobFinder(int, int) override { return 0; }
    int SetBitMode(int) override { return 0; }
    int SetBitTransferMode(int) override { return 0; }
    int SetBitShift(int) override { return 0; }
    int SetImgAccu(int) override { return 0; }
    int SetConvGain(int) override { return 0; }
    int getBlobShift(unsigned) override { return 0; }
    int getZ(unsigned, unsigned) override { return 0; }
    double getBlobR2(unsigned) override { return 0.0; }
    int WriteRegisters(const IConfiguration&) override { return 0; }
    int ReadRegisters() override { return 0; }
    void setUpscaling(int) override {}
    void setZScaleFactor(double) override {}
    void setBlob(const std::string&) override {}
    std::string getBlob() override { return {}; }
    int GetTemperatures(double*, double*) override { return 0; }
    int SetFanSpeed(int) override { return 0; }
    int SetParameter(const std::string&, const std::string&) override { return 0; }
    int GetParameter(const std::string&, std::string&) override { return 0; }
};

} // namespace srm_test
