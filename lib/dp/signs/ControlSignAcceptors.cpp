/*
 * Turns the name of a control sign into the handler object that acts on it, and defines what each
 * handler does. A name is resolved by double dispatch: it calls the matching visit of
 * AcceptorMaker, which creates the handler. When a sign arrives, the handler's act forwards it to
 * the data chain, to the unpacker, to both or to neither. Where both are told, the chain comes
 * first, so it has handled the sign before the unpacker changes how it reads on.
 */
#include "dp/signs/ControlSignAcceptors.h"

#include <utility>

#include "dp/chain/iDataElementAcceptor.h"
#include "dp/unpack/iUnpacker.h"

namespace dp {

namespace {

// A sign from the stream carries no counts of its own; stages before the
// sink may end a measurement with others.
constexpr EndOfMeasureValues kNoValues{{0, 0, 0, 0}};

namespace names = vocabulary::ControlSignNames;

// Visits return nothing, so the handler is kept in made_ until take() collects it. The overload is
// chosen by the static type with which the name calls visit, so no type codes or casts are needed
// here.
class AcceptorMaker final : public names::iNamesAcceptor {
public:
    void visit(const names::flim::PixelTimerOverflow&) override { make<ControlSignPixelTimerOverflow>(); }
    void visit(const names::flim::LineEndWithMSB&) override { make<ControlSignLineEndWithMSB>(); }
    void visit(const names::flim::LineEndWithLSB&) override { make<ControlSignLineEndWithLSB>(); }
    void visit(const names::flim::PixelBeginWithMSB&) override { make<ControlSignPixelBeginWithMSB>(); }
    void visit(const names::flim::PixelBeginWithLSB&) override { make<ControlSignPixelBeginWithLSB>(); }
    void visit(const names::LineEnd&) override { make<ControlSignAcceptorLineEnd>(); }
    void visit(const names::LineStart&) override { make<ControlSignAcceptorLineStart>(); }
    void visit(const names::FrameEnd&) override { make<ControlSignAcceptorFrameEnd>(); }
    void visit(const names::FrameStart&) override { make<ControlSignAcceptorFrameStart>(); }
    void visit(const names::Nop&) override { make<ControlSignAcceptorNop>(); }
    void visit(const names::RamBegin&) override { make<ControlSignAcceptorRamBegin>(); }
    void visit(const names::StartMeasure&) override { make<ControlSignAcceptorStartMeasure>(); }
    void visit(const names::StatBegin&) override { make<ControlSignAcceptorStatBegin>(); }
    void visit(const names::MillisecondTick&) override { make<ControlSignAcceptorMillisecondTick>(); }
    void visit(const names::NoAction&) override { make<ControlSignAcceptorNoAction>(); }
    void visit(const names::SignCounterFallingEdge&) override { make<ControlSignAcceptorSignCounterFallingEdge>(); }
    void visit(const names::SignCounterRisingEdge&) override { make<ControlSignAcceptorSignCounterRisingEdge>(); }
    void visit(const names::DummyNop&) override { make<ControlSignAcceptorDummyNop>(); }
    void visit(const names::SubDeviceNumberFollow&) override { make<ControlSignAcceptorSubDeviceNumberFollow>(); }
    void visit(const names::MasterRst&) override { make<ControlSignAcceptorMasterRst>(); }
    void visit(const names::EndOfMeasure&) override { make<ControlSignAcceptorEndOfMeasure>(); }
    // Moves the handler out and leaves made_ null, so a maker yields its result once. Without a
    // visit before it, the result is null.
    std::unique_ptr<iControlSignAcceptor> take() { return std::move(made_); }

private:
    template <class Handler>
    void make() {
        // A second visit would replace the handler of the first.
        made_ = std::make_unique<Handler>();
    }

    std::unique_ptr<iControlSignAcceptor> made_;
};

} // namespace

void end_measurement(iDataElementAcceptor& chain, iUnpackerControl& control) {
    chain.end_of_measure(kNoValues);
    control.end_of_measure();
}

void ControlSignAcceptorEndOfMeasure::act(iDataElementAcceptor& chain, iUnpackerControl& control) const {
    end_measurement(chain, control);
}

// Only the chain is told; this handler leaves the unpacker's way of reading as it was.
void ControlSignAcceptorMasterRst::act(iDataElementAcceptor& chain, iUnpackerControl&) const { chain.master_reset(); }

void ControlSignAcceptorSubDeviceNumberFollow::act(iDataElementAcceptor& chain, iUnpackerControl& control) const {
    chain.subdevice_number_follows();
    control.subdevice_number_follows();
}

void ControlSignAcceptorDummyNop::act(iDataElementAcceptor& chain, iUnpackerControl&) const { chain.dummy_nop(); }

void ControlSignAcceptorSignCounterRisingEdge::act(iDataElementAcceptor& chain, iUnpackerControl&) const {
    chain.sign_counter_rising_edge();
}

void ControlSignAcceptorSignCounterFallingEdge::act(iDataElementAcceptor& chain, iUnpackerControl&) const {
    chain.sign_counter_falling_edge();
}

// Doing nothing still takes an object: it fills the slot of an unused code, such as 6 to 9 in the
// default column, so the table has a handler there too.
void ControlSignAcceptorNoAction::act(iDataElementAcceptor&, iUnpackerControl&) const {}

void ControlSignAcceptorMillisecondTick::act(iDataElementAcceptor& chain, iUnpackerControl&) const {
    chain.millisecond_tick();
}

void ControlSignAcceptorStatBegin::act(iDataElementAcceptor& chain, iUnpackerControl& control) const {
    chain.stat_begin();
    control.stat_begin();
}

void ControlSignAcceptorStartMeasure::act(iDataElementAcceptor& chain, iUnpackerControl& control) const {
    chain.start_measure();
    control.start_measure();
}

void ControlSignAcceptorRamBegin::act(iDataElementAcceptor& chain, iUnpackerControl& control) const {
    chain.ram_begin();
    control.ram_begin();
}

void ControlSignAcceptorNop::act(iDataElementAcceptor& chain, iUnpackerControl&) const { chain.nop(); }

// The chain gets frame_start alone, with no line_start after it, so a stage that counts lines has
// to take the frame's first line from this call. The unpacker gets the same call as for LineStart.
void ControlSignAcceptorFrameStart::act(iDataElementAcceptor& chain, iUnpackerControl& control) const {
    chain.frame_start();
    control.line_start();
}

// Unlike LineEnd, this does not reach the unpacker: of the two signs, only LineEnd changes how the
// following words are read.
void ControlSignAcceptorFrameEnd::act(iDataElementAcceptor& chain, iUnpackerControl&) const { chain.frame_end(); }

void ControlSignAcceptorLineStart::act(iDataElementAcceptor& chain, iUnpackerControl& control) const {
    chain.line_start();
    control.line_start();
}

void ControlSignAcceptorLineEnd::act(iDataElementAcceptor& chain, iUnpackerControl& control) const {
    chain.line_end();
    control.line_end();
}

// Each of the four pixel and line marks has its own unpacker call, so the unpacker can tell which
// one came before the timing word.
void ControlSignPixelBeginWithLSB::act(iDataElementAcceptor&, iUnpackerControl& control) const {
    control.pixel_begin_with_lsb();
}

void ControlSignPixelBeginWithMSB::act(iDataElementAcceptor&, iUnpackerControl& control) const {
    control.pixel_begin_with_msb();
}

void ControlSignLineEndWithLSB::act(iDataElementAcceptor&, iUnpackerControl& control) const {
    control.line_end_with_lsb();
}

void ControlSignLineEndWithMSB::act(iDataElementAcceptor&, iUnpackerControl& control) const {
    control.line_end_with_msb();
}

// Unlike the four marks above, this one does not call the unpacker either, so it announces no
// timing word.
void ControlSignPixelTimerOverflow::act(iDataElementAcceptor&, iUnpackerControl&) const {}

// Handlers are default-constructed and keep nothing of the name, so `name` need only live for the
// duration of this call.
std::unique_ptr<iControlSignAcceptor> make_control_sign_acceptor(const vocabulary::ControlSignNames::iName& name) {
    AcceptorMaker maker;
    name.accept(maker);
    return maker.take();
}

} // namespace dp
