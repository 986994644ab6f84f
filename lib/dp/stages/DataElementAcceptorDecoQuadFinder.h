#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dp/chain/DataElementAcceptorDeco.h"
#include "dp/hits/QuadResult.h"

namespace dp {

// Builds two-dimensional delay-line events from raw hits: channel 0 and 1 are
// the two ends of the x line, channel 2 and 3 those of the y line. The latest
// time per channel is kept; once all four hold a time, with t0..t3 taken on
// their low 32 bits as signed and wrapping,
//   x  = t0 - t1                  in [x minimum, x maximum)
//   y  = t2 - t3                  in [y minimum, y maximum)
//   sd = (t0 + t1) - (t2 + t3)    in [sum-dif minimum, sum-dif maximum)
// make one position event for the next stage:
//   channel 0, sum = t0 + t1 + t2 + t3 (full 64-bit times), dif1 = x,
//   dif2 = y (the signed values' bits), start counter 0 and time tag 0.
// For example hits 1000 on 0, 400 on 1, 700 on 2, 500 on 3 give x = 600,
// y = 200, sum = 2600 (sd = 200 must lie in its window). A failed window
// keeps all four times: the next hit on any of the channels replaces its
// time and the whole test is repeated. No TDC element passes this stage; hits
// on channels above 3 are dropped without counting.
//
// Every hit on channels 0 to 3 is counted; the end of a measurement carries
// the four counts on in its values, and the start of the next one clears them.
class DataElementAcceptorDecoQuadFinder : public DataElementAcceptorDeco {
public:
    DataElementAcceptorDecoQuadFinder(std::unique_ptr<iDataElementAcceptor> next, int32_t x_min, int32_t x_max,
                                      int32_t y_min, int32_t y_max, int32_t sum_dif_min, int32_t sum_dif_max);

    void accept_tdc(const TdcDataElement& element) override;
    void accept_tdc_run(TdcDataElement* elements, size_t count) override;
    void start_measure() override;
    void end_of_measure(const EndOfMeasureValues& values) override;
    std::string describe() const override;

private:
    static constexpr uint32_t kAllChannels = 15;

    // The latest time per channel and the hits counted.
    struct Hits {
        uint32_t counts[4] = {0, 0, 0, 0};
        uint64_t times[4] = {0, 0, 0, 0};
        uint32_t mask = 0; // bit n: channel n holds a time
    };

    // Takes one hit into `hits`; true when it completes an event, made in
    // `event`.
    static bool completes(const vocabulary::DldWindow& window, Hits& hits, const TdcDataElement& element,
                          DldDataElement& event);

    vocabulary::DldWindow window_;
    Hits hits_;
};

} // namespace dp
