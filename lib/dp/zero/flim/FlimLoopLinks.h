#pragma once

#include <cstdint>

#include "dp/zero/flim/FlimScan.h"

namespace dp {

class iLoopHost;

// The scan's markers into the client's word stream of the older interface,
// as the loop writes its other markers (under the device spin lock, by way
// of the loop's scratch word for the raw-word consumer).
class LoopFlimMarkers final : public iFlimMarkerSink {
public:
    LoopFlimMarkers(iLoopHost& host, uint64_t& scratch) : host_(host), scratch_(scratch) {}
    void write_flim_marker(int64_t marker) override;

private:
    iLoopHost& host_;
    uint64_t& scratch_;
};

// finish_measurement with the line correction file written from the table
// the scan derived (the device's own table holds only what was set), on
// processing thread 0 in the mode TableFromDataFlowToFile.
void finish_flim_measurement(iLoopHost& host, uint64_t& scratch, const FlimScan& scan);

} // namespace dp
