#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/chain/DataElementAcceptorUniversal.h"

namespace dp::one {

// Measures each hit against the latest time of its reference channel: the
// hit's time becomes (time - held time of the reference), and the reference
// then holds this hit's time as received. A channel that is its own reference
// yields the time since its previous hit. The first hit against an empty
// reference only fills it. Hits of channels without a reference are dropped
// (their time is still held, for the channels that refer to them).
//
// The table covers channels 0 to 15 (fewer when the channel count says so).
// A hit on a channel outside it is dropped like one without a reference, and
// a map entry naming a channel or reference outside it is left out, so no
// hit ever indexes past the table. Held times survive measurements.
template <class Base>
class DataElementAcceptorDecoRefMeasurement : public Base {
public:
    struct InitParam {
        std::unique_ptr<dp::iDataElementAcceptor> next;
        uint32_t channel_count = 16;
        std::map<int, int> references; // channel -> its reference channel
    };

    explicit DataElementAcceptorDecoRefMeasurement(InitParam param);

    void accept_tdc(const dp::TdcDataElement& element) override;
    std::string describe() const override;

    static constexpr uint32_t kMaxChannels = 16;

private:
    struct Entry {
        int reference = -1;
        bool filled = false;
        uint64_t held = 0;
    };

    const uint32_t channels_;
    std::array<Entry, kMaxChannels> entries_;
};

extern template class DataElementAcceptorDecoRefMeasurement<dp::DataElementAcceptorDeco>;

using RefMeasurementStage = dp::DataElementAcceptorUniversal<DataElementAcceptorDecoRefMeasurement>;

} // namespace dp::one
