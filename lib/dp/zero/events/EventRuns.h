#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "udps/EventRecords.h"
#include "udps/iProcessorDataOutput.h"

namespace dp::zero {

// The fields the plain roads give every event of a run alike (the channel
// only on the delay-line road): written into every slot of a run once and
// left there until another road writes a slot, so that an event costs a
// few stores, not ten.
struct RunFill {
    bool valid = false;
    uint32_t subdevice = 0;
    uint32_t channel = 0;
    uint64_t start_counter = 0;
    uint32_t master_reset = 0;

    bool operator==(const RunFill& o) const {
        return valid == o.valid && subdevice == o.subdevice && channel == o.channel &&
               start_counter == o.start_counter && master_reset == o.master_reset;
    }
};

// Events of one kind, built in place.
template <class Record>
struct EventRun {
    static constexpr size_t kLength = 128;

    std::array<Record, kLength> events{};
    size_t count = 0;
    // What every slot holds while valid: set when a whole run is filled,
    // cleared when a slot is written otherwise.
    RunFill fill;

    // The slots from `from` on filled as `wanted` says.
    void fill_from(size_t from, const RunFill& wanted) {
        if (fill == wanted) return;
        for (size_t k = from; k < kLength; ++k) {
            Record& e = events[k];
            e = Record{};
            e.subdevice = wanted.subdevice;
            e.channel = wanted.channel;
            e.start_counter = wanted.start_counter;
            e.master_rst_counter = wanted.master_reset;
        }
        // The events before `from` are still to be handed over as they are:
        // their slots are filled once the run starts anew.
        fill = from == 0 ? wanted : RunFill{};
    }
};

// The events go out in runs of one kind, built in place and handed over in
// one call each: a run ends when it is full, when an event of the other
// kind follows, and before anything else reaches the output, so the output
// sees every call in stream order as before. At most one of the runs holds
// events.
struct EventRuns {
    static constexpr size_t kLength = EventRun<udps::TdcEventRecord>::kLength;

    EventRun<udps::TdcEventRecord> tdc;
    EventRun<udps::DldEventRecord> dld;

    udps::TdcEventRecord& next_tdc(udps::iProcessorDataOutput& out) {
        if (dld.count != 0 || tdc.count == kLength) pass(out);
        udps::TdcEventRecord& e = tdc.events[tdc.count++];
        e = udps::TdcEventRecord{};
        tdc.fill.valid = false;
        return e;
    }

    udps::DldEventRecord& next_dld(udps::iProcessorDataOutput& out) {
        if (tdc.count != 0 || dld.count == kLength) pass(out);
        udps::DldEventRecord& e = dld.events[dld.count++];
        e = udps::DldEventRecord{};
        dld.fill.valid = false;
        return e;
    }

    void pass(udps::iProcessorDataOutput& out) {
        if (tdc.count != 0) {
            const size_t n = tdc.count;
            tdc.count = 0;
            out.put_tdc_events(tdc.events.data(), n);
        }
        if (dld.count != 0) {
            const size_t n = dld.count;
            dld.count = 0;
            out.put_dld_events(dld.events.data(), n);
        }
    }
};

} // namespace dp::zero
