/*
 * Offers one table of decorator stages, so that the same check can run over each of them. A row
 * holds a name, a label text and a function that builds the stage around the next stage it is
 * handed. Ownership of that next stage moves into the new one, so factories can be nested,
 * building a chain from its far end towards its front. Most rows fill the stage's parameter struct
 * through a shared helper; the quad finder takes its limits as constructor arguments.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "dp/chain/iDataElementAcceptor.h"
#include "dp/stages/DataElementAcceptorDecoBurstMode.h"
#include "dp/stages/DataElementAcceptorDecoChronoStack.h"
#include "dp/stages/DataElementAcceptorDecoPairFinder.h"
#include "dp/stages/DataElementAcceptorDecoQuadFinder.h"
#include "dp/stages/DataElementAcceptorDecoRefMeasurement.h"
#include "dp/stages/DataElementAcceptorDecoStartCounterSCL0.h"
#include "dp/stages/DataElementAcceptorDecoStartCounterSCL1.h"
#include "dp/stages/DataElementAcceptorDecoStartCounterSCL2.h"

// Each stage of this folder with settings as the chain builder would give
// them, in front of a given next stage.
namespace finders {

using Next = std::unique_ptr<dp::iDataElementAcceptor>;
using StageFactory = std::function<Next(Next)>;

struct NamedStage {
    const char* name;
    const char* label;
    StageFactory make;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// NamedStage. A parameterised test then prints "PairFinder" instead of the bytes of the struct.
inline void PrintTo(const NamedStage& stage, std::ostream* out) { *out << stage.name; }

template <class Stage, class Fill>
Next decorate(Next next, Fill fill) {
    typename Stage::InitParam param{};
    param.next = std::move(next);
    fill(param);
    // Moved, since the parameters hold the unique_ptr to the next stage and cannot be copied. The
    // pointer to the concrete stage converts to Next on return.
    return std::make_unique<Stage>(std::move(param));
}

// Being inline, this is one table shared by the test files that include it, not a copy in each.
inline const NamedStage kStages[] = {
    {"PairFinder", "[pair finder] -> ",
     [](Next n) {
         // The generic lambda takes whatever InitParam type the stage declares, so a misspelt or
         // removed setting fails to compile.
         return decorate<dp::one::PairFinderStage>(std::move(n), [](auto& p) {
             p.channel_table = {0, 1};
             p.window_min = -4096;
             p.window_max = 4096;
         });
     }},
    {"QuadFinder", "[quad finder] -> ",
     [](Next n) -> Next {
         return std::make_unique<dp::DataElementAcceptorDecoQuadFinder>(std::move(n), -4096, 4096, -4096, 4096, -4096,
                                                                        4096);
     }},
    {"RefMeasurement", "[ref measurement] -> ",
     [](Next n) {
         return decorate<dp::one::RefMeasurementStage>(std::move(n), [](auto& p) {
             p.channel_count = 16;
             p.references = {{0, 0}, {1, 0}, {2, 3}};
         });
     }},
    {"BurstMode", "[burst] -> ",
     [](Next n) {
         return decorate<dp::one::BurstModeStage>(std::move(n), [](auto& p) {
             p.burst_max_period = 50;
             p.burst_value = 2;
             p.burst_shift = 1;
         });
     }},
    {"StartCounterSCL0", "[start counter 0] -> ",
     [](Next n) { return decorate<dp::one::StartCounterSCL0Stage>(std::move(n), [](auto& p) { p.width = 24; }); }},
    {"StartCounterSCL1", "[start counter 1] -> ",
     [](Next n) { return decorate<dp::one::StartCounterSCL1Stage>(std::move(n), [](auto& p) { p.width = 8; }); }},
    {"StartCounterSCL2", "[start counter 2] -> ",
     [](Next n) {
         return decorate<dp::one::StartCounterSCL2Stage>(std::move(n), [](auto& p) { p.start_period = 77760; });
     }},
    {"ChronoStack", "[chrono stack] -> ",
     [](Next n) { return decorate<dp::one::ChronoStackStage>(std::move(n), [](auto& p) { p.depth = 16; }); }},
};

} // namespace finders
