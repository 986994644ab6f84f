#pragma once

#include <cstdint>
#include <string>
#include <utility>

class IConfiguration;

// The camera sensor as the rest of the library sees it. Every device object
// owns one sensor object (or none on a real detector without a camera); the
// device object programs it, the facade answers the camera calls of the C
// interface through it and the data processing turns blob codes into
// positions with it.
//
// Results: "0/neg" operations return 0 on success and a negative library
// code on failure (-95 for a refused camera-head transfer). Output pointers
// that are null are not written.
namespace cam {

// Range checks of camera parameter values before they are applied.
class iCmosRangesChecker {
public:
    // Receiver of one check's outcome.
    class iResult {
    public:
        virtual ~iResult() = default;
        virtual void in_range() = 0;
        virtual void out_of_range() = 0;
    };

    virtual ~iCmosRangesChecker() = default;
    virtual void CheckAnalogGain(int gain, iResult& result) = 0;
    virtual void CheckDigitalGain(double gain, iResult& result) = 0;
    virtual void CheckBlackOffset(int offset, iResult& result) = 0;
    virtual void CheckBlackCalOffset(int offset, iResult& result) = 0;
};

// Turns the measurement time a client asked for into the time the control
// thread runs the measurement with: a sensor that times its own frames wants
// the acquisition to run until its frames are done (0).
class iExposureTimeCorrector {
public:
    virtual ~iExposureTimeCorrector() = default;
    virtual uint32_t correct(uint32_t milliseconds) = 0;
};

class ICMOS : public iCmosRangesChecker, public iExposureTimeCorrector {
public:
    ICMOS() = default;
    ICMOS(const ICMOS&) = delete;
    ICMOS& operator=(const ICMOS&) = delete;
    ~ICMOS() override = default;

    // Sensor standby; 0/neg.
    virtual int ExitStandby() = 0;
    virtual int EnterStandby() = 0;
    // Brings the sensor up to date before a measurement; errors are raised.
    virtual void ApplyParameters() = 0;
    // Constant feature mask of the sensor kind.
    virtual int GetSupportedFeatures() = 0;

    // Shutter code of camera-head register 6 (0, 1, 2, 3, 9 or 10); 0/neg.
    virtual int SetShutterMode(int code) = 0;
    // Exposure times in microseconds; 0/neg.
    virtual int SetExposureTime_us(int single_slope, int dual_slope, int triple_slope) = 0;
    // Frames per measurement; 0/neg.
    virtual int SetFrameCount(int count) = 0;
    // Last frame count set; 0.
    virtual int GetFrameCount(int* count) = 0;
    virtual int SetAnalogGain(int gain) = 0;
    virtual int SetDigitalGain(double gain) = 0;
    virtual int SetBlackOffset(int offset) = 0;
    virtual int SetBlackCalOffset(int offset) = 0;
    // Smoother 0 or 1 (some sensors also 2 and 3: the convolution masks):
    // one bit per pixel of its 8 x 8 neighbourhood, and the result shift.
    virtual int SetSmoother(int which, uint64_t mask, int shift) = 0;
    // White-pixel threshold with relax value; the one-argument form keeps the
    // stored relax value.
    virtual int SetWhitePixelMin(int minimum, int relax) = 0;
    virtual int SetWhitePixelMin(int minimum) = 0;

    // Hardware region of interest in sensor pixels; 0/neg.
    virtual int SetROI(int xmin, int xmax, int ymin, int ymax) = 0;
    virtual int GetROI(int* xmin, int* xmax, int* ymin, int* ymax) = 0;
    // Largest usable image; 0/neg.
    virtual int GetMaxSize(int* width, int* height) = 0;

    // Blob-finder thresholds; the shorter forms keep the stored relax value
    // and between-lines flag. 0/neg.
    virtual int SetBlobFinder(int top, int bottom, int relax, bool between_lines) = 0;
    virtual int SetBlobFinder(int top, int bottom, int relax) = 0;
    virtual int SetBlobFinder(int top, int bottom) = 0;

    // Pixel format and transfer; 0/neg.
    virtual int SetBitMode(int bits) = 0;
    virtual int SetBitTransferMode(int bits) = 0;
    virtual int SetBitShift(int shift) = 0;
    virtual int SetImgAccu(int accumulation) = 0;
    virtual int SetConvGain(int on) = 0;

    // Blob decoding over the blob-position table; `code` is a 24-bit blob
    // code (higher bits are ignored).
    virtual int getBlobShift(unsigned code) = 0;
    virtual std::pair<double, double> calcBlob(unsigned code) = 0;
    virtual int getZ(unsigned code, unsigned ref) = 0;
    virtual double getBlobR2(unsigned code) = 0;

    // Sensor registers from the configuration ("CMOS:reg<address>"), and a
    // logged read-out of the sensor registers; 0/neg.
    virtual int WriteRegisters(const IConfiguration& config) = 0;
    virtual int ReadRegisters() = 0;

    virtual bool IsBlobFinderEnabled() = 0;
    virtual bool GetBlobDataBetweenLines() = 0;
    // log2 of the upscaling factor of blob positions.
    virtual int getUpscalingExponent() = 0;
    // New upscaling factor; the blob-position table is rebuilt.
    virtual void setUpscaling(int factor) = 0;
    virtual void setZScaleFactor(double factor) = 0;
    // Loads the blob-position plug-in of that name; its name, empty while
    // the built-in default is in use.
    virtual void setBlob(const std::string& name) = 0;
    virtual std::string getBlob() = 0;

    // Camera-head temperatures in degrees Celsius; 0/neg.
    virtual int GetTemperatures(double* t1, double* t2) = 0;
    // Camera-head fan, 0 to 255; 0/neg.
    virtual int SetFanSpeed(int speed) = 0;
    // One run-time parameter by name; GetParameter is negative for an
    // unknown name.
    virtual int SetParameter(const std::string& name, const std::string& value) = 0;
    virtual int GetParameter(const std::string& name, std::string& value) = 0;
};

} // namespace cam
