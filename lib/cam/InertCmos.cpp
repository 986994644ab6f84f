/*
 * Gives each sensor call a fixed neutral answer without keeping any state. Checks call in_range on
 * the caller's result object, setters drop their arguments and return 0, and queries give a
 * constant or leave the outputs alone. No method here calls another, so calls need no order, and a
 * derived sensor that overrides one method changes nothing in the rest.
 */
#include "cam/InertCmos.h"

namespace cam {

void InertCmos::CheckAnalogGain(int, iResult& result) { result.in_range(); }
void InertCmos::CheckDigitalGain(double, iResult& result) { result.in_range(); }
void InertCmos::CheckBlackOffset(int, iResult& result) { result.in_range(); }
void InertCmos::CheckBlackCalOffset(int, iResult& result) { result.in_range(); }

uint32_t InertCmos::correct(uint32_t milliseconds) { return milliseconds; }

int InertCmos::ExitStandby() { return 0; }
int InertCmos::EnterStandby() { return 0; }
void InertCmos::ApplyParameters() {}
int InertCmos::GetSupportedFeatures() { return 0; }
int InertCmos::SetShutterMode(int) { return 0; }
int InertCmos::SetExposureTime_us(int, int, int) { return 0; }
int InertCmos::SetFrameCount(int) { return 0; }

// A count given to SetFrameCount is dropped, so 5 set still reads back as 0; a sensor that must
// remember it overrides both methods.
int InertCmos::GetFrameCount(int* count) {
    if (count) *count = 0;
    return 0;
}

int InertCmos::SetAnalogGain(int) { return 0; }
int InertCmos::SetDigitalGain(double) { return 0; }
int InertCmos::SetBlackOffset(int) { return 0; }
int InertCmos::SetBlackCalOffset(int) { return 0; }
int InertCmos::SetSmoother(int, uint64_t, int) { return 0; }
int InertCmos::SetWhitePixelMin(int, int) { return 0; }
int InertCmos::SetWhitePixelMin(int) { return 0; }
int InertCmos::SetROI(int, int, int, int) { return 0; }
// Returns 0 without writing the outputs, so the caller must initialise them beforehand; the result
// does not reveal that they were left untouched.
int InertCmos::GetROI(int*, int*, int*, int*) { return 0; }
int InertCmos::GetMaxSize(int*, int*) { return 0; }
// The three forms do not forward to each other, so a derived sensor that reacts to thresholds has
// to override each of them.
int InertCmos::SetBlobFinder(int, int, int, bool) { return 0; }
int InertCmos::SetBlobFinder(int, int, int) { return 0; }
int InertCmos::SetBlobFinder(int, int) { return 0; }
int InertCmos::SetBitMode(int) { return 0; }
int InertCmos::SetBitTransferMode(int) { return 0; }
int InertCmos::SetBitShift(int) { return 0; }
int InertCmos::SetImgAccu(int) { return 0; }
int InertCmos::SetConvGain(int) { return 0; }

int InertCmos::WriteRegisters(const IConfiguration&) { return 0; }
int InertCmos::ReadRegisters() { return 0; }

bool InertCmos::IsBlobFinderEnabled() { return false; }
bool InertCmos::GetBlobDataBetweenLines() { return false; }

int InertCmos::GetTemperatures(double* t1, double* t2) {
    if (t1) *t1 = 0.0;
    if (t2) *t2 = 0.0;
    return 0;
}

int InertCmos::SetFanSpeed(int) { return 0; }
int InertCmos::SetParameter(const std::string&, const std::string&) { return 0; }

// Clearing keeps text from an earlier use of the caller's string from passing as the answer; an
// unknown name also returns 0.
int InertCmos::GetParameter(const std::string&, std::string& value) {
    value.clear();
    return 0;
}

} // namespace cam
