#pragma once

#include <cstddef>
#include <cstdint>

#include "vocabulary/words/StreamSigns.h"

namespace device {

// The simulated device's own count of measurement iterations, as firmware
// counts them: subdevices open an iteration with StartMeasure (after
// SubDeviceNumberFollow and their number) and close it with their end; an
// iteration ends when no subdevice is open any more. The count only tells
// the device when to stop replaying; where a measurement ends for the host
// is the data processing's decision alone, and the two may differ (an end
// the processing does not take, sign-valued cells inside a block).
//
// Each finder is used by the replay on the reader thread only.
namespace CGPX_Dummy_ {

namespace sign32 {
using namespace vocabulary::stream_sign;
constexpr uint32_t kFirst = vocabulary::stream_sign::kFirst<uint32_t>;
constexpr uint32_t kSubdeviceFollows = word_of<uint32_t>(kSubDeviceNumberFollow);
constexpr uint32_t kStart = word_of<uint32_t>(kStartMeasure);
constexpr uint32_t kEnd = word_of<uint32_t>(kEndOfMeasure);
// The end without the new signs; also the high half of every 64-bit sign.
constexpr uint32_t kAllOnes = word_of<uint32_t>(kMinusOne);
} // namespace sign32

// Subdevices with an open iteration, one bit per number modulo 32.
class OpenSubdevices {
public:
    void choose(uint32_t number) { subdevice_ = number; }
    void open() { open_ |= bit(); }
    // True when the iteration ended with it.
    bool close() {
        open_ &= ~bit();
        return open_ == 0;
    }

private:
    uint32_t bit() const { return 1u << (subdevice_ % 32); }

    uint32_t subdevice_ = 0;
    uint32_t open_ = 0;
};

// 32-bit files: every value is a word; EndOfMeasure and the word of all
// ones both close a subdevice (the device does not know the new signs).
class EndOfStreamFinder32 {
public:
    // Takes the next value; true when it ended an iteration.
    bool accept(uint32_t value) {
        if (value == sign32::kSubdeviceFollows) {
            number_due_ = true;
            return false;
        }
        if (number_due_) {
            number_due_ = false;
            subdevices_.choose(value);
            return false;
        }
        if (value == sign32::kStart) subdevices_.open();
        if (value == sign32::kEnd || value == sign32::kAllOnes) return subdevices_.close();
        return false;
    }

    // Takes values until `remaining` (above 0) iterations have ended, each
    // ended one lowering it; returns how many values it took.
    size_t take(const uint32_t* values, size_t count, int& remaining) {
        for (size_t i = 0; i < count; ++i) {
            // A data word changes nothing unless it is a subdevice number.
            if (values[i] < sign32::kFirst && !number_due_) continue;
            if (accept(values[i]) && --remaining == 0) return i + 1;
        }
        return count;
    }

private:
    bool number_due_ = false;
    OpenSubdevices subdevices_;
};

// 64-bit files, seen in the halves the device delivers, low half first. A
// sign is a whole word 0xFFFFFFFFFFFFFFF0 + code, and only EndOfMeasure
// closes a subdevice; the word after SubDeviceNumberFollow gives the number
// in its low half.
class EndOfStreamFinder64 {
public:
    // `high_next`: the next value is the high half of a word.
    explicit EndOfStreamFinder64(bool high_next = false) : high_due_(high_next) {}

    bool accept(uint32_t half) {
        if (!high_due_) {
            low_ = half;
            high_due_ = true;
            return false;
        }
        high_due_ = false;
        return accept_word(low_, half);
    }

    // As EndOfStreamFinder32::take, over halves; stops after the high half
    // of the word that ended the last iteration.
    size_t take(const uint32_t* halves, size_t count, int& remaining) {
        size_t i = 0;
        if (high_due_ && count != 0) {
            if (accept(halves[0]) && --remaining == 0) return 1;
            i = 1;
        }
        for (; i + 1 < count; i += 2) {
            const uint32_t low = halves[i];
            const uint32_t high = halves[i + 1];
            if (!number_due_ && (high != sign32::kAllOnes || low < sign32::kFirst)) continue;
            if (accept_word(low, high) && --remaining == 0) return i + 2;
        }
        if (i < count) accept(halves[i]);
        return count;
    }

private:
    bool accept_word(uint32_t low, uint32_t high) {
        if (number_due_) {
            number_due_ = false;
            subdevices_.choose(low);
            return false;
        }
        if (high != sign32::kAllOnes) return false;
        if (low == sign32::kSubdeviceFollows) number_due_ = true;
        if (low == sign32::kStart) subdevices_.open();
        if (low == sign32::kEnd) return subdevices_.close();
        return false;
    }

    bool high_due_;
    uint32_t low_ = 0;
    bool number_due_ = false;
    OpenSubdevices subdevices_;
};

} // namespace CGPX_Dummy_

} // namespace device
