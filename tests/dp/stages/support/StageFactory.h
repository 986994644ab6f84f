/*
 * Builds a single stage with a recorder behind it, and the elements to feed it, so that a test
 * states only the parameters it cares about. The stage owns the recorder, and the recorder writes
 * into the record supplied by the test.
 */
#pragma once

#include <memory>
#include <utility>

#include "dp/chain/DataElementAcceptorUniversal.h"
#include "dp/stages/DataElementAcceptorDecoCameraPixels.h"
#include "dp/stages/DataElementAcceptorDecoDldPixelFromRamData.h"
#include "dp/stages/DataElementAcceptorDecoFlim.h"
#include "dp/stages/DataElementAcceptorDecoFormatSplitter.h"
#include "dp/stages/DataElementAcceptorDecoModuloApplier.h"
#include "dp/stages/DataElementAcceptorDecoShift.h"
#include "dp/stages/DataElementAcceptorDecoSoftTimeBinningApplier.h"
#include "dp/stages/DataElementAcceptorDecoTimeCalibration.h"
#include "dp/stages/DataElementAcceptorDecoTransformation.h"
#include "dp/stages/DataElementAcceptorDecoXYCalibration.h"
#include "dp/stages/support/RecordingAcceptor.h"

namespace stage_tests {

template <template <class> class D>
using Stage = dp::DataElementAcceptorUniversal<D>;

template <template <class> class D>
using Param = typename Stage<D>::InitParam;

// A stage of decorator D in front of a recorder of `record`; `fill` sets the
// stage's parameters.
template <template <class> class D, class Fill>
std::unique_ptr<Stage<D>> make_stage(RecordingAcceptor::Record& record, Fill fill) {
    Param<D> p{};
    // Set before fill runs, so fill works on a connected Param and could still replace the next
    // stage.
    p.next = std::make_unique<RecordingAcceptor>(record);
    fill(p);
    return std::make_unique<Stage<D>>(std::move(p));
}

template <template <class> class D>
std::unique_ptr<Stage<D>> make_stage(RecordingAcceptor::Record& record) {
    return make_stage<D>(record, [](Param<D>&) {});
}

inline dp::DldDataElement dld(uint64_t sum, uint32_t dif1, uint32_t dif2) {
    // The members a test does not choose get fixed nonzero values, so a stage that cleared one of
    // them would show up in a comparison.
    return dp::DldDataElement{11, 2, sum, dif1, dif2, 7};
}

inline dp::TdcDataElement tdc(uint64_t time) { return dp::TdcDataElement{11, 3, time, 7}; }

} // namespace stage_tests
