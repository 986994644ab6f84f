#pragma once

#include <cstdint>

namespace dp::zero {

// What the measurement flow keeps between signs: the subdevices started and
// ended (one bit each), the Nops and the events since the start, and how
// many of the words after a start may still be late ones from before it.
// At construction it stands between measurements.
struct MeasurementState {
    uint32_t start_mask = 0;
    uint32_t end_mask = 0;
    // The subdevices whose statistics rows a broken RAM block has handed
    // over before their end sign came.
    uint32_t rows_handed_over = 0;
    // A broken RAM block handed the running measurement over to the pipes:
    // its end reports it to the control thread without a second hand-over.
    bool handed_over = false;
    uint32_t nops = 0;
    uint32_t event_count = 0;
    int start_checks = 0;
    // The end-of-measure acceptor answered that an end handed over since
    // the loop last read was the running start's last: nothing after that
    // word belongs to the start.
    bool start_over = false;
};

} // namespace dp::zero
