#pragma once

#include <cstdint>
#include <string>

#include "cam/ICMOS.h"

namespace cam {

// A sensor that touches no hardware: the base of sensor objects without an
// image sensor behind them, which then state only what they answer
// otherwise.
//
// Every value is in range and every setting is accepted (0) without effect;
// the measurement runs for the time asked for. The region and size read-outs
// leave their outputs as they are, the frame count and the temperatures read
// 0 and a parameter reads as an empty text; the blob finder is off. Blob
// decoding has no neutral answer and is left to the derived sensor.
class InertCmos : public ICMOS {
public:
    void CheckAnalogGain(int gain, iResult& result) override;
    void CheckDigitalGain(double gain, iResult& result) override;
    void CheckBlackOffset(int offset, iResult& result) override;
    void CheckBlackCalOffset(int offset, iResult& result) override;

    uint32_t correct(uint32_t milliseconds) override;

    int ExitStandby() override;
    int EnterStandby() override;
    void ApplyParameters() override;
    int GetSupportedFeatures() override;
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
    int SetConvGain(int on) override;

    int WriteRegisters(const IConfiguration& config) override;
    int ReadRegisters() override;

    bool IsBlobFinderEnabled() override;
    bool GetBlobDataBetweenLines() override;

    int GetTemperatures(double* t1, double* t2) override;
    int SetFanSpeed(int speed) override;
    int SetParameter(const std::string& name, const std::string& value) override;
    int GetParameter(const std::string& name, std::string& value) override;
};

} // namespace cam
