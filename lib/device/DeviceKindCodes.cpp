/*
 * Turns the kinds named by the typed configuration into the integer codes and trigger bits the
 * device records store. The public functions share one pattern: a local acceptor goes to the
 * kind's accept(), which calls back the visit overload for the actual kind, and the result is then
 * read from the acceptor. Nothing is kept between calls. The channel count and the FLIM trigger
 * word need a further step, a clamp for the first and a chain of three edge visits for the second.
 */
#include "device/DeviceKindCodes.h"

#include <algorithm>

#include "core/errors.h"
#include "device/DeviceParams.h"
#include "device/gpx/GpxRegisterImage.h"

namespace device {

namespace {

// Holds the code of the kind visited last. The starting value is the one DevParams::device_type
// starts with too.
class DeviceTypeCode final : public config::iDeviceTypeAcceptor {
public:
    int code = vocabulary::kDevTypeTDC;

    // The one kind without a code: the exception leaves through accept(), so device_type_code()
    // returns nothing that could be mistaken for a valid type.
    void visit(const config::DeviceType_Undefined&) override {
        throw error::Parameter("DLD[2135]: device type is not supported");
    }
    void visit(const config::DeviceType_2DDLDHR&) override { code = vocabulary::kDevType2DDLDHR; }
    void visit(const config::DeviceType_Counter1&) override { code = vocabulary::kDevTypeCounter1; }
    void visit(const config::DeviceType_DCA&) override { code = vocabulary::kDevTypeDCA; }
    void visit(const config::DeviceType_FLIM&) override { code = vocabulary::kDevTypeFLIM; }
    void visit(const config::DeviceType_4QDLD&) override { code = vocabulary::kDevType4QDLD; }
    void visit(const config::DeviceType_8SDLD&) override { code = vocabulary::kDevType8SDLD; }
    void visit(const config::DeviceType_3DDLD&) override { code = vocabulary::kDevType3DDLD; }
    void visit(const config::DeviceType_2DDLD&) override { code = vocabulary::kDevType2DDLD; }
    void visit(const config::DeviceType_1DDLD&) override { code = vocabulary::kDevType1DDLD; }
    void visit(const config::DeviceType_SRM&) override { code = vocabulary::kDevTypeSRM; }
    void visit(const config::DeviceType_TDC&) override { code = vocabulary::kDevTypeTDC; }
};

// Mode code and channels per chip change only together, through set(), so the two can't disagree
// when gpx_mode_codes() combines them.
class GpxModeCode final : public config::iGpxModeAcceptor {
public:
    int mode = kGpxModeR;
    int channels_per_chip = 2;

    void visit(const config::GpxModeG&) override { set(kGpxModeG, 2); }
    void visit(const config::GpxModeM&) override { set(kGpxModeM, 2); }
    void visit(const config::GpxModeI&) override { set(kGpxModeI, 8); }
    void visit(const config::GpxModeR&) override { set(kGpxModeR, 2); }

private:
    void set(int code, int per_chip) {
        mode = code;
        channels_per_chip = per_chip;
    }
};

class PixelTriggerModeCode final : public config::iPixelTriggerModeAcceptor {
public:
    int code = vocabulary::kPixelTriggerOldStyleInternal;

    void visit(const config::PixelTriggerMode_TableFromUser&) override {
        code = vocabulary::kPixelTriggerTableFromUser;
    }
    void visit(const config::PixelTriggerMode_TableFromFile&) override {
        code = vocabulary::kPixelTriggerTableFromFile;
    }
    void visit(const config::PixelTriggerMode_TableFromDataFlowToFile&) override {
        code = vocabulary::kPixelTriggerTableFromDataFlowToFile;
    }
    void visit(const config::PixelTriggerMode_TableFromDataFlowToUser&) override {
        code = vocabulary::kPixelTriggerTableFromDataFlowToUser;
    }
    void visit(const config::PixelTriggerMode_TableFromDataFlow&) override {
        code = vocabulary::kPixelTriggerTableFromDataFlow;
    }
    void visit(const config::PixelTriggerMode_NoDataCorrection&) override {
        code = vocabulary::kPixelTriggerNoDataCorrection;
    }
    void visit(const config::PixelTriggerMode_OldStyleInternal&) override {
        code = vocabulary::kPixelTriggerOldStyleInternal;
    }
};

// Carries the word in and out: the visit changes only the positions set in bit_, and word()
// returns the result.
class TriggerEdgeBit final : public config::iEdgeAcceptor {
public:
    TriggerEdgeBit(uint16_t bit, uint16_t word) : bit_(bit), word_(word) {}
    uint16_t word() const { return word_; }

    // The operands are promoted to int, so ~bit_ has high bits set, and the cast brings the result
    // back to 16 bits. Word 0x70 with bit 0x20 becomes 0x50.
    void visit(const config::EdgeFalling&) override { word_ = static_cast<uint16_t>(word_ & ~bit_); }
    void visit(const config::EdgeRising&) override { word_ = static_cast<uint16_t>(word_ | bit_); }

private:
    uint16_t bit_;
    uint16_t word_;
};

// IMX421 and IMX426 keep separate codes here, although make_sensor() later treats them alike.
class CmosTypeCode final : public config::iCMOSVisitor {
public:
    int code = kCmosTypeNone;

    void visit(const config::CMOS_NONE&) override { code = kCmosTypeNone; }
    void visit(const config::CMOS_IMX421&) override { code = kCmosTypeIMX421; }
    void visit(const config::CMOS_IMX426&) override { code = kCmosTypeIMX426; }
    void visit(const config::CMOS_IMX174&) override { code = kCmosTypeIMX174; }
    void visit(const config::CMOS_VITA1300&) override { code = kCmosTypeVITA1300; }
};

// Floor of the channel count. At two channels per chip it decides the result up to eight chips, at
// eight per chip up to two.
constexpr int kMinimumChannelCount = 16;

} // namespace

int device_type_code(const config::iDeviceType& type) {
    DeviceTypeCode acceptor;
    type.accept(acceptor);
    return acceptor.code;
}

GpxModeCodes gpx_mode_codes(const config::iGpxMode& mode, int chip_count) {
    GpxModeCode acceptor;
    mode.accept(acceptor);
    const int64_t chips = std::min<int64_t>(chip_count, kMaxGpxChips);
    const int64_t channels = std::max<int64_t>(chips * acceptor.channels_per_chip, kMinimumChannelCount);
    return {acceptor.mode, static_cast<int>(channels)};
}

int pixel_trigger_mode_code(const config::iPixelTriggerMode& mode) {
    PixelTriggerModeCode acceptor;
    mode.accept(acceptor);
    return acceptor.code;
}

// Both bit and word are uint16_t, so swapped arguments would compile without complaint; the bit
// comes first.
uint16_t apply_trigger_edge(const config::iEdge& edge, uint16_t bit, uint16_t word) {
    TriggerEdgeBit acceptor(bit, word);
    edge.accept(acceptor);
    return acceptor.word();
}

// Each call takes the word the previous one returned, so no edge is lost. Starting from 0x01 with
// frame rising, line falling and pixel rising, the word goes 0x11, 0x11, 0x51.
uint16_t flim_trigger_word(const config::iIniFileStaticTypedConfig::iFlim& flim, uint16_t word) {
    word = apply_trigger_edge(flim.frame_trigger_edge(), kFlimFrameEdgeBit, word);
    word = apply_trigger_edge(flim.line_trigger_edge(), kFlimLineEdgeBit, word);
    return apply_trigger_edge(flim.pixel_trigger_edge(), kFlimPixelEdgeBit, word);
}

int cmos_type_code(const config::iCMOSType& type) {
    CmosTypeCode visitor;
    type.accept(visitor);
    return visitor.code;
}

} // namespace device
