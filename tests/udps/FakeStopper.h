#pragma once

#include <vector>

#include "core/errors.h"
#include "device/iControlRunningIdle.h"

// Measurement control that records the stops it is asked for and refuses
// them while `refuse` is set, as the control thread does when idle.
class FakeStopper : public device::iControlRunningIdle {
public:
    std::vector<int> stops;
    bool refuse = false;

    void stop(int reason) override {
        if (refuse) throw error::NotReady("ControlThread[173]: Not ready");
        stops.push_back(reason);
    }
    bool end_of_measure() override { return false; }
    void acquisition_finished() override {}
    void terminate() override {}
    int start_measure(int) override { return 0; }
    void set_iterations(int) override {}
    bool is_busy() const override { return false; }
    void start_thread() override {}
    void join() override {}
};
