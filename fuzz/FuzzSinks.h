#pragma once

#include "udps/iProcessorDataOutput.h"
#include "vocabulary/contracts/EOMAcceptor.h"

// Stand-ins for the pipe list and the control thread: results are dropped,
// so a run's cost is the code under test alone.
class DroppingOutput final : public udps::iProcessorDataOutput {
public:
    void device_lost() override {}
};

class IgnoringEom final : public vocabulary::EOMAcceptor {
public:
    bool end_of_measure() override { return false; }
};
