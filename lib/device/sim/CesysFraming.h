#pragma once

#include <cstdint>

// How data processing one rebuilds the 32-bit words of a device of class 1
// or 3, whose board sends its stream in 16-bit units: an ordinary word as
// its low unit, then its high unit, and the five-unit pattern 0xFFFF, x1,
// 0xFFFF, x2, 0xFFFF (x1, x2 sign units) as the three signs x1, x2 and 15.
// Units that do not complete the pattern are paired into words; none is
// lost, but a broken pattern may leave the pairing one unit off the words
// of the stream.
namespace CGPX_Dummy_ {

class CesysFraming {
public:
    // The stream's next 32-bit word; `push` is called with each word rebuilt.
    template <class Push>
    void take(uint32_t word, Push&& push) {
        unit(static_cast<uint16_t>(word & 0xFFFFu), push);
        unit(static_cast<uint16_t>(word >> 16), push);
    }

    // Nothing held: the next word is rebuilt as it stands.
    bool aligned() const { return state_ == State::Begin; }

private:
    enum class State { Begin, DataFirst, FF1, FX1, FF2, FX2 };
    static constexpr uint16_t kAllOnes = 0xFFFF;

    static bool sign_unit(uint16_t h) { return h >= 0xFFF0; }
    static uint32_t pair(uint16_t high, uint16_t low) { return (uint32_t{high} << 16) | low; }

    template <class Push>
    void unit(uint16_t h, Push& push) {
        switch (state_) {
        case State::Begin:
            if (h == kAllOnes) {
                state_ = State::FF1;
            } else {
                first_ = h;
                state_ = State::DataFirst;
            }
            return;
        case State::DataFirst:
            push(pair(h, first_));
            state_ = State::Begin;
            return;
        case State::FF1:
            if (sign_unit(h)) {
                first_ = h;
                state_ = State::FX1;
            } else {
                push(pair(h, kAllOnes));
                state_ = State::Begin;
            }
            return;
        case State::FX1:
            if (h == kAllOnes) {
                state_ = State::FF2;
            } else {
                push(pair(first_, kAllOnes));
                first_ = h;
                state_ = State::DataFirst;
            }
            return;
        case State::FF2:
            if (sign_unit(h)) {
                second_ = h;
                state_ = State::FX2;
            } else {
                push(pair(first_, kAllOnes));
                push(pair(h, kAllOnes));
                state_ = State::Begin;
            }
            return;
        case State::FX2:
            if (h == kAllOnes) {
                push(0xFFFF0000u | first_);
                push(0xFFFF0000u | second_);
                push(0xFFFFFFFFu);
                state_ = State::Begin;
            } else {
                push(pair(first_, kAllOnes));
                push(pair(second_, kAllOnes));
                first_ = h;
                state_ = State::DataFirst;
            }
            return;
        }
    }

    State state_ = State::Begin;
    uint16_t first_ = 0;
    uint16_t second_ = 0;
};

} // namespace CGPX_Dummy_
