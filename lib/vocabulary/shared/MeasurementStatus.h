#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vocabulary {

// Per-measurement status of one device that the data processing sets and
// counts while a measurement runs and that every measurement start clears:
// three status bytes, sixteen per-channel counters and the two progress
// counters the device reports through get_state_values. Written by the
// processing thread and by client threads, hence atomic.
class MeasurementStatus {
public:
    static constexpr std::size_t kStatusBytes = 3;
    static constexpr std::size_t kChannelCounters = 16;

    std::array<std::atomic<uint8_t>, kStatusBytes> status_bytes{};
    std::array<std::atomic<uint32_t>, kChannelCounters> channel_counters{};
    std::array<std::atomic<int32_t>, 2> progress{};
    // Set by the data processing when a RAM block arrived broken; kept
    // across measurements.
    std::atomic<bool> ram_error{false};

    // The status bytes and the channel counters; the progress counters are
    // the processing's own.
    void clear() {
        for (auto& b : status_bytes) b = 0;
        for (auto& c : channel_counters) c = 0;
    }
};

} // namespace vocabulary
