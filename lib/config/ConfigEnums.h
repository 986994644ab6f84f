/*
 * Lets code act on a configuration value by double dispatch. Calling accept on a value through its
 * interface reaches the concrete class, which calls the visit overload for its own type on the
 * acceptor it was given. Visit returns nothing and the value is const, so an acceptor keeps its
 * outcome in its own members and the caller reads it there afterwards. Within each enumeration the
 * value classes are declared first, then the acceptor, the value interface and the value classes
 * themselves, because each step needs the one before.
 */
#pragma once

// Enumerations of the typed configuration. Each value is a class of its own;
// code that needs to act on a value visits it with an acceptor instead of
// comparing numbers. The values carry no number: the numbers the rest of the
// system uses are given by the acceptors that need them.
//
// The acceptors list their visit operations in the reverse order of the
// value classes; that order is part of the interface.
namespace config {

// Declares one value class of an enumeration: it only answers `accept` with
// the acceptor operation of its own class.
#define ZK_CONFIG_ENUM_VALUE(Class, Iface, Acceptor)                              \
    class Class final : public Iface {                                            \
    public:                                                                       \
        constexpr Class() = default;                                              \
        void accept(Acceptor& acceptor) const override { acceptor.visit(*this); } \
    }

// ---------------------------------------------------------------- device type

class DeviceType_TDC;
class DeviceType_SRM;
class DeviceType_1DDLD;
class DeviceType_2DDLD;
class DeviceType_3DDLD;
class DeviceType_8SDLD;
class DeviceType_4QDLD;
class DeviceType_FLIM;
class DeviceType_DCA;
class DeviceType_Counter1;
class DeviceType_2DDLDHR;
class DeviceType_Undefined;

// Names each class by reference only, so the forward declarations above are enough here. All
// visits are pure, so a new device type needs an operation here, after which an acceptor that
// lacks it can no longer be instantiated; the compiler thus shows where the new case must be
// handled.
class iDeviceTypeAcceptor {
public:
    virtual ~iDeviceTypeAcceptor() = default;
    virtual void visit(const DeviceType_Undefined&) = 0;
    virtual void visit(const DeviceType_2DDLDHR&) = 0;
    virtual void visit(const DeviceType_Counter1&) = 0;
    virtual void visit(const DeviceType_DCA&) = 0;
    virtual void visit(const DeviceType_FLIM&) = 0;
    virtual void visit(const DeviceType_4QDLD&) = 0;
    virtual void visit(const DeviceType_8SDLD&) = 0;
    virtual void visit(const DeviceType_3DDLD&) = 0;
    virtual void visit(const DeviceType_2DDLD&) = 0;
    virtual void visit(const DeviceType_1DDLD&) = 0;
    virtual void visit(const DeviceType_SRM&) = 0;
    virtual void visit(const DeviceType_TDC&) = 0;
};

// The class is picked at run time, and the acceptor is taken non-const so that it may store what
// it found. A DeviceType_DCA seen as iDeviceType ends in visit(const DeviceType_DCA&) and in no
// other overload.
class iDeviceType {
public:
    virtual ~iDeviceType() = default;
    virtual void accept(iDeviceTypeAcceptor& acceptor) const = 0;
};

// These lines must follow both interfaces: the class derives from iDeviceType, and its inline
// accept calls a visit that has to be declared. Inside accept, *this has the exact class as its
// static type, which selects the overload; moved up into iDeviceType, the same call would match
// none of them.
ZK_CONFIG_ENUM_VALUE(DeviceType_TDC, iDeviceType, iDeviceTypeAcceptor);
ZK_CONFIG_ENUM_VALUE(DeviceType_SRM, iDeviceType, iDeviceTypeAcceptor);
ZK_CONFIG_ENUM_VALUE(DeviceType_1DDLD, iDeviceType, iDeviceTypeAcceptor);
ZK_CONFIG_ENUM_VALUE(DeviceType_2DDLD, iDeviceType, iDeviceTypeAcceptor);
ZK_CONFIG_ENUM_VALUE(DeviceType_3DDLD, iDeviceType, iDeviceTypeAcceptor);
ZK_CONFIG_ENUM_VALUE(DeviceType_8SDLD, iDeviceType, iDeviceTypeAcceptor);
ZK_CONFIG_ENUM_VALUE(DeviceType_4QDLD, iDeviceType, iDeviceTypeAcceptor);
ZK_CONFIG_ENUM_VALUE(DeviceType_FLIM, iDeviceType, iDeviceTypeAcceptor);
ZK_CONFIG_ENUM_VALUE(DeviceType_DCA, iDeviceType, iDeviceTypeAcceptor);
ZK_CONFIG_ENUM_VALUE(DeviceType_Counter1, iDeviceType, iDeviceTypeAcceptor);
ZK_CONFIG_ENUM_VALUE(DeviceType_2DDLDHR, iDeviceType, iDeviceTypeAcceptor);
// Undefined is an ordinary value with its own visit, so an acceptor has to answer for it
// explicitly and cannot fall through to a default.
ZK_CONFIG_ENUM_VALUE(DeviceType_Undefined, iDeviceType, iDeviceTypeAcceptor);

// ------------------------------------------------------------------ GPX mode

class GpxModeR;
class GpxModeI;
class GpxModeM;
class GpxModeG;

// Adding a mode takes four edits: the forward declaration, the visit here, the macro line below
// and an entry in ZK_CONFIG_SHARED_VALUES. Without the last one the class still works with accept,
// but shared_value has no definition for it to link to.
class iGpxModeAcceptor {
public:
    virtual ~iGpxModeAcceptor() = default;
    virtual void visit(const GpxModeG&) = 0;
    virtual void visit(const GpxModeM&) = 0;
    virtual void visit(const GpxModeI&) = 0;
    virtual void visit(const GpxModeR&) = 0;
};

class iGpxMode {
public:
    virtual ~iGpxMode() = default;
    virtual void accept(iGpxModeAcceptor& acceptor) const = 0;
};

ZK_CONFIG_ENUM_VALUE(GpxModeR, iGpxMode, iGpxModeAcceptor);
ZK_CONFIG_ENUM_VALUE(GpxModeI, iGpxMode, iGpxModeAcceptor);
ZK_CONFIG_ENUM_VALUE(GpxModeM, iGpxMode, iGpxModeAcceptor);
ZK_CONFIG_ENUM_VALUE(GpxModeG, iGpxMode, iGpxModeAcceptor);

// ----------------------------------------------------------------- log level

class Log1LevelSilent;
class Log1LevelError;
class Log1LevelInfo;
class Log1LevelDebug1;
class Log1LevelDebug2;
class Log1LevelDebug3;
class Log1LevelDebug;

// The levels have no built-in order, so an acceptor that filters by severity must give each class
// its own rank. Log1LevelDebug is a separate class beside Debug1 to Debug3, and visiting it
// reaches none of the numbered overloads.
class iLog1LevelAcceptor {
public:
    virtual ~iLog1LevelAcceptor() = default;
    virtual void visit(const Log1LevelDebug&) = 0;
    virtual void visit(const Log1LevelDebug3&) = 0;
    virtual void visit(const Log1LevelDebug2&) = 0;
    virtual void visit(const Log1LevelDebug1&) = 0;
    virtual void visit(const Log1LevelInfo&) = 0;
    virtual void visit(const Log1LevelError&) = 0;
    virtual void visit(const Log1LevelSilent&) = 0;
};

class iLog1Level {
public:
    virtual ~iLog1Level() = default;
    virtual void accept(iLog1LevelAcceptor& acceptor) const = 0;
};

ZK_CONFIG_ENUM_VALUE(Log1LevelSilent, iLog1Level, iLog1LevelAcceptor);
ZK_CONFIG_ENUM_VALUE(Log1LevelError, iLog1Level, iLog1LevelAcceptor);
ZK_CONFIG_ENUM_VALUE(Log1LevelInfo, iLog1Level, iLog1LevelAcceptor);
ZK_CONFIG_ENUM_VALUE(Log1LevelDebug1, iLog1Level, iLog1LevelAcceptor);
ZK_CONFIG_ENUM_VALUE(Log1LevelDebug2, iLog1Level, iLog1LevelAcceptor);
ZK_CONFIG_ENUM_VALUE(Log1LevelDebug3, iLog1Level, iLog1LevelAcceptor);
ZK_CONFIG_ENUM_VALUE(Log1LevelDebug, iLog1Level, iLog1LevelAcceptor);

// -------------------------------------------------------------- trigger edge

class EdgeRising;
class EdgeFalling;

// Two values could pass for a flag, but there is no conversion to bool; the acceptor decides which
// bit or number an edge becomes.
class iEdgeAcceptor {
public:
    virtual ~iEdgeAcceptor() = default;
    virtual void visit(const EdgeFalling&) = 0;
    virtual void visit(const EdgeRising&) = 0;
};

class iEdge {
public:
    virtual ~iEdge() = default;
    virtual void accept(iEdgeAcceptor& acceptor) const = 0;
};

ZK_CONFIG_ENUM_VALUE(EdgeRising, iEdge, iEdgeAcceptor);
ZK_CONFIG_ENUM_VALUE(EdgeFalling, iEdge, iEdgeAcceptor);

// -------------------------------------------------------- pixel trigger mode

class PixelTriggerMode_OldStyleInternal;
class PixelTriggerMode_NoDataCorrection;
class PixelTriggerMode_TableFromDataFlow;
class PixelTriggerMode_TableFromDataFlowToUser;
class PixelTriggerMode_TableFromDataFlowToFile;
class PixelTriggerMode_TableFromFile;
class PixelTriggerMode_TableFromUser;

// The TableFromDataFlow modes are siblings, not a base with variants: TableFromDataFlowToFile goes
// to its own visit and does not also trigger the one for TableFromDataFlow. An acceptor that
// treats them alike has to call a common helper from each.
class iPixelTriggerModeAcceptor {
public:
    virtual ~iPixelTriggerModeAcceptor() = default;
    virtual void visit(const PixelTriggerMode_TableFromUser&) = 0;
    virtual void visit(const PixelTriggerMode_TableFromFile&) = 0;
    virtual void visit(const PixelTriggerMode_TableFromDataFlowToFile&) = 0;
    virtual void visit(const PixelTriggerMode_TableFromDataFlowToUser&) = 0;
    virtual void visit(const PixelTriggerMode_TableFromDataFlow&) = 0;
    virtual void visit(const PixelTriggerMode_NoDataCorrection&) = 0;
    virtual void visit(const PixelTriggerMode_OldStyleInternal&) = 0;
};

class iPixelTriggerMode {
public:
    virtual ~iPixelTriggerMode() = default;
    virtual void accept(iPixelTriggerModeAcceptor& acceptor) const = 0;
};

ZK_CONFIG_ENUM_VALUE(PixelTriggerMode_OldStyleInternal, iPixelTriggerMode, iPixelTriggerModeAcceptor);
ZK_CONFIG_ENUM_VALUE(PixelTriggerMode_NoDataCorrection, iPixelTriggerMode, iPixelTriggerModeAcceptor);
ZK_CONFIG_ENUM_VALUE(PixelTriggerMode_TableFromDataFlow, iPixelTriggerMode, iPixelTriggerModeAcceptor);
ZK_CONFIG_ENUM_VALUE(PixelTriggerMode_TableFromDataFlowToUser, iPixelTriggerMode, iPixelTriggerModeAcceptor);
ZK_CONFIG_ENUM_VALUE(PixelTriggerMode_TableFromDataFlowToFile, iPixelTriggerMode, iPixelTriggerModeAcceptor);
ZK_CONFIG_ENUM_VALUE(PixelTriggerMode_TableFromFile, iPixelTriggerMode, iPixelTriggerModeAcceptor);
ZK_CONFIG_ENUM_VALUE(PixelTriggerMode_TableFromUser, iPixelTriggerMode, iPixelTriggerModeAcceptor);

// ----------------------------------------------------------------- CMOS type

class CMOS_VITA1300;
class CMOS_IMX174;
class CMOS_IMX426;
class CMOS_IMX421;
class CMOS_NONE;

// Plays the acceptor's part under another name; the macro takes that name as its third argument,
// so the dispatch is the same as for the other enumerations.
class iCMOSVisitor {
public:
    virtual ~iCMOSVisitor() = default;
    virtual void visit(const CMOS_NONE&) = 0;
    virtual void visit(const CMOS_IMX421&) = 0;
    virtual void visit(const CMOS_IMX426&) = 0;
    virtual void visit(const CMOS_IMX174&) = 0;
    virtual void visit(const CMOS_VITA1300&) = 0;
};

class iCMOSType {
public:
    virtual ~iCMOSType() = default;
    virtual void accept(iCMOSVisitor& visitor) const = 0;
};

ZK_CONFIG_ENUM_VALUE(CMOS_VITA1300, iCMOSType, iCMOSVisitor);
ZK_CONFIG_ENUM_VALUE(CMOS_IMX174, iCMOSType, iCMOSVisitor);
ZK_CONFIG_ENUM_VALUE(CMOS_IMX426, iCMOSType, iCMOSVisitor);
ZK_CONFIG_ENUM_VALUE(CMOS_IMX421, iCMOSType, iCMOSVisitor);
// CMOS_NONE is a real object with its own visit, so this case is dispatched like the others and
// needs no null pointer.
ZK_CONFIG_ENUM_VALUE(CMOS_NONE, iCMOSType, iCMOSVisitor);

#undef ZK_CONFIG_ENUM_VALUE

// The one shared object of every value of the first five enumerations. They
// live as long as the library and are immutable, so a reading of the same
// value always yields the same object. CMOS types are not shared: each typed
// view holds its own.
template <class Value>
const Value& shared_value();

// clang-format off
#define ZK_CONFIG_SHARED_VALUES(X)                                                              \
    X(DeviceType_TDC) X(DeviceType_SRM) X(DeviceType_1DDLD) X(DeviceType_2DDLD)                 \
    X(DeviceType_3DDLD) X(DeviceType_8SDLD) X(DeviceType_4QDLD) X(DeviceType_FLIM)              \
    X(DeviceType_DCA) X(DeviceType_Counter1) X(DeviceType_2DDLDHR) X(DeviceType_Undefined)      \
    X(GpxModeR) X(GpxModeI) X(GpxModeM) X(GpxModeG)                                             \
    X(Log1LevelSilent) X(Log1LevelError) X(Log1LevelInfo) X(Log1LevelDebug1)                    \
    X(Log1LevelDebug2) X(Log1LevelDebug3) X(Log1LevelDebug)                                     \
    X(EdgeRising) X(EdgeFalling)                                                                \
    X(PixelTriggerMode_OldStyleInternal) X(PixelTriggerMode_NoDataCorrection)                   \
    X(PixelTriggerMode_TableFromDataFlow) X(PixelTriggerMode_TableFromDataFlowToUser)           \
    X(PixelTriggerMode_TableFromDataFlowToFile) X(PixelTriggerMode_TableFromFile)               \
    X(PixelTriggerMode_TableFromUser)
// clang-format on

#define ZK_DECLARE_SHARED_VALUE(Class) \
    template <>                        \
    const Class& shared_value<Class>();
// Expands to one declaration per listed class, for GpxModeR a shared_value specialisation
// returning const GpxModeR&, while ConfigEnums.cpp expands the same list into the definitions. A
// specialisation has to be declared before its first use, so this belongs in the header. The CMOS
// classes are not in the list: asking shared_value for CMOS_IMX174 matches only the undefined
// general template and fails to link.
ZK_CONFIG_SHARED_VALUES(ZK_DECLARE_SHARED_VALUE)
#undef ZK_DECLARE_SHARED_VALUE

} // namespace config
