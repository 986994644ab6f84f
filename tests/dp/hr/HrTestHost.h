#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "device/DeviceParams.h"
#include "dp/hr/Dld2HRLoop.h"
#include "dp/loops/LoopTestHost.h"
#include "dp/transform/iPositionTransformation.h"
#include "udps/iProcessorDataOutput.h"

namespace hr_test {

// Integer keys as an ini file would give them; every other read takes its
// default.
class KeyConfiguration : public IConfiguration {
public:
    std::map<std::string, int> ints;
    int get_int(const std::string& key, int def) const override {
        const auto it = ints.find(key);
        return it != ints.end() ? it->second : def;
    }
};

// Moves every position by a fixed step, so a test sees where the
// transformation runs among the other position steps.
class StepTransformation : public dp::iPositionTransformation {
public:
    int dx = 0;
    int dy = 0;
    int calls = 0;
    void apply(const dp::DelayLineSettings&, int& x, int& y, bool, int) override {
        x += dx;
        y += dy;
        ++calls;
    }
    void reload() override {}
};

// Everything the loop hands to the pipes, in order; the statistics block as
// it was when it was handed over.
class RecordingPipes : public udps::iProcessorDataOutput {
public:
    void device_lost() override { lines.push_back("lost"); }
    void start_of_measurement() override { lines.push_back("start"); }
    void end_of_measurement() override { lines.push_back("end"); }
    void tick(bool hand_over) override { lines.push_back(hand_over ? "tick" : "tick (kept)"); }
    void put_statistics(const statistics_t* block) override {
        lines.push_back("statistics");
        statistics.push_back(*block);
    }
    void put_tdc_event(const udps::TdcEventRecord& event) override {
        lines.push_back("tdc");
        tdc.push_back(event);
    }
    void put_dld_event(const udps::DldEventRecord& event) override {
        lines.push_back("dld");
        dld.push_back(event);
    }

    std::vector<std::string> lines;
    std::vector<udps::TdcEventRecord> tdc;
    std::vector<udps::DldEventRecord> dld;
    std::vector<statistics_t> statistics;
};

// A 2DDLDHR device as its loop sees it; its stream is scripted and ends
// (closed) after the last piece, so run() returns.
class HrTestHost : public loops_test::LoopTestHost, public dp::iDelayLineSource {
public:
    explicit HrTestHost(vocabulary::DLDCommonData& shared) : loops_test::LoopTestHost(shared) {}

    KeyConfiguration keys;
    device::DldParams block;
    StepTransformation shift;
    dp::DldEventPlacement placement;
    RecordingPipes pipes;

    const IConfiguration& configuration() const override { return keys; }
    udps::iProcessorDataOutput& output() override { return pipes; }
    dp::HostInterfaces interfaces() override {
        dp::HostInterfaces offered = LoopTestHost::interfaces();
        offered.delay_line = this;
        return offered;
    }
    // The block's delay-line settings, placed by `placement`.
    dp::DelayLineSettings delay_line_settings() const override {
        dp::DelayLineSettings settings = dp::delay_line_settings(block, device::DevParams{});
        settings.events = placement;
        return settings;
    }
    dp::iPositionTransformation& transformation() override { return shift; }
};

} // namespace hr_test
