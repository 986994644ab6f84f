/*
 * Builds configuration views from literal key and value pairs and turns what the views answer into
 * strings. view_of passes its entries through store_with to make_typed_config. On the way back,
 * name_of picks the acceptor for an enumeration interface, name_with hands it to accept, and the
 * visit that accept calls writes the name. show covers plain values as well and sends enumeration
 * objects through name_of. Each name_with call makes its own acceptor, so no name carries over.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/IConfiguration.h"
#include "config/TypedConfiguration.h"

// Helpers of the typed configuration tests: stores filled in memory, and
// acceptors that turn enumeration objects into names so that a test can
// compare them (which also exercises every accept/visit pair).
namespace typed_test {

using View = config::iIniFileStaticTypedConfig;
using Entries = std::vector<std::pair<const char*, const char*>>;

inline IConfiguration store_with(const Entries& entries) {
    IConfiguration store;
    for (const auto& [key, value] : entries) store.insert_if_absent(key, value);
    return store;
}

inline std::unique_ptr<View> view_of(const Entries& entries) {
    // The store is a temporary that dies when this statement ends, so the returned view must not
    // point into it.
    return config::make_typed_config(store_with(entries));
}

// The parameter stays unnamed because its type alone selects the text; override makes a visit the
// interface lacks a compile error.
#define ZK_NAME_VISIT(Class, text) \
    void visit(const config::Class&) override { name = text; }

class DeviceTypeName final : public config::iDeviceTypeAcceptor {
public:
    // Stays "?" if accept calls no visit, so a comparison with a real name fails.
    std::string name = "?";
    ZK_NAME_VISIT(DeviceType_Undefined, "Undefined")
    ZK_NAME_VISIT(DeviceType_2DDLDHR, "2DDLDHR")
    ZK_NAME_VISIT(DeviceType_Counter1, "Counter1")
    ZK_NAME_VISIT(DeviceType_DCA, "DCA")
    ZK_NAME_VISIT(DeviceType_FLIM, "FLIM")
    ZK_NAME_VISIT(DeviceType_4QDLD, "4QDLD")
    ZK_NAME_VISIT(DeviceType_8SDLD, "8SDLD")
    ZK_NAME_VISIT(DeviceType_3DDLD, "3DDLD")
    ZK_NAME_VISIT(DeviceType_2DDLD, "2DDLD")
    ZK_NAME_VISIT(DeviceType_1DDLD, "1DDLD")
    ZK_NAME_VISIT(DeviceType_SRM, "SRM")
    ZK_NAME_VISIT(DeviceType_TDC, "TDC")
};

class GpxModeName final : public config::iGpxModeAcceptor {
public:
    std::string name = "?";
    ZK_NAME_VISIT(GpxModeG, "G")
    ZK_NAME_VISIT(GpxModeM, "M")
    ZK_NAME_VISIT(GpxModeI, "I")
    ZK_NAME_VISIT(GpxModeR, "R")
};

class Log1LevelName final : public config::iLog1LevelAcceptor {
public:
    std::string name = "?";
    ZK_NAME_VISIT(Log1LevelDebug, "Debug")
    ZK_NAME_VISIT(Log1LevelDebug3, "Debug3")
    ZK_NAME_VISIT(Log1LevelDebug2, "Debug2")
    ZK_NAME_VISIT(Log1LevelDebug1, "Debug1")
    ZK_NAME_VISIT(Log1LevelInfo, "Info")
    ZK_NAME_VISIT(Log1LevelError, "Error")
    ZK_NAME_VISIT(Log1LevelSilent, "Silent")
};

class EdgeName final : public config::iEdgeAcceptor {
public:
    std::string name = "?";
    ZK_NAME_VISIT(EdgeFalling, "Falling")
    ZK_NAME_VISIT(EdgeRising, "Rising")
};

class PixelTriggerModeName final : public config::iPixelTriggerModeAcceptor {
public:
    std::string name = "?";
    ZK_NAME_VISIT(PixelTriggerMode_TableFromUser, "TableFromUser")
    ZK_NAME_VISIT(PixelTriggerMode_TableFromFile, "TableFromFile")
    ZK_NAME_VISIT(PixelTriggerMode_TableFromDataFlowToFile, "TableFromDataFlowToFile")
    ZK_NAME_VISIT(PixelTriggerMode_TableFromDataFlowToUser, "TableFromDataFlowToUser")
    ZK_NAME_VISIT(PixelTriggerMode_TableFromDataFlow, "TableFromDataFlow")
    ZK_NAME_VISIT(PixelTriggerMode_NoDataCorrection, "NoDataCorrection")
    ZK_NAME_VISIT(PixelTriggerMode_OldStyleInternal, "OldStyleInternal")
};

class CmosTypeName final : public config::iCMOSVisitor {
public:
    std::string name = "?";
    ZK_NAME_VISIT(CMOS_NONE, "NONE")
    ZK_NAME_VISIT(CMOS_IMX421, "IMX421")
    ZK_NAME_VISIT(CMOS_IMX426, "IMX426")
    ZK_NAME_VISIT(CMOS_IMX174, "IMX174")
    ZK_NAME_VISIT(CMOS_VITA1300, "VITA1300")
};

#undef ZK_NAME_VISIT

template <typename Acceptor, typename Value>
std::string name_with(const Value& value) {
    Acceptor acceptor;
    value.accept(acceptor);
    return acceptor.name;
}

inline std::string name_of(const config::iDeviceType& v) { return name_with<DeviceTypeName>(v); }
inline std::string name_of(const config::iGpxMode& v) { return name_with<GpxModeName>(v); }
inline std::string name_of(const config::iLog1Level& v) { return name_with<Log1LevelName>(v); }
inline std::string name_of(const config::iEdge& v) { return name_with<EdgeName>(v); }
inline std::string name_of(const config::iPixelTriggerMode& v) { return name_with<PixelTriggerModeName>(v); }
inline std::string name_of(const config::iCMOSType& v) { return name_with<CmosTypeName>(v); }

// Uniform text form of the values a view answers, for tables of cases.
inline std::string show(bool v) { return v ? "true" : "false"; }
inline std::string show(int v) { return std::to_string(v); }
// The suffix keeps the type in the text: an int 5 shows as 5, an unsigned one as 5u and a 64-bit
// one as 5L, so a getter of the wrong type fails to match.
inline std::string show(unsigned int v) { return std::to_string(v) + "u"; }
inline std::string show(std::int64_t v) { return std::to_string(v) + "L"; }
inline std::string show(double v) {
    char text[64];
    // 17 significant digits tell any two different finite doubles apart: 0.5 gives 0.5d, 0.1 gives
    // 0.10000000000000001d.
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text) + "d";
}
// Without this overload a const char* would convert to bool and show as true. The quotes make an
// empty text visible; v must not be null.
inline std::string show(const char* v) { return std::string("\"") + v + "\""; }
// Drops out for types without a name_of. Overloads of name_of must stand above this line:
// argument-dependent lookup searches namespace config, not typed_test.
template <typename Enum>
auto show(const Enum& v) -> decltype(name_of(v)) {
    return name_of(v);
}

} // namespace typed_test
