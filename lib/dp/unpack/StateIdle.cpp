/*
 * Gives every slot of the idle-state table a handler of its own, so that act can call through the
 * entry without a null test.
 */
#include "dp/unpack/StateIdle.h"

#include <memory>

#include "dp/signs/ControlSignAcceptors.h"

namespace dp {

namespace {

constexpr unsigned kStartMeasureCode = 12;

} // namespace

StateIdle::StateIdle() {
    for (unsigned code = 0; code < table_.size(); ++code) {
        if (code == kStartMeasureCode) {
            table_[code] = std::make_unique<ControlSignAcceptorStartMeasure>();
        } else {
            table_[code] = std::make_unique<ControlSignAcceptorNop>();
        }
    }
}

} // namespace dp
