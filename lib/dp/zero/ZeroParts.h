#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/channels/ChannelMaps.h"
#include "dp/zero/LoopSettings.h"
#include "dp/zero/StreamWords.h"
#include "dp/zero/Subdevices.h"
#include "dp/zero/ZeroVariant.h"
#include "dp/zero/dld/SumEpochs.h"
#include "dp/zero/events/CurrentHit.h"
#include "dp/zero/events/EventRuns.h"
#include "dp/zero/events/EventTargets.h"
#include "dp/zero/events/TimeTagExtension.h"
#include "dp/zero/flim/FlimLoopLinks.h"
#include "dp/zero/flim/FlimScan.h"
#include "dp/zero/flow/MeasurementState.h"
#include "dp/zero/flow/WordCaptures.h"
#include "dp/zero/iZeroHost.h"
#include "dp/zero/tdc/HitAssemblers.h"
#include "dp/zero/tdc/TdcWordExtras.h"

namespace dp::zero {

// The state of data processing zero (or 2), room by room, in the order a
// word meets it. Each room keeps its own state. The general road, the fast
// roads and the measurement flow are views over the rooms: the rooms are
// held here by value and the per-word views are templates in headers, so
// the compiler inlines the per-word code across rooms. Built once with the
// loop, kept for all its measurements.
template <class Word, ZeroVariant V>
struct ZeroParts {
    static constexpr bool kTwo = V == ZeroVariant::Two;

    ZeroParts(iZeroHost& host, size_t buffer_bytes);
    ZeroParts(const ZeroParts&) = delete;
    ZeroParts& operator=(const ZeroParts&) = delete;

    void pass_events() { runs.pass(*targets.output); }
    // The stream begins again at the beginning of the word file: every
    // half-read structure of the old one is forgotten and the signs' state
    // is what it is at construction, between measurements. What the device
    // counts and the assemblers keep across measurements stays.
    void forget_stream();

    iZeroHost& host;
    LoopSettings settings;
    BlockWords<Word> block;
    EventTargets targets;

    // Signs and what they announce.
    Subdevices subdevices;
    MeasurementState measurement;
    StatisticsBlock statistics;
    RamBlock ram;
    PulseIdWords pulse;

    // Data words: the hit and the delay-line event they leave, the extras
    // and assemblers of TDC words, the sum extension of delay-line words.
    CurrentHit hit;
    DldDraft draft;
    BurstAveraging bursts;
    ChronoReferences references;
    HitAssemblers assemblers;
    SumExtension sums;

    // The events on their way out, with the extension of their time tags
    // and the channel and bridge maps of one-dimensional lines.
    EventRuns runs;
    TimeTagExtension tags;
    ChannelMaps maps;
    // The FLIM scan, and the scratch word of the markers into the client's
    // word stream.
    uint64_t scratch = 0;
    LoopFlimMarkers flim_markers;
    FlimScan flim;
};

} // namespace dp::zero
