#pragma once

#include <cstdint>

namespace dp::zero {

// What the last data word left for the event outputs, and for the signs
// and blocks that follow it. A word may give a TDC event, a delay-line
// event or both.
struct CurrentHit {
    // A TDC event waits to go out.
    bool pending = false;
    uint32_t channel = 0;
    uint32_t edge = 0;
    uint64_t time = 0;
    uint64_t tag = 0;
    uint64_t start_counter = 0;
    // The time the next millisecond tick stamps.
    uint64_t last_time = 0;

    // What a hit without an edge leaves once its event is out: the fast
    // roads write it once, for the last hit of their run.
    void left_by(uint32_t hit_channel, uint64_t hit_time, uint64_t hit_tag, uint64_t hit_start_counter) {
        channel = hit_channel;
        edge = 0;
        time = hit_time;
        tag = hit_tag;
        start_counter = hit_start_counter;
        last_time = hit_time;
    }
};

// The delay-line event in the making: position, sum and the quadrant the
// transformation places it by.
struct DldDraft {
    bool ready = false;
    int32_t dif1 = 0;
    int32_t dif2 = 0;
    int32_t sumdif = 0;
    uint64_t sum = 0;
    // -1 until a word or a hit names one.
    int quadrant = -1;
};

} // namespace dp::zero
