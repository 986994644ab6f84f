/*
 * Defines the library's exception classes from one list and lets a visitor tell them apart by
 * type. The list is expanded twice: first into forward declarations, which the visitor needs for
 * its parameters, then into full classes, whose accept needs the finished visitor. This order of
 * the sections must therefore stay. Each class has two bases: Exception carries the message and
 * code, and iException offers accept, which calls the visit overload for the exact class.
 */
#pragma once

#include "core/Exception.h"

// One class per failure kind, each with a fixed code. The visitor keeps one
// slot per kind in a fixed order; slots no kind uses are kept as placeholders
// so that the numbering of the others stays stable.
namespace error {

// X(class, code, visit slot)
#define ZK_ERROR_CLASSES(X)            \
    X(Default, -1, 50)                 \
    X(Parameter, -7, 48)               \
    X(SmallBuffer, -8, 47)             \
    X(BadConfigurationFile, -9, 46)    \
    X(NotInitialized, -10, 45)         \
    X(NotReady, -11, 44)               \
    X(DeviceClassLoad, -12, 43)        \
    X(DeviceClassVersion, -13, 42)     \
    X(DeviceClassInit, -14, 41)        \
    X(FpgaInit, -15, 40)               \
    X(NoSimFile, -18, 37)              \
    X(GpxReset, -21, 34)               \
    X(GpxPLLNotLocked, -22, 33)        \
    X(BinningSet, -41, 32)             \
    X(RoiSet, -42, 31)                 \
    X(RoiBad, -45, 30)                 \
    X(TwiNoModule, -70, 17)            \
    X(TwiFailure, -71, 16)             \
    X(TwiNak, -72, 15)                 \
    X(PotNo, -73, 14)                  \
    X(PotSet, -74, 13)                 \
    X(FlimParamSet, -80, 12)           \
    X(OpenLineCorrectionFile, -81, 11) \
    X(ConnectionLost, -90, 9)          \
    X(CmosReg, -95, 5)                 \
    X(NoLibrary, -96, 4)               \
    X(NoLibrarySym, -97, 3)            \
    X(NoDeviceFound, -98, 2)           \
    X(NoResourceFound, -99, 1)         \
    X(System, -1000, 8)                \
    X(NotImplemented, -9000, 7)        \
    X(NotSupported, -9001, 6)

// Neither expansion uses the slot number. It only documents the position in the visitor, so the
// compiler does not notice when the two disagree.
#define ZK_DECLARE_ERROR_CLASS(name, code, slot) class name;
ZK_ERROR_CLASSES(ZK_DECLARE_ERROR_CLASS)
#undef ZK_DECLARE_ERROR_CLASS

// Stand-in parameter type of a visitor slot that no error kind uses.
template <int Slot>
struct UnusedSlot {};

// The overloads of kinds in use are pure, so a concrete visitor has to handle each of them, and a
// new kind stops existing visitors from compiling until they do. On the platform's C++ ABI the
// place in the virtual table follows the declaration order, so inserting or moving a line shifts
// the slots after it.
class iExceptionVisitor {
public:
    virtual ~iExceptionVisitor() = default;
    virtual int visit(NoResourceFound&) = 0;         // 1
    virtual int visit(NoDeviceFound&) = 0;           // 2
    virtual int visit(NoLibrarySym&) = 0;            // 3
    virtual int visit(NoLibrary&) = 0;               // 4
    virtual int visit(CmosReg&) = 0;                 // 5
    virtual int visit(NotSupported&) = 0;            // 6
    virtual int visit(NotImplemented&) = 0;          // 7
    virtual int visit(System&) = 0;                  // 8
    virtual int visit(ConnectionLost&) = 0;          // 9
    // The slot number is part of the parameter type because overloads with the same parameter
    // could not be declared together. The body returns 0, so visitors need not override it. A new
    // kind takes over such a line in place, which leaves the other slots where they are.
    virtual int visit(UnusedSlot<10>&) { return 0; } // 10
    virtual int visit(OpenLineCorrectionFile&) = 0;  // 11
    virtual int visit(FlimParamSet&) = 0;            // 12
    virtual int visit(PotSet&) = 0;                  // 13
    virtual int visit(PotNo&) = 0;                   // 14
    virtual int visit(TwiNak&) = 0;                  // 15
    virtual int visit(TwiFailure&) = 0;              // 16
    virtual int visit(TwiNoModule&) = 0;             // 17
    virtual int visit(UnusedSlot<18>&) { return 0; }
    virtual int visit(UnusedSlot<19>&) { return 0; }
    virtual int visit(UnusedSlot<20>&) { return 0; }
    virtual int visit(UnusedSlot<21>&) { return 0; }
    virtual int visit(UnusedSlot<22>&) { return 0; }
    virtual int visit(UnusedSlot<23>&) { return 0; }
    virtual int visit(UnusedSlot<24>&) { return 0; }
    virtual int visit(UnusedSlot<25>&) { return 0; }
    virtual int visit(UnusedSlot<26>&) { return 0; }
    virtual int visit(UnusedSlot<27>&) { return 0; }
    virtual int visit(UnusedSlot<28>&) { return 0; }
    virtual int visit(UnusedSlot<29>&) { return 0; }
    virtual int visit(RoiBad&) = 0;          // 30
    virtual int visit(RoiSet&) = 0;          // 31
    virtual int visit(BinningSet&) = 0;      // 32
    virtual int visit(GpxPLLNotLocked&) = 0; // 33
    virtual int visit(GpxReset&) = 0;        // 34
    virtual int visit(UnusedSlot<35>&) { return 0; }
    virtual int visit(UnusedSlot<36>&) { return 0; }
    virtual int visit(NoSimFile&) = 0; // 37
    virtual int visit(UnusedSlot<38>&) { return 0; }
    virtual int visit(UnusedSlot<39>&) { return 0; }
    virtual int visit(FpgaInit&) = 0;             // 40
    virtual int visit(DeviceClassInit&) = 0;      // 41
    virtual int visit(DeviceClassVersion&) = 0;   // 42
    virtual int visit(DeviceClassLoad&) = 0;      // 43
    virtual int visit(NotReady&) = 0;             // 44
    virtual int visit(NotInitialized&) = 0;       // 45
    virtual int visit(BadConfigurationFile&) = 0; // 46
    virtual int visit(SmallBuffer&) = 0;          // 47
    virtual int visit(Parameter&) = 0;            // 48
    virtual int visit(UnusedSlot<49>&) { return 0; }
    virtual int visit(Default&) = 0; // 50
};

// Separate from Exception, so a handler that caught Exception& has the code and message but needs
// a dynamic_cast to reach accept. The reference must be non-const, as accept is not a const
// function.
class iException {
public:
    virtual ~iException() = default;
    virtual int accept(iExceptionVisitor& visitor) = 0;
};

// Defines accept anew in each class, because there *this has the concrete type and selects the
// matching overload; a single accept in a base could not do so. For example, a thrown NoLibrary
// reports -96 from code() and calls visit(NoLibrary&), slot 4. The message pointer must not be
// null, since a std::string is built from it.
#define ZK_DEFINE_ERROR_CLASS(name, value, slot)                                         \
    class name : public Exception, public iException {                                   \
    public:                                                                              \
        static constexpr int32_t kCode = value;                                          \
        explicit name(const char* message) : Exception(message, kCode) {}                \
        explicit name(const std::string& message) : Exception(message, kCode) {}         \
        name(const name&) = default;                                                     \
        int accept(iExceptionVisitor& visitor) override { return visitor.visit(*this); } \
    };
// Has to follow the visitor's definition, because the accept bodies call its members.
ZK_ERROR_CLASSES(ZK_DEFINE_ERROR_CLASS)
#undef ZK_DEFINE_ERROR_CLASS

} // namespace error
