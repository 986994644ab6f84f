#include "dp/unpack/UnpackerCesys.h"

#include "dp/loops/BlockReader.h"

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
    if (reader_ != nullptr) base_ = reader_->offset();
    const size_t units = count / 2;
    size_t i = 0;
    while (i < units) {
        unit_end_ = base_ + static_cast<int64_t>(2 * (i + 1));
        const bool over = take(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        ++i;
        if (over) {
            // The stream goes on behind the word that ended the start; the
            // units looked at beyond it come again.
            begin();
            break;
        }
    }
    base_ += static_cast<int64_t>(2 * i);
    return 2 * i;
}

void UnpackerCesys::end_start() {
    words_.end_start();
    begin();
    first_ = 0;
    second_ = 0;
}

// Each case pushes its words in stream order and stops at a word that ended
// the start. A word of a broken frame lies where its own two units end.
bool UnpackerCesys::take(uint16_t unit) {
    switch (assembly_) {
    case Assembly::Begin:
        if (unit == kFrameUnit) {
            ff1();
        } else {
            data_first(unit);
        }
        return false;
    case Assembly::DataFirst:
        if (push_from((uint32_t{unit} << 16) | first_, 0)) return true;
        begin();
        return false;
    case Assembly::FF1:
        if (is_sign_unit(unit)) {
            fx1(unit);
            return false;
        }
        if (push_from(above_frame_unit(unit), 0)) return true;
        begin();
        return false;
    case Assembly::FX1:
        if (unit == kFrameUnit) {
            ff2(first_);
            return false;
        }
        if (push_from(above_frame_unit(first_), 1)) return true;
        data_first(unit);
        return false;
    case Assembly::FF2:
        if (is_sign_unit(unit)) {
            fx2(unit, first_);
            return false;
        }
        if (push_from(above_frame_unit(first_), 2) || push_from(above_frame_unit(unit), 0)) return true;
        begin();
        return false;
    case Assembly::FX2:
        if (unit == kFrameUnit) {
            // The whole frame: its two signs, then sign 15.
            if (push_from(0xFFFF0000u | first_, 0) || push_from(0xFFFF0000u | second_, 0) ||
                push_from(0xFFFFFFFFu, 0))
                return true;
            begin();
            return false;
        }
        if (push_from(above_frame_unit(first_), 3) || push_from(above_frame_unit(second_), 1)) return true;
        data_first(unit);
        return false;
    }
    return false;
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

void UnpackerCesys::push(uint32_t word) { push_from(word, 0); }

bool UnpackerCesys::push_from(uint32_t word, int64_t units_back) {
    trace_.word_line("push with ", word);
    return words_.take(word, unit_end_ - 2 * units_back);
}

std::unique_ptr<iUnpacker> make_cesys_unpacker(iDataElementAcceptor& chain, const ControlSignTable& table,
                                               iDataSignAcceptor<uint32_t>& data) {
    return std::make_unique<UnpackerCesys>(chain, table, data);
}

} // namespace dp
