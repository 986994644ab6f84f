#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "dp/chain/iDataElementAcceptor.h"
#include "dp/stages/StartCount.h"

namespace dp::one {

// The sign-counter edges of the two stages that count starts into a field
// of w bits: a falling edge counts a start, a rising edge latches the count
// for the hits whose top field bit is set, the start of a measurement clears
// both. Each edge goes on to the next stage. The stage itself says which
// field it widens.
template <class Base>
class DataElementAcceptorDecoStartCountEdges : public Base {
public:
    void sign_counter_falling_edge() override {
        count_.falling_edge();
        this->next().sign_counter_falling_edge();
    }
    void sign_counter_rising_edge() override {
        count_.rising_edge();
        this->next().sign_counter_rising_edge();
    }
    void start_measure() override {
        count_.reset();
        this->next().start_measure();
    }

protected:
    DataElementAcceptorDecoStartCountEdges(std::unique_ptr<dp::iDataElementAcceptor> next, uint32_t width)
        : Base(std::move(next)), count_(width) {}

    StartCount count_;
};

} // namespace dp::one
