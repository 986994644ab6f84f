#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/DataElementAcceptorUniversal.h"

namespace dp::one {

// Replaces a burst of hits on one of the channels 0 to 3 by one hit whose
// time is the sum of the burst's times shifted right by the burst shift (the
// mean, when the shift is log2 of the burst value). A burst begins with a
// hit that follows a gap longer than the maximum period, gathers the hits
// that follow closer than that, and is handed on when it holds `value` hits;
// a long gap before that abandons it. The result carries the start counter
// and time tag of the latest hit the stage saw.
//
// The hits of channels 0 to 3 are consumed. Channels above 3 have no tracker:
// their hits pass unchanged and leave the trackers as they were.
template <class Base>
class DataElementAcceptorDecoBurstMode : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        int32_t burst_max_period = 500;
        int32_t burst_value = 0;
        int32_t burst_shift = 0;
    };

    explicit DataElementAcceptorDecoBurstMode(InitParam param);

    void accept_tdc(const dp::TdcDataElement& element) override;
    std::string describe() const override;

    static constexpr uint32_t kChannels = 4;

private:
    struct Tracker {
        uint64_t last_time = 0;
        uint64_t sum = 0;
        uint32_t hits = 1;
        bool running = false;
    };

    bool gap_at_most_period(uint64_t gap) const;
    bool gap_below_period(uint64_t gap) const;

    const int32_t max_period_;
    const int32_t value_;
    const uint32_t shift_;
    Tracker trackers_[kChannels];
    uint64_t latest_start_counter_ = 0;
    uint32_t latest_time_tag_ = 0;
};

extern template class DataElementAcceptorDecoBurstMode<dp::DataElementAcceptorDeco>;

using BurstModeStage = dp::DataElementAcceptorUniversal<DataElementAcceptorDecoBurstMode>;

} // namespace dp::one
