#pragma once

#include <memory>

#include "dp/signs/iControlSignAcceptor.h"
#include "vocabulary/words/ControlSignNames.h"

// The handlers of the control signs, one class per kind of sign. Each tells
// the chain what the sign means and the unpacker how to read the words that
// follow it; none holds any data.
namespace dp {

// The end of a measurement: the chain's end, with no counts of its own, then
// the unpacker back to reading between measurements. An EndOfMeasure sign
// does it, and so does a start ended where the processing stands.
void end_measurement(iDataElementAcceptor& chain, iUnpackerControl& control);

class ControlSignAcceptorEndOfMeasure final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorMasterRst final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorSubDeviceNumberFollow final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorDummyNop final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorSignCounterRisingEdge final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorSignCounterFallingEdge final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

// Codes the device mode leaves unused: neither the chain nor the unpacker
// hears of them (unlike Nop, which reaches the chain).
class ControlSignAcceptorNoAction final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorMillisecondTick final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorStatBegin final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorStartMeasure final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorRamBegin final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorNop final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

// A frame begins with its first line: the words that follow are line data.
class ControlSignAcceptorFrameStart final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorFrameEnd final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorLineStart final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignAcceptorLineEnd final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

// The FLIM scan marks: the word after each is its timing word, which the
// unpacker drops; the chain hears nothing of them.
class ControlSignPixelBeginWithLSB final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignPixelBeginWithMSB final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignLineEndWithLSB final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignLineEndWithMSB final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

class ControlSignPixelTimerOverflow final : public iControlSignAcceptor {
public:
    void act(iDataElementAcceptor& chain, iUnpackerControl& control) const override;
};

// The handler of the kind `name` stands for.
std::unique_ptr<iControlSignAcceptor> make_control_sign_acceptor(const vocabulary::ControlSignNames::iName& name);

} // namespace dp
