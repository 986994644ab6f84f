#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "device/sim/ProcessingMirror.h"
#include "device/sim/StreamReading.h"

// Finders that watch the replayed word stream of the simulated device for the
// end of a measurement iteration. Subdevices open an iteration with
// StartMeasure and close it with EndOfMeasure, each after announcing their
// number with SubDeviceNumberFollow; an iteration ends when no subdevice is
// open any more. In 32-bit streams the word of all ones (code 15) closes a
// subdevice too; in 64-bit streams only without the new signs, as the data
// processing reads them.
//
// The finders see the stream as the processing reads it (ProcessingMirror):
// the cells of a statistics or RAM block and the words that signs announce
// are no signs, and the word the processing takes as an end after a
// statistics block ends there too. The mirror also tells what an interrupt
// must send to close what the processing has open.
namespace CGPX_Dummy_ {

namespace sign32 {
constexpr uint32_t kSubDeviceNumberFollow = stream_sign::word_of<uint32_t>(stream_sign::kSubDeviceNumberFollow);
constexpr uint32_t kStartMeasure = stream_sign::word_of<uint32_t>(stream_sign::kStartMeasure);
constexpr uint32_t kEndOfMeasure = stream_sign::word_of<uint32_t>(stream_sign::kEndOfMeasure);
// Also the high half of every 64-bit sign.
constexpr uint32_t kEndOfMeasureOld = stream_sign::word_of<uint32_t>(stream_sign::kMinusOne);
constexpr uint32_t kEmpty = stream_sign::word_of<uint32_t>(stream_sign::kNop);
} // namespace sign32

class iEndOfStreamFinder {
public:
    virtual ~iEndOfStreamFinder() = default;

    // Takes the next 32-bit value of the stream; true when it ended an
    // iteration.
    virtual bool accept(uint32_t value) = 0;

    // The replay hands over only the values that can matter; these tell
    // which. must_see: whether `value`, at `position` of a stream that
    // starts with a whole word, can change the finder while it waits for
    // nothing in particular.
    virtual bool must_see(uint32_t value, size_t position) const = 0;
    // How many values from here on may go by unseen at most (0: the next
    // one must be seen, whatever it is).
    virtual size_t unseen_limit() const = 0;
    // `count` values went by unseen, count <= unseen_limit(); `last` is the
    // last of them.
    virtual void passed_over(size_t count, uint32_t last) = 0;

    // The 32-bit values that close, as the processing reads them, what is
    // open after the values taken so far, in delivery order; taken by the
    // finder as they are made. A 64-bit word whose high half is still due
    // is completed from `high_half` first.
    virtual std::vector<uint32_t> close(uint32_t high_half) = 0;
    // Whether the high half of a 64-bit word is the next value.
    virtual bool high_half_due() const = 0;
    // The device started a measurement.
    virtual void measurement_started() = 0;
};

inline uint32_t subdevice_bit(uint32_t subdevice) { return 1u << (subdevice % 32); }

// The iteration count of the replay: subdevices opened by StartMeasure and
// closed by their end.
class OpenSubdevices {
public:
    // `role` of the word the processing saw; `all_ones_ends`: the word of
    // all ones closes a subdevice. True when it ended an iteration.
    bool take(const WordRole& role, bool all_ones_ends) {
        switch (role.kind) {
        case WordRole::Kind::SubdeviceNumber: subdevice_ = role.value; return false;
        case WordRole::Kind::ForcedEnd: return close();
        case WordRole::Kind::Sign:
            if (role.value == 12) {
                open_ |= subdevice_bit(subdevice_);
                return false;
            }
            if (role.value == 0 || (role.value == 15 && all_ones_ends)) return close();
            return false;
        case WordRole::Kind::Data:
        case WordRole::Kind::Payload: return false;
        }
        return false;
    }

private:
    bool close() {
        open_ &= ~subdevice_bit(subdevice_);
        return open_ == 0;
    }

    uint32_t subdevice_ = 0;
    uint32_t open_ = 0; // one bit per subdevice number mod 32
};

// 32-bit streams: every value is a word. The word of all ones ends an
// iteration whatever the new signs say; where the processing ignores it,
// the replay waits with the measurement open.
class EndOfStreamFinder32 final : public iEndOfStreamFinder {
public:
    explicit EndOfStreamFinder32(const StreamReading& reading = {}) : mirror_(reading) {}

    bool accept(uint32_t value) override {
        bool ended = false;
        mirror_.take_each(value, [&](const WordRole& role) { ended = iterations_.take(role, true) || ended; });
        return ended;
    }
    bool must_see(uint32_t value, size_t position) const override;
    size_t unseen_limit() const override {
        if (mirror_.next_word_matters()) return 0;
        const size_t payload = mirror_.payload_due();
        return payload != 0 ? payload : std::numeric_limits<size_t>::max();
    }
    void passed_over(size_t count, uint32_t) override {
        mirror_.pass_payload(count < mirror_.payload_due() ? count : mirror_.payload_due());
    }
    std::vector<uint32_t> close(uint32_t) override;
    bool high_half_due() const override { return false; }
    void measurement_started() override { mirror_.measurement_started(); }

private:
    ProcessingMirror<uint32_t> mirror_;
    OpenSubdevices iterations_;
};

// 64-bit streams, seen as 32-bit halves, low half first. The data processing
// reads whole 64-bit words, so a sign is the whole word
// 0xFFFFFFFFFFFFFFF0 + code, and the finder too decides on whole words: a
// half that looks like a sign within a data word, or the high half 0xFFFFFFFF
// of a sign, is no sign of its own.
class EndOfStreamFinder64 final : public iEndOfStreamFinder {
public:
    explicit EndOfStreamFinder64(const StreamReading& reading = {})
        : mirror_(reading), all_ones_ends_(!reading.new_signs) {}

    bool accept(uint32_t value) override {
        if (!high_due_) {
            low_ = value;
            high_due_ = true;
            return false;
        }
        high_due_ = false;
        const uint64_t word = (uint64_t{value} << 32) | low_;
        bool ended = false;
        mirror_.take_each(word,
                          [&](const WordRole& role) { ended = iterations_.take(role, all_ones_ends_) || ended; });
        return ended;
    }
    bool must_see(uint32_t value, size_t position) const override;
    // The high half of a word whose low half was seen, and the words the
    // processing takes whatever they hold, must be seen.
    size_t unseen_limit() const override {
        if (high_due_ || mirror_.next_word_matters()) return 0;
        const size_t payload = mirror_.payload_due();
        return payload != 0 ? 2 * payload : std::numeric_limits<size_t>::max();
    }
    void passed_over(size_t count, uint32_t last) override {
        // Runs start on a word boundary (nothing was due); an odd run ends
        // with a low half, whose word is taken with its high half.
        const size_t words = count / 2;
        mirror_.pass_payload(words < mirror_.payload_due() ? words : mirror_.payload_due());
        if (count % 2 != 0) {
            low_ = last;
            high_due_ = true;
        }
    }
    std::vector<uint32_t> close(uint32_t high_half) override;
    bool high_half_due() const override { return high_due_; }
    void measurement_started() override { mirror_.measurement_started(); }

private:
    ProcessingMirror<uint64_t> mirror_;
    OpenSubdevices iterations_;
    bool all_ones_ends_;
    // The low half of the current word was taken; its high half is next.
    bool high_due_ = false;
    uint32_t low_ = 0;
};

} // namespace CGPX_Dummy_
