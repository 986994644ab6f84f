#include "dp/unpack/UnpackerCesys.h"

namespace dp {

namespace {

constexpr uint16_t kFrameUnit = 0xFFFF;

// A unit that may stand for a control sign inside a frame.
bool is_sign_unit(uint16_t unit) { return unit >= 0xFFF0; }

// The word whose high unit is `high` and whose low unit is 0xFFFF.
uint32_t above_frame_unit(uint16_t high) { return (uint32_t{high} << 16) | kFrameUnit; }

} // namespace

UnpackerCesys::UnpackerCesys(iDataElementAcceptor& chain, const ControlSignTable& table,
                             iDataSignAcceptor<uint32_t>& data)
    : words_(chain, table, data), trace_(kCesysTraceFile) {}

size_t UnpackerCesys::unpack(const unsigned char* bytes, size_t count) {
    const size_t units = count / 2;
    for (size_t i = 0; i < units; ++i) {
        take(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return units * 2;
}

void UnpackerCesys::take(uint16_t unit) {
    switch (assembly_) {
    case Assembly::Begin:
        if (unit == kFrameUnit) {
            ff1();
        } else {
            data_first(unit);
        }
        return;
    case Assembly::DataFirst:
        push((uint32_t{unit} << 16) | first_);
        begin();
        return;
    case Assembly::FF1:
        if (is_sign_unit(unit)) {
            fx1(unit);
        } else {
            push(above_frame_unit(unit));
            begin();
        }
        return;
    case Assembly::FX1:
        if (unit == kFrameUnit) {
            ff2(first_);
        } else {
            push(above_frame_unit(first_));
            data_first(unit);
        }
        return;
    case Assembly::FF2:
        if (is_sign_unit(unit)) {
            fx2(unit, first_);
        } else {
            push(above_frame_unit(first_));
            push(above_frame_unit(unit));
            begin();
        }
        return;
    case Assembly::FX2:
        if (unit == kFrameUnit) {
            // The whole frame: its two signs, then sign 15.
            push(0xFFFF0000u | first_);
            push(0xFFFF0000u | second_);
            push(0xFFFFFFFFu);
            begin();
        } else {
            push(above_frame_unit(first_));
            push(above_frame_unit(second_));
            data_first(unit);
        }
        return;
    }
}

void UnpackerCesys::begin() {
    assembly_ = Assembly::Begin;
    trace_.line("begin\n");
}

void UnpackerCesys::data_first(uint16_t unit) {
    first_ = unit;
    assembly_ = Assembly::DataFirst;
    trace_.line("data first with ", unit);
}

void UnpackerCesys::ff1() {
    assembly_ = Assembly::FF1;
    trace_.line("ff1\n");
}

void UnpackerCesys::fx1(uint16_t unit) {
    first_ = unit;
    assembly_ = Assembly::FX1;
    trace_.line("fx1 with ", unit);
}

// Traced as "data first", the name readers of these traces know it by.
void UnpackerCesys::ff2(uint16_t unit) {
    first_ = unit;
    assembly_ = Assembly::FF2;
    trace_.line("data first with ", unit);
}

void UnpackerCesys::fx2(uint16_t second, uint16_t first) {
    first_ = first;
    second_ = second;
    assembly_ = Assembly::FX2;
    trace_.line("fx2 with ", second, first);
}

void UnpackerCesys::push(uint32_t word) {
    trace_.word_line("push with ", word);
    words_.take(word);
}

std::unique_ptr<iUnpacker> make_cesys_unpacker(iDataElementAcceptor& chain, const ControlSignTable& table,
                                               iDataSignAcceptor<uint32_t>& data) {
    return std::make_unique<UnpackerCesys>(chain, table, data);
}

} // namespace dp
