#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "dp/ProcessingSettings.h"
#include "dp/StreamTiming.h"
#include "dp/loops/DldEventPlacement.h"
#include "zkTDC1.h"

namespace dp {

// How data words on the delay-line path (inputs without a time-data field)
// are turned into positions and sums. The defaults leave the fields as
// they are.
struct DldWordSettings {
    int data_word_mode = 0; // 1 and 4: data words carry delay-line coordinates
    int sum_mode = 0;       // 1 and 3: simple sums; else 32-bit words extend theirs
    // A dif below its threshold wraps once around 2^width.
    int32_t dif1_wrap_threshold = INT32_MIN;
    unsigned dif1_wrap_width = 0;
    int32_t dif2_wrap_threshold = INT32_MIN;
    unsigned dif2_wrap_width = 0;
    int32_t dif1_offset = 0;
    int32_t dif2_offset = 0;
    // Simple sums: (field - offset) modulo 2^width.
    uint64_t sum_offset = 0;
    unsigned sum_wrap_width = 64;
    // Extended sums of 32-bit words: epochs counted above this bit.
    unsigned sum_extension_width = 38;

    bool decodes_words() const { return data_word_mode == 1 || data_word_mode == 4; }
};

// The corrections of delay-line data words from the position-field geometry
// of the device's words: each dif wraps below the low bits of its region
// offset and is taken from the field's centre; the sum is measured from the
// time threshold. The modes are kept from `modes`.
DldWordSettings dld_word_settings(const PositionGeometry& words, const DldWordSettings& modes);

// What data processing zero and 2 take of the processings' settings, in the
// form the per-word path reads.
// Taken when the loop is built and again at the first start of every
// measurement.
struct ZeroSettings : StreamLayout {
    int debug_level = 0;          // control:DebugLevel
    unsigned multi_hit_depth = 0; // DLD:MultiHitDepth
    uint32_t expected_subdevices = 1;
    // TDC:ChronoDepth when the chrono stack is on, else 0; not yet clamped.
    int look_ahead_depth = 0;
    unsigned thread_shift = 0;
    uint32_t channel_stride = 0;
    uint8_t pulse_id_to_stream = 0;
    int pulse_id_latency = -1;
    uint32_t dca_bin = 0;
    uint32_t dca_window = 0;
    // Burst averaging: the first `burst_count` hits of a channel closer than
    // `burst_max_gap` give one hit at their sum >> `burst_shift`; 0 = off.
    uint32_t burst_count = 0;
    unsigned burst_shift = 0;
    uint64_t burst_max_gap = 0;
    // Chrono stack (TDC:ChronoStack): a hit's time is taken relative to the
    // last hit of its reference channel (negative = none).
    bool chrono_stack = false;
    std::array<int32_t, vocabulary::kReferenceChannelCount> chrono_references{};
    // Added to the time of a delay-line hit whose edge bit is set, per
    // channel (channels beyond the list get none) and in common.
    bool edge_offsets_on = false;
    std::vector<int32_t> edge_offsets;
    int32_t common_edge_offset = 0;
    // Windows, line ends, the transformation's values, and where positions
    // and sums land (dld.positions, dld.events).
    DelayLineSettings dld;
    DldWordSettings dld_words;
};

// Data processing zero's settings from the processings' settings.
ZeroSettings zero_settings_of(const ProcessingSettings& settings);

} // namespace dp
