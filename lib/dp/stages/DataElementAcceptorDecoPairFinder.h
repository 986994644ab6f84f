#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/DataElementAcceptorUniversal.h"

namespace dp::one {

// Builds one-dimensional delay-line events from the raw hits of the two line
// ends. The channel table gives each channel a slot; slots 2k and 2k + 1 are
// the two ends of line k. The latest time per slot is kept; once both ends of
// a line hold a time and d = (even end - odd end), taken on the low 32 bits as
// signed, lies in [window minimum, window maximum), the next stage receives
// one position event:
//   channel 0, sum = even + odd (64-bit), dif1 = d, dif2 = k (the line),
//   start counter 0 and time tag 0 (the hits' own are not carried over).
// A pair outside the window stays complete, so the next hit on either end is
// tested again with the newer time. No TDC element passes this stage; a hit
// whose channel has no slot in the table, or whose slot belongs to no whole
// pair, is dropped.
template <class Base>
class DataElementAcceptorDecoPairFinder : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        std::vector<uint32_t> channel_table; // slot of each channel
        int32_t window_min = 0;
        int32_t window_max = 0;
    };

    explicit DataElementAcceptorDecoPairFinder(InitParam param);

    void accept_tdc(const dp::TdcDataElement& element) override;
    // The four-element forms go through this stage's own single-element path.
    void accept_tdc4(const dp::TdcDataElement (&elements)[4]) override;
    void accept_dld4(const dp::DldDataElement (&elements)[4]) override;
    std::string describe() const override;

private:
    static constexpr uint8_t kBothEnds = 3;

    const std::vector<uint32_t> table_;
    const int32_t window_min_;
    const int32_t window_max_;
    std::vector<uint8_t> flags_;  // per pair: bit 0 even end, bit 1 odd end
    std::vector<uint64_t> times_; // per slot
};

extern template class DataElementAcceptorDecoPairFinder<dp::DataElementAcceptorDeco>;

using PairFinderStage = dp::DataElementAcceptorUniversal<DataElementAcceptorDecoPairFinder>;

} // namespace dp::one
