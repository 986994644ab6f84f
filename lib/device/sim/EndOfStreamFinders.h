#pragma once

#include <cstdint>

// Finders that watch the replayed word stream of the simulated device for the
// end of a measurement iteration. Subdevices open an iteration with
// StartMeasure and close it with EndOfMeasure, each after announcing their
// number with SubDeviceNumberFollow; an iteration ends when no subdevice is
// open any more.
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
    // tell which. must_see: whether `value`, standing after `previous` in the
    // stream (nullptr when its predecessor is not known in advance), can
    // change the finder while it waits for nothing in particular.
    virtual bool must_see(uint32_t value, const uint32_t* previous) const = 0;
    // True while the next value must be seen whatever it is.
    virtual bool wants_next() const = 0;
    // Values went by unseen; `last` is the last of them.
    virtual void passed_over(uint32_t last) = 0;
};

inline uint32_t subdevice_bit(uint32_t subdevice) { return 1u << (subdevice % 32); }

// 32-bit streams: every value is a word; EndOfMeasure and code 15 both end.
class EndOfStreamFinder32 final : public iEndOfStreamFinder {
public:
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
        if (value == sign32::kEndOfMeasure || value == sign32::kEndOfMeasureOld) {
            open_subdevices_ &= ~subdevice_bit(subdevice_);
            return open_subdevices_ == 0;
        }
        return false;
    }
    bool must_see(uint32_t value, const uint32_t* previous) const override;
    bool wants_next() const override { return number_follows_; }
    void passed_over(uint32_t) override {}

private:
    uint32_t subdevice_ = 0;
    uint32_t open_subdevices_ = 0; // one bit per subdevice number mod 32
    bool number_follows_ = false;
};

// 64-bit streams, seen as 32-bit halves, low half first: a sign is its low
// half followed by the high half 0xFFFFFFFF. Only EndOfMeasure (code 0) ends.
class EndOfStreamFinder64 final : public iEndOfStreamFinder {
public:
    bool accept(uint32_t value) override {
        bool ended = false;
        if (value == sign32::kSubDeviceNumberFollow) {
            halves_to_number_ = 2;
        } else if (halves_to_number_ == 2) {
            // Only a high half of all ones makes the word the sign; the word
            // 0x00000000FFFFFFF2 (a FLIM mark's byte 0xF2, say) is data.
            halves_to_number_ = value == sign32::kEndOfMeasureOld ? 1 : 0;
        } else if (halves_to_number_ == 1) {
            subdevice_ = value;
            halves_to_number_ = 0;
        } else if (value == sign32::kEndOfMeasureOld && previous_ == sign32::kStartMeasure) {
            open_subdevices_ |= subdevice_bit(subdevice_);
        } else if (value == sign32::kEndOfMeasureOld && previous_ == sign32::kEndOfMeasure) {
            open_subdevices_ &= ~subdevice_bit(subdevice_);
            ended = open_subdevices_ == 0;
        }
        previous_ = value;
        return ended;
    }
    bool must_see(uint32_t value, const uint32_t* previous) const override;
    bool wants_next() const override { return halves_to_number_ != 0; }
    void passed_over(uint32_t last) override { previous_ = last; }

private:
    uint32_t subdevice_ = 0;
    uint32_t open_subdevices_ = 0;
    // After the low half of SubDeviceNumberFollow: 2 while the sign's high
    // half is due, 1 while the number (the next word's low half) is due.
    int halves_to_number_ = 0;
    uint32_t previous_ = 0;
};

} // namespace CGPX_Dummy_
