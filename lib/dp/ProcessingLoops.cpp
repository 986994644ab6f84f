/*
 * Turns a choice of loop into an object the thread can run through one interface. Data processing
 * one is set up separately from the older loops, because its failure is caught and logged here and
 * answered with null, which lets the caller fall back. For an older loop the sides offered by the
 * host are checked before any is dereferenced. Loops that do not share the common interface are
 * wrapped in a holder that owns them and forwards the run.
 */
#include "dp/ProcessingLoops.h"

#include <exception>
#include <string>
#include <utility>

#include "dp/InitError.h"
#include "dp/ProcessingOne.h"
#include "dp/hr/Dld2HRLoop.h"
#include "dp/srm/Counter1Loop.h"
#include "dp/srm/SrmLoop.h"
#include "dp/zero/ZeroLoop.h"

namespace dp {

namespace {

// Holds a loop of its own type, made in place, and runs it.
template <class Loop>
class HeldLoop final : public iProcessingLoop {
public:
    // The arguments go straight to the loop's constructor, so the loop need be neither copied nor
    // moved.
    template <class... Args>
    explicit HeldLoop(Args&&... args) : loop_(std::forward<Args>(args)...) {}
    void run() override { loop_.run(); }

private:
    Loop loop_;
};

// The same for a loop that is made behind its own interface.
template <class Loop>
class HeldLoop<std::unique_ptr<Loop>> final : public iProcessingLoop {
public:
    // Takes over ownership and expects a loop: run() dereferences the pointer unchecked, so null
    // must be sorted out before.
    explicit HeldLoop(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}
    void run() override { loop_->run(); }

private:
    std::unique_ptr<Loop> loop_;
};

std::unique_ptr<ProcessingOne> processing_one_or_none(iProcessingHost& host, bool wide_words) {
    try {
        return set_up_processing_one(host, wide_words);
    } catch (const InitError& e) {
        log_processing_one_failure(e.what());
    } catch (const std::exception& e) {
        // The logging function expects a text that ends with a line end, so one is added; the
        // temporary string lives until the call returns.
        log_processing_one_failure((std::string(e.what()) + "\n").c_str());
    } catch (...) {
        log_processing_one_failure("dp::InitError with unknown reason\n");
    }
    return nullptr;
}

} // namespace

std::unique_ptr<iProcessingLoop> try_processing_one(iProcessingHost& host, bool wide_words) {
    std::unique_ptr<ProcessingOne> one = processing_one_or_none(host, wide_words);
    // The failure is already logged at this point, so null is passed on without another line.
    if (!one) return nullptr;
    return std::make_unique<HeldLoop<std::unique_ptr<ProcessingOne>>>(std::move(one));
}

std::unique_ptr<iProcessingLoop> set_up_older_loop(const HostInterfaces& offered, Loop loop) {
    switch (loop) {
    case Loop::Zero:
    case Loop::SecondGeneration:
        if (offered.zero == nullptr) return nullptr;
        // One class serves both loops; only the variant tells them apart.
        return std::make_unique<HeldLoop<ZeroProcessing>>(*offered.zero,
                                                          loop == Loop::Zero ? ZeroVariant::Zero : ZeroVariant::Two);
    case Loop::Srm:
        if (offered.loop == nullptr || offered.camera == nullptr) return nullptr;
        return std::make_unique<SrmLoop>(*offered.loop, *offered.camera);
    case Loop::Counter1:
        if (offered.loop == nullptr) return nullptr;
        return std::make_unique<Counter1Loop>(*offered.loop);
    case Loop::Dld2HR32:
    case Loop::Dld2HR64:
        if (offered.loop == nullptr || offered.delay_line == nullptr) return nullptr;
        return make_2ddldhr_loop(*offered.loop, *offered.delay_line, loop == Loop::Dld2HR64);
    // These two are made by try_processing_one and give null here. The switch has no default
    // label, so a compiler that warns about unhandled enumerators points here when Loop grows.
    case Loop::Unpacker32:
    case Loop::Unpacker64: break;
    }
    return nullptr;
}


} // namespace dp
