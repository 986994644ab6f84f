#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dp/signs/iControlSignAcceptor.h"
#include "dp/unpack/iUnpacker.h"
#include "dp/unpack/RecordingChain.h"

// A control-sign table for the unpacker's tests: every code writes
// "sign <code>" into the recording chain it is given and then, for some
// codes, switches the unpacker's reading of the next words. Which code does
// what is this table's own choice.
namespace test_signs {

enum Code : int {
    kEndOfMeasure = 0,
    kSubdevice = 2,
    kPixelBeginLsb = 3,
    kPixelBeginMsb = 4,
    kLineEndLsb = 5,
    kLineEndMsb = 6,
    kLineStart = 7,
    kLineEnd = 8,
    kStatBegin = 11,
    kStartMeasure = 12,
    kRamBegin = 13,
    kNop = 14,
    kLast = 15,
};

using ControlOp = void (dp::iUnpackerControl::*)();

inline ControlOp op_of(int code) {
    switch (code) {
    case kEndOfMeasure: return &dp::iUnpackerControl::end_of_measure;
    case kSubdevice: return &dp::iUnpackerControl::subdevice_number_follows;
    case kPixelBeginLsb: return &dp::iUnpackerControl::pixel_begin_with_lsb;
    case kPixelBeginMsb: return &dp::iUnpackerControl::pixel_begin_with_msb;
    case kLineEndLsb: return &dp::iUnpackerControl::line_end_with_lsb;
    case kLineEndMsb: return &dp::iUnpackerControl::line_end_with_msb;
    case kLineStart: return &dp::iUnpackerControl::line_start;
    case kLineEnd: return &dp::iUnpackerControl::line_end;
    case kStatBegin: return &dp::iUnpackerControl::stat_begin;
    case kStartMeasure: return &dp::iUnpackerControl::start_measure;
    case kRamBegin: return &dp::iUnpackerControl::ram_begin;
    default: return nullptr;
    }
}

inline std::string acted(int code) { return "sign " + std::to_string(code); }

class TestSign : public dp::iControlSignAcceptor {
public:
    explicit TestSign(int code) : code_(code), op_(op_of(code)) {}

    void act(dp::iDataElementAcceptor& chain, dp::iUnpackerControl& control) const override {
        auto* recording = dynamic_cast<RecordingChain*>(&chain);
        if (recording == nullptr) {
            ADD_FAILURE() << "sign " << code_ << " got a chain other than the recording one";
            return;
        }
        recording->record(acted(code_));
        if (op_ != nullptr) (control.*op_)();
    }

private:
    int code_;
    ControlOp op_;
};

inline dp::ControlSignTable make_table() {
    dp::ControlSignTable table;
    for (int code = 0; code < 16; ++code) table[static_cast<size_t>(code)] = std::make_unique<TestSign>(code);
    return table;
}

// The word of a control sign in a stream of W-bit words.
template <class W>
constexpr W sign(int code) {
    return static_cast<W>(~W{0} - 15 + static_cast<W>(code));
}

} // namespace test_signs
