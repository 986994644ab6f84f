#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// The start and end of a measurement as the signs tell them, subdevice by
// subdevice: the first start takes the settings afresh and starts every
// count again; the end of the last expected subdevice hands the
// measurement over. Beside them the ends that no end sign brings: the Nop
// watchdog, the bad acquisition and the broken RAM block.
template <class Word, ZeroVariant V>
class MeasurementFlow {
public:
    // Nops past this many end a measurement whose stream never started.
    static constexpr uint32_t kNopLimit = 65536;

    explicit MeasurementFlow(ZeroParts<Word, V>& parts) : p_(parts) {}

    // StartMeasure of the current subdevice.
    void start_subdevice(Path path);
    // EndOfMeasure (or -1 with the older signs) of the current subdevice.
    void end_subdevice(Path path);
    void nop(Path path);
    // DummyNop: true when the word at `i` was overwritten by the end word
    // to end the subdevice's measurement, and is to be decoded again.
    bool bad_acquisition(size_t i);
    // A RAM block followed by anything but the end word: the measurement is
    // handed over with the current subdevice's statistics rows, as its end
    // sign would fill them, but its end reaches the control thread only with
    // the stream's next end sign, which then adds no rows of that subdevice.
    void broken_ram_block();
    // The measurement's statistics and end to the pipes.
    void hand_over();
    // The end to the end-of-measure acceptor, noting whether it was the
    // running start's last.
    void report_end();
    // The start ends where the stream stands: a measurement open in the
    // stream is handed over as the stream's own end would complete it, every
    // started subdevice ending now with its statistics rows. Nothing else is
    // handed over.
    void end_where_it_stands();

private:
    static constexpr bool kTwo = V == ZeroVariant::Two;

    void complete_measurement(Path path);
    // Whether an end of subdevice `s` now belongs to a measurement: it has
    // not ended, and it has started or ends one the stream never started
    // (unstarted_end_due).
    bool ends_a_measurement(uint32_t s) const;
    // The statistics rows of the current subdevice's end into the device's
    // block.
    void add_rows();
    // Subdevice `s` ends: its rows (unless a broken RAM block handed them
    // over already) and its bit in the end mask.
    void end_rows(uint32_t s);

    ZeroParts<Word, V>& p_;
};

} // namespace dp::zero
