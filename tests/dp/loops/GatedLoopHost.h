#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pipes/BytesPipe.h"
#include "dp/StartGate.h"
#include "udps/CameraFrame.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/EOMAcceptor.h"
#include "vocabulary/StartLedger.h"

namespace loops_test {

// The control thread's side of the starts: every end is its start's last
// (one measurement per start), and once a start is over the next one begins
// at the next offset of `next_starts`, as the reader would note it.
class OneMeasurementStarts : public EOMAcceptor {
public:
    explicit OneMeasurementStarts(StartLedger& ledger) : ledger_(ledger) {}

    bool end_of_measure() override {
        ++ends;
        over();
        return true;
    }
    void start_ended_without_end() override {
        ++without_end;
        over();
    }

    std::vector<uint64_t> next_starts;
    int ends = 0;
    int without_end = 0;
    // Where the ledger said the stream goes on, at each start that was over.
    std::vector<StartLedger::Resume> resumes;

private:
    void over() {
        resumes.push_back(ledger_.resume());
        if (next_ < next_starts.size()) ledger_.stream_begins(next_starts[next_++]);
    }

    StartLedger& ledger_;
    size_t next_ = 0;
};

// One line for each thing reaching the pipes that tells measurements apart.
class Transcript : public iProcessorDataOutput {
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

// A loop test host as the device offers it: the producer and the end
// acceptor are a real start gate over the host's scripted stream, and
// everything reaching the pipes is written down.
template <class Host>
class GatedLoopHost : public Host {
public:
    GatedLoopHost() = default;

    IBytesProducer& producer() override { return gate; }
    EOMAcceptor& end_of_measure_acceptor() override { return gate; }
    dp::StartGate* start_gate() override { return &gate; }
    iProcessorDataOutput& output() override { return transcript; }

    StartLedger ledger;
    OneMeasurementStarts control{ledger};
    Transcript transcript;
    dp::StartGate gate{[this]() -> IBytesProducer& { return this->stream; }, control, ledger};
};

} // namespace loops_test
