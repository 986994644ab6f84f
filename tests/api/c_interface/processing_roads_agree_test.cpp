// Data processing one (control:dpType=1) and data processing zero (the
// default) decode the same word file on a fresh simulated device each; the
// events that reach a user-callbacks pipe are compared field by field. Where
// the two roads are meant to differ, the case names the rule, and the events
// of data processing zero must follow from those of data processing one by
// that rule. Every case also pins the events of data processing one by hand,
// so the two roads cannot pass by being equally wrong.
//
// On raw hits of a 2D delay line the quad finder of data processing one
// consumes the hits: it delivers positions only, data processing zero the
// hits as well.
//
// Data processing one really runs: a device whose data processing one cannot
// be set up falls back to the older loop and then fails to open with the
// activation failure, so an open handle with dpType 1 is the proof.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "support/ScratchCurrentDirectory.h"
#include "WordFileText.h"
#include "zkTDC1.h"

namespace {

// The fields of a position event that both roads define. The start counter
// and the time tag are left out: data processing one does not carry them
// over from the hits of a quad, so their value there is not fixed.
struct Position {
    uint32_t subdevice = 0;
    uint32_t channel = 0;
    uint64_t sum = 0;
    uint16_t dif1 = 0;
    uint16_t dif2 = 0;
    uint32_t master_rst_counter = 0;
    uint16_t adc = 0;
    uint16_t signal_bit = 0;

    bool operator==(const Position& o) const {
        return subdevice == o.subdevice && channel == o.channel && sum == o.sum && dif1 == o.dif1 && dif2 == o.dif2 &&
               master_rst_counter == o.master_rst_counter && adc == o.adc && signal_bit == o.signal_bit;
    }
};

std::ostream& operator<<(std::ostream& out, const Position& p) {
    return out << "{x " << p.dif1 << ", y " << p.dif2 << ", sum " << p.sum << ", channel " << p.channel
               << ", subdevice " << p.subdevice << ", master reset " << p.master_rst_counter << ", adc " << p.adc
               << ", signal " << p.signal_bit << "}";
}

// A plain position event: subdevice, channel, master-reset count, adc and
// signal bit all 0.
Position at(uint16_t x, uint16_t y, uint64_t sum) {
    Position p;
    p.dif1 = x;
    p.dif2 = y;
    p.sum = sum;
    return p;
}

struct Hit {
    uint32_t subdevice = 0;
    uint32_t channel = 0;
    uint64_t start_counter = 0;
    uint64_t time_tag = 0;
    uint64_t time = 0;
    uint64_t master_rst_counter = 0;

    bool operator==(const Hit& o) const {
        return subdevice == o.subdevice && channel == o.channel && start_counter == o.start_counter &&
               time_tag == o.time_tag && time == o.time && master_rst_counter == o.master_rst_counter;
    }
};

std::ostream& operator<<(std::ostream& out, const Hit& h) {
    return out << "{channel " << h.channel << ", time " << h.time << ", subdevice " << h.subdevice
               << ", start counter " << h.start_counter << ", time tag " << h.time_tag << ", master reset "
               << h.master_rst_counter << "}";
}

Hit hit_event(uint32_t channel, uint64_t time, uint64_t master_resets = 0) {
    Hit h;
    h.channel = channel;
    h.time = time;
    h.master_rst_counter = master_resets;
    return h;
}

using Positions = std::vector<Position>;
using Hits = std::vector<Hit>;

// How the events of data processing zero follow from those of data
// processing one.
template <typename Events>
struct Rule {
    std::string says;
    std::function<Events(const Events&)> zero_from_one;
};
using PositionRule = Rule<Positions>;
using HitRule = Rule<Hits>;

const PositionRule kSamePositions{"agree", [](const Positions& one) { return one; }};
const HitRule kSameHits{"agree", [](const Hits& one) { return one; }};

// x or y of one axis: the pre-offset (-DLD:TimeDif1Min or -DLD:TimeDif2Min),
// DLD:ShiftX or DLD:ShiftY, and the hardware binning as a shift.
struct Axis {
    int32_t pre;
    int32_t shift;
    int binning = 0;
};

// Hardware binning: data processing zero shifts the sum of difference,
// pre-offset and shift right by the binning; data processing one adds the
// pre-offset and the shift, each shifted on its own, to the unbinned
// difference.
PositionRule binned(Axis x, Axis y) {
    const auto zero_of = [](uint16_t one, Axis a) {
        const int32_t difference = one - (a.pre >> a.binning) - (a.shift >> a.binning);
        return static_cast<uint16_t>((difference + a.pre + a.shift) >> a.binning);
    };
    return {"differ: zero x = (dif + pre + shift) >> b, one x = dif + (pre >> b) + (shift >> b)",
            [=](const Positions& one) {
                Positions zero = one;
                for (Position& p : zero) {
                    p.dif1 = zero_of(p.dif1, x);
                    p.dif2 = zero_of(p.dif2, y);
                }
                return zero;
            }};
}

// histograms:time_offset: data processing zero takes four offsets off the
// quad's time sum before folding it into the period (in whole time bins),
// data processing one has no offset.
PositionRule sum_less_four_offsets(int64_t offset, int64_t period = 0) {
    return {"differ: zero sum = one sum - 4 x time_offset, folded alike", [=](const Positions& one) {
                Positions zero = one;
                for (Position& p : zero) {
                    int64_t sum = static_cast<int64_t>(p.sum) - 4 * offset;
                    if (period != 0) sum = ((sum % period) + period) % period;
                    p.sum = static_cast<uint64_t>(sum);
                }
                return zero;
            }};
}

// TDC:SoftTimeBinning on raw hits: data processing one bins every hit before
// the quad finder, so its differences are binned too; data processing zero
// bins only the sum it delivers. With hit times that are multiples of the
// binning the sums agree.
PositionRule differences_binned_in_one_only(Axis x, Axis y, int shift) {
    const auto zero_of = [=](uint16_t one, Axis a) {
        return static_cast<uint16_t>(((one - a.pre - a.shift) << shift) + a.pre + a.shift);
    };
    return {"differ: one dif = zero dif >> soft binning, sums agree", [=](const Positions& one) {
                Positions zero = one;
                for (Position& p : zero) {
                    p.dif1 = zero_of(p.dif1, x);
                    p.dif2 = zero_of(p.dif2, y);
                }
                return zero;
            }};
}

// Data processing zero drops a position event with a negative x or y; data
// processing one delivers it (as the low 16 bits). The positions of these
// cases stay below 0x8000 unless they are negative.
const PositionRule kNegativeDroppedByZero{"differ: zero drops negative positions", [](const Positions& one) {
                                              Positions zero;
                                              for (const Position& p : one)
                                                  if (p.dif1 < 0x8000 && p.dif2 < 0x8000) zero.push_back(p);
                                              return zero;
                                          }};

// Data processing zero takes the quad's x line ends from DLD:TDCChannelForX1
// and X2; the quad finder of data processing one always takes channel 0
// minus channel 1. With the two keys swapped x turns round the pre-offset
// and shift.
PositionRule x_line_ends_swapped_in_zero(Axis x) {
    return {"differ: zero dif1 = -(one dif1)", [=](const Positions& one) {
                Positions zero = one;
                for (Position& p : zero) p.dif1 = static_cast<uint16_t>(2 * (x.pre + x.shift) - p.dif1);
                return zero;
            }};
}

// The sum of a position event of data processing one keeps only its low 32
// bits, taken as signed; data processing zero keeps the whole sum. The sums
// of these cases stay below 2^32.
const PositionRule kSumWidenedFromLow32BitsByOne{"differ: one sum = low 32 bits of zero sum, sign-extended",
                                                 [](const Positions& one) {
                                                     Positions zero = one;
                                                     for (Position& p : zero) p.sum = static_cast<uint32_t>(p.sum);
                                                     return zero;
                                                 }};

// Sign-counter edges: data processing zero adds the epoch above the sum of a
// position word without a start counter (the latch, the epoch at the last
// rising edge, when the sum's top bit is set, as a word taken before the
// count advanced); data processing one leaves the sum as it is.
PositionRule sums_extended_by_epochs_in_zero(unsigned sum_bits, uint64_t epoch, uint64_t latch) {
    return {"differ: zero sum = one sum + ((top bit ? latch : epoch) << sum width)", [=](const Positions& one) {
                Positions zero = one;
                for (Position& p : zero) {
                    const bool top = (p.sum >> (sum_bits - 1)) & 1u;
                    p.sum += (top ? latch : epoch) << sum_bits;
                }
                return zero;
            }};
}

// The hits of a 2D delay line: data processing zero hands every hit on as a
// TDC event as well, the quad finder of data processing one consumes them.
HitRule hits_reach_zero_only(Hits hits) {
    return {"differ: only zero delivers the hits of quads", [=](const Hits&) { return hits; }};
}

// A master reset restarts the sign-counter epoch in data processing zero;
// in data processing one only the master-reset count moves.
HitRule epoch_restarted_by_master_reset_in_zero(unsigned time_bits) {
    return {"differ: zero drops the epoch after a master reset", [=](const Hits& one) {
                Hits zero = one;
                for (Hit& h : zero)
                    if (h.master_rst_counter > 0) h.time &= (uint64_t{1} << time_bits) - 1;
                return zero;
            }};
}

// At a start of measurement data processing zero skips each of the next two
// words that is a hit later than twice the start period.
HitRule first_two_hits_skipped_by_zero() {
    return {"differ: zero skips late hits among the two words after the start", [](const Hits& one) {
                return Hits(one.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(2, one.size())), one.end());
            }};
}

// Word files.
using word_text::word;
using word_text::word64;

const std::string kStart = word(0xFFFFFFFC);
const std::string kEnd = word(0xFFFFFFF0);
const std::string kMasterReset = word(0xFFFFFFF1);
const std::string kRisingEdge = word(0xFFFFFFF4);
const std::string kFallingEdge = word(0xFFFFFFF5);
const std::string kStart64 = word64(0xFFFFFFFFFFFFFFFCull);
const std::string kEnd64 = word64(0xFFFFFFFFFFFFFFF0ull);

// A hit of TDC:RD_Format 4: the channel in the top four bits, 28 bits of
// time below.
std::string hit(uint32_t channel, uint32_t time) { return word((channel << 28) | time); }

struct Quad {
    uint32_t t[4]; // channels 0 to 3
};
// Both quads lie inside the default windows, with every time a multiple of
// 4 so that a soft time binning of 4 loses nothing:
// A: x 600, y 200, sum difference 200, sum 2600;
// B: x 100, y 100, sum difference 96, sum 7704.
const Quad kQuadA{{1000, 400, 700, 500}};
const Quad kQuadB{{2000, 1900, 1952, 1852}};

std::string quad_words(std::initializer_list<Quad> quads) {
    std::string words = kStart;
    for (const Quad& q : quads)
        for (uint32_t c = 0; c < 4; ++c) words += hit(c, q.t[c]);
    return words + kEnd;
}
// The TDC events of the quads' hits, each time extended by `epochs`.
Hits quad_hits(std::initializer_list<Quad> quads, uint64_t epochs = 0) {
    Hits hits;
    for (const Quad& q : quads)
        for (uint32_t c = 0; c < 4; ++c) hits.push_back(hit_event(c, q.t[c] + epochs));
    return hits;
}

// A position word of DLD:SD_Format 1: x in bits 0 to 9, y in 10 to 19, the
// time sum above.
std::string position(uint32_t x, uint32_t y, uint64_t sum) { return word(x | (y << 10) | uint32_t(sum << 20)); }
std::string position64(uint64_t x, uint64_t y, uint64_t sum) { return word64(x | (y << 10) | (sum << 20)); }

struct Case {
    std::string name;
    std::string detector;
    std::string words;
    // Extra ini lines, by section.
    std::string tdc;
    std::string dld;
    std::string histograms;
    // The column: agree, or the rule by which the roads differ.
    PositionRule positions;
    HitRule hits;
    // The events of data processing one, worked out by hand.
    Positions one_positions;
    Hits one_hits;
};

const std::string kQuadDevice = "SD_Format=-1\n";
const std::string kPositionWords = "SD_Format=1\n";
// The default window's pre-offset: -DLD:TimeDif1Min = -DLD:TimeDif2Min.
constexpr int32_t kPre = 4096;
// Positions in words of 10 bits count from the middle of the field.
constexpr int32_t kCentre = 512;

std::vector<Case> cases() {
    return {
        // 2D delay line, raw TDC hits.
        {"quads_with_the_default_window",
         "2DDLD",
         quad_words({kQuadA, kQuadB}),
         "",
         kQuadDevice,
         "",
         kSamePositions,
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB})),
         {at(600 + kPre, 200 + kPre, 2600), at(100 + kPre, 100 + kPre, 7704)},
         {}},
        {"quads_with_pre_offsets_and_shifts",
         "2DDLD",
         quad_words({kQuadA, kQuadB}),
         "",
         kQuadDevice + "TimeDif1Min=-1000\nTimeDif2Min=-2000\nShiftX=30\nShiftY=-20\n",
         "",
         kSamePositions,
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB})),
         {at(600 + 1000 + 30, 200 + 2000 - 20, 2600), at(100 + 1000 + 30, 100 + 2000 - 20, 7704)},
         {}},
        // One: x = dif + 2048 + (3 >> 1), y = dif + 1024 + (-5 >> 2).
        // Zero: x = (dif + 4099) >> 1 (2349, 2099), y = (dif + 4091) >> 2
        // (1072, 1047).
        {"quads_with_hardware_binning",
         "2DDLD",
         quad_words({kQuadA, kQuadB}),
         "",
         kQuadDevice + "HardwareBinningX=2\nHardwareBinningY=4\nShiftX=3\nShiftY=-5\n",
         "",
         binned({kPre, 3, 1}, {kPre, -5, 2}),
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB})),
         {at(600 + 2048 + 1, 200 + 1024 - 2, 2600), at(100 + 2048 + 1, 100 + 1024 - 2, 7704)},
         {}},
        {"quads_with_a_time_offset",
         "2DDLD",
         quad_words({kQuadA, kQuadB}),
         "",
         kQuadDevice,
         "time_offset=100\n",
         sum_less_four_offsets(100),
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB})),
         {at(600 + kPre, 200 + kPre, 2600), at(100 + kPre, 100 + kPre, 7704)},
         {}},
        // A modulo of 32000 is a period of 1000 time bins.
        {"quads_with_a_time_modulo",
         "2DDLD",
         quad_words({kQuadA, kQuadB}),
         "",
         kQuadDevice,
         "time_modulo=32000\n",
         kSamePositions,
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB})),
         {at(600 + kPre, 200 + kPre, 600), at(100 + kPre, 100 + kPre, 704)},
         {}},
        // Zero: (2600 - 400) mod 1000 = 200, (7704 - 400) mod 1000 = 304.
        {"quads_with_a_time_offset_and_modulo",
         "2DDLD",
         quad_words({kQuadA, kQuadB}),
         "",
         kQuadDevice,
         "time_offset=100\ntime_modulo=32000\n",
         sum_less_four_offsets(100, 1000),
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB})),
         {at(600 + kPre, 200 + kPre, 600), at(100 + kPre, 100 + kPre, 704)},
         {}},
        // Four offsets of 1000 lie above the sum of A: zero folds 2600 - 4000
        // = -1400 into 1000 bins, 600; B gives 7704 - 4000 = 3704, 704.
        {"quads_with_a_time_offset_above_their_sum",
         "2DDLD",
         quad_words({kQuadA, kQuadB}),
         "",
         kQuadDevice,
         "time_offset=1000\ntime_modulo=32000\n",
         sum_less_four_offsets(1000, 1000),
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB})),
         {at(600 + kPre, 200 + kPre, 600), at(100 + kPre, 100 + kPre, 704)},
         {}},
        // One bins the hits first: A becomes (250, 100, 175, 125), x 150,
        // y 50, sum 650; B (500, 475, 488, 463), x 25, y 25, sum 1926.
        // Zero keeps x 600 and 100 and bins only the sum. Its TDC events of
        // a 2D delay line keep the unbinned times.
        {"quads_with_soft_time_binning",
         "2DDLD",
         quad_words({kQuadA, kQuadB}),
         "SoftTimeBinning=4\n",
         kQuadDevice,
         "",
         differences_binned_in_one_only({kPre, 0}, {kPre, 0}, 2),
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB})),
         {at(150 + kPre, 50 + kPre, 650), at(25 + kPre, 25 + kPre, 1926)},
         {}},
        // Two falling edges: every hit gains 2 << 28, each sum 2^31.
        {"quads_after_two_sign_counter_epochs",
         "2DDLD",
         kStart + kFallingEdge + kFallingEdge + quad_words({kQuadA, kQuadB}).substr(kStart.size()),
         "",
         kQuadDevice,
         "",
         kSumWidenedFromLow32BitsByOne,
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB}, 2u << 28)),
         {at(600 + kPre, 200 + kPre, 0xFFFFFFFF80000000ull + 2600),
          at(100 + kPre, 100 + kPre, 0xFFFFFFFF80000000ull + 7704)},
         {}},
        // x of B is 100 + 4096 - 4500 = -304.
        {"quads_with_a_position_below_zero",
         "2DDLD",
         quad_words({kQuadA, kQuadB}),
         "",
         kQuadDevice + "ShiftX=-4500\n",
         "",
         kNegativeDroppedByZero,
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB})),
         {at(600 + kPre - 4500, 200 + kPre, 2600), at(static_cast<uint16_t>(100 + kPre - 4500), 100 + kPre, 7704)},
         {}},
        {"quads_with_the_x_line_ends_swapped",
         "2DDLD",
         quad_words({kQuadA, kQuadB}),
         "",
         kQuadDevice + "TDCChannelForX1=1\nTDCChannelForX2=0\n",
         "",
         x_line_ends_swapped_in_zero({kPre, 0}),
         hits_reach_zero_only(quad_hits({kQuadA, kQuadB})),
         {at(600 + kPre, 200 + kPre, 2600), at(100 + kPre, 100 + kPre, 7704)},
         {}},

        // 2D delay line, position words.
        {"position_words",
         "2DDLD",
         kStart + position(10, 20, 30) + position(700, 600, 4000) + kEnd,
         "",
         kPositionWords,
         "",
         kSamePositions,
         kSameHits,
         {at(10 - kCentre + kPre, 20 - kCentre + kPre, 30), at(700 - kCentre + kPre, 600 - kCentre + kPre, 4000)},
         {}},
        // Thresholds are the offsets' low bits: x 100, y 1030 & 1023 = 6,
        // time 1000 of 12 bits. Below its threshold a value wraps once
        // around its field; the time counts from its threshold.
        {"position_words_below_the_roi_thresholds",
         "2DDLD",
         kStart + position(99, 5, 999) + position(100, 6, 1000) + kEnd,
         "",
         kPositionWords + "HardwareRoiOffsetX=100\nHardwareRoiOffsetY=1030\nHardwareRoiOffsetTime=1000\n",
         "",
         kSamePositions,
         kSameHits,
         {at(99 + 1024 - kCentre + kPre, 5 + 1024 - kCentre + kPre, 999 + 4096 - 1000),
          at(100 - kCentre + kPre, 6 - kCentre + kPre, 0)},
         {}},
        // x adds (3000 >> 1) + (6 >> 1), y (4000 >> 2) + (-8 >> 2).
        {"position_words_with_binning_shifts_and_pre_offsets",
         "2DDLD",
         kStart + position(10, 20, 30) + position(700, 600, 4000) + kEnd,
         "",
         kPositionWords + "HardwareBinningX=2\nHardwareBinningY=4\nShiftX=6\nShiftY=-8\nTimeDif1Min=-3000\n"
                          "TimeDif2Min=-4000\n",
         "",
         kSamePositions,
         kSameHits,
         {at(10 - kCentre + 1500 + 3, 20 - kCentre + 1000 - 2, 30),
          at(700 - kCentre + 1500 + 3, 600 - kCentre + 1000 - 2, 4000)},
         {}},
        {"position_words_with_soft_time_binning",
         "2DDLD",
         kStart + position(10, 20, 30) + position(700, 600, 4000) + kEnd,
         "SoftTimeBinning=4\n",
         kPositionWords,
         "",
         kSamePositions,
         kSameHits,
         {at(10 - kCentre + kPre, 20 - kCentre + kPre, 7), at(700 - kCentre + kPre, 600 - kCentre + kPre, 1000)},
         {}},
        // Falling edge, rising edge, falling edge: epoch 2, latch 1. Zero
        // puts them above the 12 bits of the sum, the latch where the sum's
        // top bit (11) is set: 30 + (2 << 12), 4000 + (1 << 12). One leaves
        // the sums of position words as they are.
        {"position_words_after_sign_counter_edges",
         "2DDLD",
         kStart + kFallingEdge + kRisingEdge + kFallingEdge + position(10, 20, 30) + position(700, 600, 4000) + kEnd,
         "",
         kPositionWords,
         "",
         sums_extended_by_epochs_in_zero(12, 2, 1),
         kSameHits,
         {at(10 - kCentre + kPre, 20 - kCentre + kPre, 30), at(700 - kCentre + kPre, 600 - kCentre + kPre, 4000)},
         {}},
        // 64-bit words, with the new signs: a sign is a whole 64-bit word,
        // and only EndOfMeasure ends.
        {"position_words_of_64_bits",
         "2DDLD",
         kStart64 + position64(10, 20, 3000) + position64(700, 600, 4000) + kEnd64,
         "nBytes=8\nNewSigns=YES\n",
         kPositionWords,
         "",
         kSamePositions,
         kSameHits,
         {at(10 - kCentre + kPre, 20 - kCentre + kPre, 3000), at(700 - kCentre + kPre, 600 - kCentre + kPre, 4000)},
         {}},

        // TDC hits.
        {"tdc_hits",
         "TDC",
         kStart + hit(1, 300) + hit(2, 0x4567) + hit(0, 7) + kEnd,
         "",
         "",
         "",
         kSamePositions,
         kSameHits,
         {},
         {hit_event(1, 300), hit_event(2, 0x4567), hit_event(0, 7)}},
        // Falling edge, rising edge, falling edge: epoch 2, latch 1. A hit
        // with its top time bit (27) set takes the latch.
        {"tdc_hits_with_sign_counter_edges",
         "TDC",
         kStart + kFallingEdge + kRisingEdge + kFallingEdge + hit(0, 0x08000005) + hit(0, 5) + hit(3, 0x08000006) +
             kEnd,
         "",
         "",
         "",
         kSamePositions,
         kSameHits,
         {},
         {hit_event(0, 402653189), hit_event(0, 5 + (2u << 28)), hit_event(3, 0x18000006)}},
        // Epoch 1 and latch 1, then a binning of 8.
        {"tdc_hits_with_edges_and_soft_time_binning",
         "TDC",
         kStart + kFallingEdge + kRisingEdge + hit(1, 0x08000010) + hit(1, 0x40) + kEnd,
         "SoftTimeBinning=8\n",
         "",
         "",
         kSamePositions,
         kSameHits,
         {},
         {hit_event(1, 0x18000010 >> 3), hit_event(1, 0x10000040 >> 3)}},
        {"tdc_hits_around_a_master_reset",
         "TDC",
         kStart + kFallingEdge + hit(1, 10) + kMasterReset + hit(1, 20) + kEnd,
         "",
         "",
         "",
         kSamePositions,
         epoch_restarted_by_master_reset_in_zero(28),
         {},
         {hit_event(1, 10 + (1u << 28)), hit_event(1, 20 + (1u << 28), 1)}},
        // Far beyond twice any start period of the default timing.
        {"tdc_late_hits_right_after_the_start",
         "TDC",
         kStart + hit(2, 0x200000) + hit(2, 0x300000) + hit(2, 0x400000) + kEnd,
         "",
         "",
         "",
         kSamePositions,
         first_two_hits_skipped_by_zero(),
         {},
         {hit_event(2, 0x200000), hit_event(2, 0x300000), hit_event(2, 0x400000)}},
    };
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

struct Events {
    Positions positions;
    Hits hits;
};

// The client of a user-callbacks pipe: keeps every event and notes the end
// of the measurement.
class CallbackClient {
public:
    zk_pipe_user_callbacks_params_t record() {
        zk_pipe_user_callbacks_params_t p{};
        p.priv = this;
        p.end_of_measure = [](void* self) { of(self).end(); };
        p.dld_event = [](void* self, const zk_dld_event* e, uint64_t n) { of(self).add(e, n); };
        p.tdc_event = [](void* self, const zk_tdc_event* e, uint64_t n) { of(self).add(e, n); };
        return p;
    }

    // The limit only guards against a hang.
    bool wait_for_end() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cond_.wait_for(lock, std::chrono::seconds(20), [&] { return ended_; });
    }

    Events events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    static CallbackClient& of(void* self) { return *static_cast<CallbackClient*>(self); }

    void add(const zk_dld_event* e, uint64_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint64_t k = 0; k < n; ++k) {
            Position p;
            p.subdevice = e[k].subdevice;
            p.channel = e[k].channel;
            p.sum = e[k].sum;
            p.dif1 = e[k].dif1;
            p.dif2 = e[k].dif2;
            p.master_rst_counter = e[k].master_rst_counter;
            p.adc = e[k].adc;
            p.signal_bit = e[k].signal_bit;
            events_.positions.push_back(p);
        }
    }
    void add(const zk_tdc_event* e, uint64_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint64_t k = 0; k < n; ++k)
            events_.hits.push_back({e[k].subdevice, e[k].channel, e[k].start_counter, e[k].time_tag, e[k].time_data,
                                    e[k].master_rst_counter});
    }
    void end() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        cond_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    Events events_;
    bool ended_ = false;
};

// An open device with its callback pipe, closed in this order whatever the
// test did.
class OpenDevice {
public:
    explicit OpenDevice(int handle) : handle_(handle) {}
    ~OpenDevice() {
        if (handle_ < 0) return;
        if (pipe_ >= 0) zk_pipe_close2(handle_, pipe_);
        zk_tdc_deinit2(handle_);
    }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;

    int handle() const { return handle_; }
    void set_pipe(int pipe) { pipe_ = pipe; }

private:
    int handle_;
    int pipe_ = -1;
};

// One measurement of the case's word file with the given processing.
void decode(const Case& c, int dp_type, Events& out) {
    // No calibration file of any kind in the current directory.
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    files.write("sim.txt", c.words);
    files.write("device.ini", "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") + "\n" + c.tdc +
                                  "[device]\ndev_count=1\ndev_class=2\ndet_type=" + c.detector +
                                  "\n[control]\nSimulation=1\ndpType=" + std::to_string(dp_type) +
                                  "\n[DLD]\nMultiHitDepth=0\n" + c.dld + "[histograms]\n" + c.histograms);
    CallbackClient client;
    CompletionRecorder completion;
    OpenDevice device(zk_tdc_init_inifile(files.path("device.ini").c_str()));
    ASSERT_GE(device.handle(), 0) << "dpType " << dp_type;
    const zk_pipe_user_callbacks_params_t params = client.record();
    const zk_pipe_user_callbacks_params_t* record = &params;
    const int pipe = zk_pipe_open2(device.handle(), ZK_PIPE_USER_CALLBACKS, &record);
    ASSERT_GE(pipe, 0);
    device.set_pipe(pipe);
    ASSERT_EQ(zk_tdc_set_complete_callback2(device.handle(), &completion, CompletionRecorder::callback), 0);
    ASSERT_EQ(zk_tdc_start_measure2(device.handle(), 100), 0);
    ASSERT_TRUE(completion.wait_for(1));
    ASSERT_TRUE(client.wait_for_end());
    out = client.events();
}

class ProcessingRoads : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(ProcessingRoads, decode_the_same_words_alike_or_as_their_difference_says) {
    const Case& c = GetParam();
    Events one;
    Events zero;
    ASSERT_NO_FATAL_FAILURE(decode(c, 1, one));
    ASSERT_NO_FATAL_FAILURE(decode(c, 0, zero));

    EXPECT_EQ(one.positions, c.one_positions) << "positions of data processing one";
    EXPECT_EQ(one.hits, c.one_hits) << "TDC events of data processing one";
    EXPECT_EQ(zero.positions, c.positions.zero_from_one(one.positions))
        << "positions of data processing zero; the roads " << c.positions.says;
    EXPECT_EQ(zero.hits, c.hits.zero_from_one(one.hits))
        << "TDC events of data processing zero; the roads " << c.hits.says;
}

INSTANTIATE_TEST_SUITE_P(WordFiles, ProcessingRoads, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });
