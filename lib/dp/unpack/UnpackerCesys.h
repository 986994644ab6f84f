#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dp/signs/iControlSignAcceptor.h"
#include "dp/unpack/CesysTrace.h"
#include "dp/unpack/StateIdle.h"
#include "dp/unpack/Unpacker.h"
#include "dp/unpack/iDataSignAcceptor.h"
#include "dp/unpack/iUnpacker.h"
#include "dp/unpack/iUnpackerControl2.h"

namespace dp {

// The trace of the word assembly, in the current directory.
constexpr const char* kCesysTraceFile = "cesys.txt";

// The unpacker of devices whose board delivers the stream in 16-bit units
// (device classes 1 and 3), 32-bit words only. It reassembles the words,
// each an ordinary word as its low unit then its high unit, and turns the
// framing 0xFFFF, x1, 0xFFFF, x2, 0xFFFF (x1, x2 sign units) into the control
// signs x1 & 15, x2 & 15 and 15; any broken frame is paired into ordinary
// words, and no unit is lost. The words go to a 32-bit unpacker that idles
// outside measurements: until a StartMeasure sign, and again after an
// EndOfMeasure sign, data words are ignored. Every step is traced to
// kCesysTraceFile. Holds the chain, the table and the data-sign acceptor
// without owning them.
//
// For the gate it follows, a word lies in the stream where the unit that
// completed it lies: a sign's own last unit, or the last of a whole frame,
// whose three signs are one. A start that ends at a word therefore goes on
// with the units after it, however the pairing had looked ahead.
class UnpackerCesys final : public iUnpacker, public iUnpackerControl2 {
public:
    // dp::InitError when a table entry is empty.
    UnpackerCesys(iDataElementAcceptor& chain, const ControlSignTable& table, iDataSignAcceptor<uint32_t>& data);

    // Consumes whole units (little-endian) and returns the byte count rounded
    // down to even. A word half done at the end waits for the next call.
    size_t unpack(const unsigned char* bytes, size_t count) override;
    void follow(BlockReader* reader) override {
        reader_ = reader;
        words_.follow(reader);
    }
    // Only outside the idle state is a measurement open.
    void end_start() override;

    void begin() override;
    void data_first(uint16_t unit) override;
    void ff1() override;
    void fx1(uint16_t unit) override;
    void ff2(uint16_t unit) override;
    void fx2(uint16_t second, uint16_t first) override;
    // The word lies where the unit in hand ends.
    void push(uint32_t word) override;

    // The word unpacker's state, for tests.
    StreamState stream_state() const { return words_.state(); }

private:
    enum class Assembly : uint8_t { Begin, DataFirst, FF1, FX1, FF2, FX2 };

    // One unit; true when a word it completed ended the running start.
    bool take(uint16_t unit);
    // The word, completed `units_back` units before the unit in hand ends;
    // true when it ended the running start.
    bool push_from(uint32_t word, int64_t units_back);

    // Before the trace: a refused table creates no trace file.
    Unpacker<uint32_t, fe::ViaAcceptor<uint32_t>, StateIdle> words_;
    CesysTrace trace_;
    Assembly assembly_ = Assembly::Begin;
    // The units kept by the current assembly step: DataFirst, FX1 and FF2
    // keep one, FX2 both.
    uint16_t first_ = 0;
    uint16_t second_ = 0;
    BlockReader* reader_ = nullptr;
    // Stream offsets: of the next block's first byte, and behind the unit in
    // hand.
    int64_t base_ = 0;
    int64_t unit_end_ = 0;
};

// The unpacker of a device of class 1 or 3 over `data`'s 32-bit words. It owns
// none of the three; they must outlive it.
std::unique_ptr<iUnpacker> make_cesys_unpacker(iDataElementAcceptor& chain, const ControlSignTable& table,
                                               iDataSignAcceptor<uint32_t>& data);

} // namespace dp
