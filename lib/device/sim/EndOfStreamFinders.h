#pragma once

#include <cstddef>
#include <cstdint>

// Finders that watch the replayed word stream of the simulated device for the
// end of a measurement iteration. Subdevices open an iteration with
// StartMeasure and close it with EndOfMeasure, each after announcing their
// number with SubDeviceNumberFollow; an iteration ends when no subdevice is
// open any more. The replay must stop exactly where the data processing ends
// the measurement: without the new signs (TDC:NewSigns) code 15 ends as
// EndOfMeasure does, with them it is a Nop, in both word widths.
namespace CGPX_Dummy_ {

namespace sign32 {
constexpr uint32_t kSubDeviceNumberFollow = 0xFFFFFFF2; // code 2
constexpr uint32_t kStartMeasure = 0xFFFFFFFC;          // code 12
constexpr uint32_t kEndOfMeasure = 0xFFFFFFF0;          // code 0
constexpr uint32_t kEndOfMeasureOld = 0xFFFFFFFF;       // code 15; also the high half of every 64-bit sign
constexpr uint32_t kEmpty = 0xFFFFFFFE;                 // code 14
} // namespace sign32

class iEndOfStreamFinder {
public:
    virtual ~iEndOfStreamFinder() = default;

    // Takes the next 32-bit value of the stream; true when it ended an
    // iteration.
    virtual bool accept(uint32_t value) = 0;

    // The replay hands over only the values that can matter; these three
    // tell which. must_see: whether `value`, at `position` of a stream that
    // starts with a whole word, can change the finder while it waits for
    // nothing in particular.
    virtual bool must_see(uint32_t value, size_t position) const = 0;
    // True while the next value must be seen whatever it is.
    virtual bool wants_next() const = 0;
    // `count` values went by unseen; `last` is the last of them.
    virtual void passed_over(size_t count, uint32_t last) = 0;
};

inline uint32_t subdevice_bit(uint32_t subdevice) { return 1u << (subdevice % 32); }

// 32-bit streams: every value is a word.
class EndOfStreamFinder32 final : public iEndOfStreamFinder {
public:
    explicit EndOfStreamFinder32(bool new_signs) : new_signs_(new_signs) {}

    bool accept(uint32_t value) override {
        if (value == sign32::kSubDeviceNumberFollow) {
            number_follows_ = true;
            return false;
        }
        if (number_follows_) {
            subdevice_ = value;
            number_follows_ = false;
            return false;
        }
        if (value == sign32::kStartMeasure) {
            open_subdevices_ |= subdevice_bit(subdevice_);
            return false;
        }
        if (value == sign32::kEndOfMeasure || (value == sign32::kEndOfMeasureOld && !new_signs_)) {
            open_subdevices_ &= ~subdevice_bit(subdevice_);
            return open_subdevices_ == 0;
        }
        return false;
    }
    bool must_see(uint32_t value, size_t position) const override;
    bool wants_next() const override { return number_follows_; }
    void passed_over(size_t, uint32_t) override {}

private:
    const bool new_signs_;
    uint32_t subdevice_ = 0;
    uint32_t open_subdevices_ = 0; // one bit per subdevice number mod 32
    bool number_follows_ = false;
};

// 64-bit streams, seen as 32-bit halves, low half first. The data processing
// reads whole 64-bit words, so a sign is the whole word
// 0xFFFFFFFFFFFFFFF0 + code, and the finder too decides on whole words: a
// half that looks like a sign within a data word, or the high half 0xFFFFFFFF
// of a sign, is no sign of its own. The word of all ones is code 15.
class EndOfStreamFinder64 final : public iEndOfStreamFinder {
public:
    explicit EndOfStreamFinder64(bool new_signs) : new_signs_(new_signs) {}

    bool accept(uint32_t value) override {
        if (!high_due_) {
            low_ = value;
            high_due_ = true;
            return false;
        }
        high_due_ = false;
        return word(low_, value);
    }
    bool must_see(uint32_t value, size_t position) const override;
    // The high half of a word whose low half was seen, and the subdevice
    // number's word.
    bool wants_next() const override { return high_due_ || number_follows_; }
    void passed_over(size_t count, uint32_t last) override {
        // Runs start on a word boundary (nothing was due); an odd run ends
        // with a low half.
        if (count % 2 != 0) {
            low_ = last;
            high_due_ = true;
        }
    }

private:
    bool word(uint32_t low, uint32_t high) {
        const bool sign = high == 0xFFFFFFFFu && low >= sign32::kEndOfMeasure;
        if (sign && low == sign32::kSubDeviceNumberFollow) {
            number_follows_ = true;
            return false;
        }
        if (number_follows_) {
            subdevice_ = low;
            number_follows_ = false;
            return false;
        }
        if (!sign) return false;
        if (low == sign32::kStartMeasure) {
            open_subdevices_ |= subdevice_bit(subdevice_);
            return false;
        }
        if (low == sign32::kEndOfMeasure || (low == sign32::kEndOfMeasureOld && !new_signs_)) {
            open_subdevices_ &= ~subdevice_bit(subdevice_);
            return open_subdevices_ == 0;
        }
        return false;
    }

    const bool new_signs_;
    uint32_t subdevice_ = 0;
    uint32_t open_subdevices_ = 0;
    bool number_follows_ = false;
    // The low half of the current word was taken; its high half is next.
    bool high_due_ = false;
    uint32_t low_ = 0;
};

} // namespace CGPX_Dummy_
