/*
 * Stands in for a sensor in device tests by turning its main operations into text lines that a
 * test can compare, in order, with what it expects. Recorded operations pass through one private
 * helper, which stores the line and picks the answer. The remaining overrides give fixed neutral
 * answers and leave no trace, so a test cannot see from the list that they were called.
 */
#pragma once

#include <cinttypes>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cam/ICMOS.h"

// A sensor that records every call as text ("SetSmoother(1,0x3,2)") and
// answers like a sensor without hardware.
class RecordingSensor : public cam::ICMOS {
public:
    // Inside the initializer, name means the parameter, which hides the member of the same name.
    explicit RecordingSensor(std::string name = "sensor") : name(std::move(name)) {}

    std::string name;
    // Grows in call order and is not cleared by the class, so a test interested in one step clears
    // it beforehand.
    std::vector<std::string> calls;
    // Operations (by name, e.g. "SetShutterMode") that answer -95.
    std::set<std::string> refused;

    // The four checks accept any value, so range limits of a real sensor do not show up with this
    // fake.
    void CheckAnalogGain(int, iResult& r) override { r.in_range(); }
    void CheckDigitalGain(double, iResult& r) override { r.in_range(); }
    void CheckBlackOffset(int, iResult& r) override { r.in_range(); }
    void CheckBlackCalOffset(int, iResult& r) override { r.in_range(); }
    // Returns the time unchanged, so exposure values reach the recorded calls without a
    // sensor-specific correction.
    uint32_t correct(uint32_t ms) override { return ms; }

    int ExitStandby() override { return log("ExitStandby()"); }
    int EnterStandby() override { return log("EnterStandby()"); }
    // Returns nothing, so listing this name in refused has no effect beyond the recorded line. The
    // same holds for setUpscaling, setZScaleFactor and setBlob.
    void ApplyParameters() override { log("ApplyParameters()"); }
    int GetSupportedFeatures() override { return 0; }
    int SetShutterMode(int c) override { return log("SetShutterMode(" + n(c) + ")"); }
    int SetExposureTime_us(int a, int b, int c) override {
        return log("SetExposureTime_us(" + n(a) + "," + n(b) + "," + n(c) + ")");
    }
    int SetFrameCount(int c) override { return log("SetFrameCount(" + n(c) + ")"); }
    int GetFrameCount(int*) override { return 0; }
    int SetAnalogGain(int g) override { return log("SetAnalogGain(" + n(g) + ")"); }
    // std::to_string writes six decimals, so a gain of 1.5 is recorded as
    // "SetDigitalGain(1.500000)".
    int SetDigitalGain(double g) override { return log("SetDigitalGain(" + std::to_string(g) + ")"); }
    int SetBlackOffset(int o) override { return log("SetBlackOffset(" + n(o) + ")"); }
    int SetBlackCalOffset(int o) override { return log("SetBlackCalOffset(" + n(o) + ")"); }
    int SetSmoother(int which, uint64_t mask, int shift) override {
        // Large enough for the longest line: two 11-character ints, 16 hex digits and the fixed
        // parts come to 55 characters plus the terminating zero.
        char text[64];
        std::snprintf(text, sizeof text, "SetSmoother(%d,0x%" PRIx64 ",%d)", which, mask, shift);
        return log(text);
    }
    int SetWhitePixelMin(int m, int r) override { return log("SetWhitePixelMin(" + n(m) + "," + n(r) + ")"); }
    // Shares its name with the overload above, so refusing "SetWhitePixelMin" refuses both; the
    // number of recorded arguments tells them apart.
    int SetWhitePixelMin(int m) override { return log("SetWhitePixelMin(" + n(m) + ")"); }
    // Answers success without a record. Adding such a name to refused changes nothing, because
    // only recorded operations consult that set.
    int SetROI(int, int, int, int) override { return 0; }
    int GetROI(int*, int*, int*, int*) override { return 0; }
    int GetMaxSize(int*, int*) override { return 0; }
    // The longer overloads forward to the two-argument one, so each call leaves one line without
    // the extra arguments: (5, 2, 1, true) is recorded as "SetBlobFinder(5,2)".
    int SetBlobFinder(int t, int b, int, bool) override { return SetBlobFinder(t, b); }
    int SetBlobFinder(int t, int b, int) override { return SetBlobFinder(t, b); }
    int SetBlobFinder(int t, int b) override { return log("SetBlobFinder(" + n(t) + "," + n(b) + ")"); }
    int SetBitMode(int) override { return 0; }
    int SetBitTransferMode(int) override { return 0; }
    int SetBitShift(int) override { return 0; }
    int SetImgAccu(int) override { return 0; }
    int SetConvGain(int on) override { return log("SetConvGain(" + n(on) + ")"); }
    int getBlobShift(unsigned) override { return 0; }
    std::pair<double, double> calcBlob(unsigned) override { return {0.0, 1.0}; }
    int getZ(unsigned, unsigned) override { return 0; }
    double getBlobR2(unsigned) override { return 0.5; }
    int WriteRegisters(const IConfiguration&) override { return log("WriteRegisters()"); }
    int ReadRegisters() override { return log("ReadRegisters()"); }
    bool IsBlobFinderEnabled() override { return false; }
    bool GetBlobDataBetweenLines() override { return false; }
    int getUpscalingExponent() override { return 0; }
    void setUpscaling(int f) override { log("setUpscaling(" + n(f) + ")"); }
    void setZScaleFactor(double z) override { log("setZScaleFactor(" + std::to_string(z) + ")"); }
    void setBlob(const std::string& s) override { log("setBlob(" + s + ")"); }
    std::string getBlob() override { return ""; }
    int GetTemperatures(double*, double*) override { return 0; }
    int SetFanSpeed(int) override { return 0; }
    int SetParameter(const std::string&, const std::string&) override { return 0; }
    int GetParameter(const std::string&, std::string& v) override {
        // Clears the caller's string so that no earlier value passes for an answer.
        v.clear();
        return 0;
    }

private:
    static std::string n(int v) { return std::to_string(v); }
    int log(const std::string& call) {
        // Recorded before the refusal is decided, so refused calls appear in the list too.
        calls.push_back(call);
        // The part before the bracket is the lookup key: "SetShutterMode(1)" is refused when the
        // set holds "SetShutterMode", whatever the arguments.
        return refused.count(call.substr(0, call.find('('))) ? -95 : 0;
    }
};
