#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/DataElementAcceptorUniversal.h"

namespace dp::one {

// Puts hits back in time order within a window of `depth` hits: hits are kept
// sorted, and once the window is full every new hit first sends out the
// earliest one held. The control events that close a stretch of data
// (nop, dummy nop, end and start of a measurement, RAM and statistics begin)
// first send out everything held, earliest first. Other events and position
// elements pass straight on.
//
// The depth is limited to kMaxDepth hits: the window's buffer is made once
// at construction and each hit's sorted insertion moves up to a window's
// worth of hits, so an unlimited depth from the settings could exhaust memory
// when the chain is built and make every hit arbitrarily slow. A depth of 0
// holds nothing and passes the hits on as they come.
template <class Base>
class DataElementAcceptorDecoChronoStack : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        uint64_t depth = 0;
    };

    static constexpr uint64_t kMaxDepth = 4096;

    explicit DataElementAcceptorDecoChronoStack(InitParam param);

    void accept_tdc(const dp::TdcDataElement& element) override;
    void dummy_nop() override;
    void end_of_measure(const dp::EndOfMeasureValues& values) override;
    void ram_begin() override;
    void stat_begin() override;
    void start_measure() override;
    void nop() override;
    std::string describe() const override;

    // The number of hits the window holds at most, after the limit.
    std::size_t capacity() const { return slots_.size(); }

private:
    void flush();

    std::vector<dp::TdcDataElement> slots_; // sorted by time, latest first
    std::size_t count_ = 0;
};

extern template class DataElementAcceptorDecoChronoStack<dp::DataElementAcceptorDeco>;

using ChronoStackStage = dp::DataElementAcceptorUniversal<DataElementAcceptorDecoChronoStack>;

} // namespace dp::one
