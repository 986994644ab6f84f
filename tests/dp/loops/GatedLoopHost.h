#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dp/loops/StartGateRig.h"
#include "udps/CameraFrame.h"
#include "udps/iProcessorDataOutput.h"

namespace loops_test {

// One line for each thing reaching the pipes that tells measurements apart.
class Transcript : public udps::iProcessorDataOutput {
public:
    void device_lost() override { lines.push_back("lost"); }
    void start_of_measurement() override { lines.push_back("start"); }
    void end_of_measurement() override { lines.push_back("end"); }
    void put_statistics(const statistics_t*) override { lines.push_back("statistics"); }
    void put_tdc_event(const udps::TdcEventRecord& event) override {
        lines.push_back("tdc " + std::to_string(event.time_data));
    }
    void put_dld_event(const udps::DldEventRecord&) override { lines.push_back("dld"); }
    void put_weighted_event(const udps::WeightedEventRecord& event) override {
        lines.push_back((event.dif1 == 0x8000 ? "adc " : "stamp ") + std::to_string(event.weight));
    }
    void put_camera_frame(std::shared_ptr<udps::CameraFrame> frame) override {
        lines.push_back("frame " + std::to_string(frame->header().time_stamp));
    }

    std::vector<std::string> lines;
};

// A loop test host behind a real start gate (see GatedHost), with
// everything reaching the pipes written down.
template <class Host>
class GatedLoopHost : public GatedHost<Host> {
public:
    udps::iProcessorDataOutput& output() override { return transcript; }

    Transcript transcript;
};

} // namespace loops_test
