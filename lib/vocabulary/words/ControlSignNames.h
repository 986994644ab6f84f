#pragma once

// The kinds of control sign, as names that a table is written in before it
// is turned into handlers. A capability set can fill a table of its own in
// these names without knowing the handler classes.
namespace vocabulary {
namespace ControlSignNames {

namespace flim {
class PixelTimerOverflow;
class LineEndWithMSB;
class LineEndWithLSB;
class PixelBeginWithMSB;
class PixelBeginWithLSB;
} // namespace flim
class LineEnd;
class LineStart;
class FrameEnd;
class FrameStart;
class Nop;
class RamBegin;
class StartMeasure;
class StatBegin;
class MillisecondTick;
class NoAction;
class SignCounterFallingEdge;
class SignCounterRisingEdge;
class DummyNop;
class SubDeviceNumberFollow;
class MasterRst;
class EndOfMeasure;

// One operation per kind of name.
class iNamesAcceptor {
public:
    virtual ~iNamesAcceptor() = default;
    virtual void visit(const flim::PixelTimerOverflow& name) = 0;
    virtual void visit(const flim::LineEndWithMSB& name) = 0;
    virtual void visit(const flim::LineEndWithLSB& name) = 0;
    virtual void visit(const flim::PixelBeginWithMSB& name) = 0;
    virtual void visit(const flim::PixelBeginWithLSB& name) = 0;
    virtual void visit(const LineEnd& name) = 0;
    virtual void visit(const LineStart& name) = 0;
    virtual void visit(const FrameEnd& name) = 0;
    virtual void visit(const FrameStart& name) = 0;
    virtual void visit(const Nop& name) = 0;
    virtual void visit(const RamBegin& name) = 0;
    virtual void visit(const StartMeasure& name) = 0;
    virtual void visit(const StatBegin& name) = 0;
    virtual void visit(const MillisecondTick& name) = 0;
    virtual void visit(const NoAction& name) = 0;
    virtual void visit(const SignCounterFallingEdge& name) = 0;
    virtual void visit(const SignCounterRisingEdge& name) = 0;
    virtual void visit(const DummyNop& name) = 0;
    virtual void visit(const SubDeviceNumberFollow& name) = 0;
    virtual void visit(const MasterRst& name) = 0;
    virtual void visit(const EndOfMeasure& name) = 0;
};

class iName {
public:
    virtual ~iName() = default;
    // Calls the visitor's operation for this kind.
    virtual void accept(iNamesAcceptor& visitor) const = 0;
};

// Every name answers a visitor the same way; only its type differs.
template <class Self>
class NameOf : public iName {
public:
    void accept(iNamesAcceptor& visitor) const override { visitor.visit(static_cast<const Self&>(*this)); }
};

namespace flim {
class PixelTimerOverflow final : public NameOf<PixelTimerOverflow> {};
class LineEndWithMSB final : public NameOf<LineEndWithMSB> {};
class LineEndWithLSB final : public NameOf<LineEndWithLSB> {};
class PixelBeginWithMSB final : public NameOf<PixelBeginWithMSB> {};
class PixelBeginWithLSB final : public NameOf<PixelBeginWithLSB> {};
} // namespace flim
class LineEnd final : public NameOf<LineEnd> {};
class LineStart final : public NameOf<LineStart> {};
class FrameEnd final : public NameOf<FrameEnd> {};
class FrameStart final : public NameOf<FrameStart> {};
class Nop final : public NameOf<Nop> {};
class RamBegin final : public NameOf<RamBegin> {};
class StartMeasure final : public NameOf<StartMeasure> {};
class StatBegin final : public NameOf<StatBegin> {};
class MillisecondTick final : public NameOf<MillisecondTick> {};
class NoAction final : public NameOf<NoAction> {};
class SignCounterFallingEdge final : public NameOf<SignCounterFallingEdge> {};
class SignCounterRisingEdge final : public NameOf<SignCounterRisingEdge> {};
class DummyNop final : public NameOf<DummyNop> {};
class SubDeviceNumberFollow final : public NameOf<SubDeviceNumberFollow> {};
class MasterRst final : public NameOf<MasterRst> {};
class EndOfMeasure final : public NameOf<EndOfMeasure> {};

} // namespace ControlSignNames
} // namespace vocabulary
