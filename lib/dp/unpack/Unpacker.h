#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "dp/InitError.h"
#include "dp/loops/BlockReader.h"
#include "dp/chain/DataElements.h"
#include "dp/chain/ElementRuns.h"
#include "dp/chain/iDataElementAcceptor.h"
#include "dp/signs/ControlSignAcceptors.h"
#include "dp/signs/iControlSignAcceptor.h"
#include "vocabulary/words/StreamSigns.h"
#include "dp/unpack/FourWordElements.h"
#include "dp/unpack/iDataSignAcceptor.h"
#include "dp/unpack/iUnpacker.h"

namespace dp {

// How the unpacker reads the next word.
enum class StreamState : uint8_t {
    Data,                     // control signs act, data words make elements
    Stat,                     // statistics values
    TaggedData,               // RAM data
    SubDeviceNumber,          // one subdevice number
    LineData,                 // control signs act, data words are dropped
    WaitForPixelBeginWithLSB, // the four scan marks: one timing word, dropped
    WaitForPixelBeginWithMSB,
    WaitForLineEndWithLSB,
    WaitForLineEndWithMSB,
    Idle, // between measurements: only the idle signs act
};

// Ordinary devices read every word as data from the start, and the end of a
// measurement returns to data. A device that idles between measurements
// gives the unpacker a class with kIdles set and an act(code, chain,
// control) that handles the control signs of the idle state.
struct NoIdle {
    static constexpr bool kIdles = false;
};

namespace fe {

// Data words through an acceptor's own accept: one virtual call per word,
// for acceptors that offer nothing faster. Converts implicitly, so that
// Unpacker<W> is made from the chain, the table and the acceptor.
template <class W>
class ViaAcceptor {
public:
    ViaAcceptor(iDataSignAcceptor<W>& acceptor) : acceptor_(&acceptor) {}

    void accept(W word, iDataElementAcceptor& chain) { acceptor_->accept(word, chain); }
    void restart() { acceptor_->restart(); }

private:
    iDataSignAcceptor<W>* acceptor_;
};

} // namespace fe

// Splits a stream of 32- or 64-bit words into control signs, which the
// control-sign table handles, data words, which `Extract` turns into
// elements, and the payload words that some signs announce. The state
// survives between unpack calls and across measurements. Holds the chain and
// the table without owning them; the extraction is its own copy. `Idle`
// decides at compile time whether the unpacker idles between measurements,
// so the per-word path of ordinary devices carries no test for it.
//
// It counts where its words lie in the stream, so that before each control
// sign it can tell the gate it follows where the stream goes on.
template <class W, class Extract = fe::ViaAcceptor<W>, class Idle = NoIdle>
class Unpacker final : public iUnpacker, public iUnpackerControl {
    static_assert(std::is_same_v<W, uint32_t> || std::is_same_v<W, uint64_t>, "32- or 64-bit words");

public:
    // Words from here up are control signs; their low four bits are the code.
    static constexpr W kFirstControlSign = static_cast<W>(~W{0} - 15);
    static constexpr uint64_t kStatValues = vocabulary::stream_sign::kStatisticsValues;
    static constexpr uint64_t kRamValues = vocabulary::stream_sign::kRamCells;

    // dp::InitError when a table entry is empty: a control sign would
    // otherwise call through a null handler.
    Unpacker(iDataElementAcceptor& chain, const ControlSignTable& table, Extract extract, Idle idle = Idle())
        : chain_(chain), table_(table), extract_(std::move(extract)), idle_(std::move(idle)) {
        for (const auto& handler : table_) {
            if (!handler) throw InitError("control sign table has an empty entry");
        }
    }

    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    size_t unpack(const unsigned char* bytes, size_t count) override {
        if (reader_ != nullptr) base_ = reader_->offset();
        const size_t words = count / sizeof(W);
        size_t i = 0;
        bool over = false;
        while (i < words && !over) {
            if constexpr (kMakesRuns) {
                if (state_ == StreamState::Data) {
                    i = data_run(bytes, i, words, over);
                    continue;
                }
            }
            over = take(load(bytes, i), end_of_word(i));
            ++i;
        }
        const size_t used = i * sizeof(W);
        if (used != 0) {
            base_ += static_cast<int64_t>(used);
            open_ = base_ != ended_at_;
        }
        return used;
    }

    void follow(BlockReader* reader) override { reader_ = reader; }
    void end_start() override {
        if (measurement_open()) end_measurement(chain_, *this);
        restart();
        // The next start reads the stream as from the beginning, where no
        // subdevice was chosen yet.
        chain_.set_subdevice(0);
    }

    void end_of_measure() override {
        state_ = kBetweenMeasurements;
        ended_at_ = cursor_;
    }
    void start_measure() override { state_ = StreamState::Data; }
    void stat_begin() override { state_ = StreamState::Stat; }
    void ram_begin() override { state_ = StreamState::TaggedData; }
    void subdevice_number_follows() override { state_ = StreamState::SubDeviceNumber; }
    void line_start() override { state_ = StreamState::LineData; }
    void line_end() override { state_ = StreamState::Data; }
    void pixel_begin_with_lsb() override { state_ = StreamState::WaitForPixelBeginWithLSB; }
    void pixel_begin_with_msb() override { state_ = StreamState::WaitForPixelBeginWithMSB; }
    void line_end_with_lsb() override { state_ = StreamState::WaitForLineEndWithLSB; }
    void line_end_with_msb() override { state_ = StreamState::WaitForLineEndWithMSB; }

    StreamState state() const { return state_; }

    // Whether the end of a measurement would hand one over now: outside the
    // idle state of an unpacker that idles, else when a word came after the
    // last end (every end sign ends a measurement).
    bool measurement_open() const {
        if constexpr (Idle::kIdles) {
            return state_ != StreamState::Idle;
        } else {
            return open_;
        }
    }

    // Back to the state at construction: between measurements, no block
    // half read, nothing carried from word to word.
    void restart() {
        state_ = kBetweenMeasurements;
        stat_count_ = 0;
        ram_count_ = 0;
        extract_.restart();
        open_ = false;
        ended_at_ = base_;
    }

    // One word of the stream, read in the current state; the stream goes on
    // at `after` behind it. True when the word ended the running start:
    // nothing after it may be decoded.
    bool take(W word, int64_t after) {
        switch (state_) {
        case StreamState::Data:
            if (word >= kFirstControlSign) return act(word, after);
            extract_.accept(word, chain_);
            return false;
        case StreamState::LineData:
            if (word >= kFirstControlSign) return act(word, after);
            return false;
        // In every other state a word of control-sign value is payload too,
        // so the stream never cuts a block short; only a stream begun anew
        // (restart) does.
        case StreamState::Stat:
            chain_.put_stat_value(StatValue{stat_count_, low_half(word)});
            if (++stat_count_ == kStatValues) {
                stat_count_ = 0;
                state_ = StreamState::Data;
            }
            return false;
        case StreamState::TaggedData:
            chain_.accept_ram_data(RamDataElement{ram_count_++, low_half(word)});
            if constexpr (sizeof(W) == 8) {
                chain_.accept_ram_data(RamDataElement{ram_count_++, static_cast<uint32_t>(word >> 32)});
            }
            if (ram_count_ == kRamValues) {
                ram_count_ = 0;
                state_ = StreamState::Data;
            }
            return false;
        case StreamState::SubDeviceNumber:
            chain_.set_subdevice(low_half(word));
            state_ = StreamState::Data;
            return false;
        case StreamState::WaitForPixelBeginWithLSB:
        case StreamState::WaitForPixelBeginWithMSB:
        case StreamState::WaitForLineEndWithLSB:
        case StreamState::WaitForLineEndWithMSB: state_ = StreamState::Data; return false;
        case StreamState::Idle:
            if constexpr (Idle::kIdles) {
                if (word >= kFirstControlSign) {
                    at_sign(after);
                    idle_.act(static_cast<unsigned>(word & 15), chain_, *this);
                    return start_over();
                }
            }
            return false;
        }
        return false;
    }

private:
    // Extractions that leave the element to the unpacker let it hand the
    // chain whole runs of data words.
    template <class E, class = void>
    struct MakesRuns : std::false_type {};
    template <class E>
    struct MakesRuns<E, std::void_t<typename E::Element>> : std::true_type {};
    static constexpr bool kMakesRuns = MakesRuns<Extract>::value;

    static W load(const unsigned char* bytes, size_t i) {
        W word;
        std::memcpy(&word, bytes + i * sizeof(W), sizeof(W));
        return word;
    }

    // Where the stream goes on behind word `i` of the block in hand.
    int64_t end_of_word(size_t i) const { return base_ + static_cast<int64_t>((i + 1) * sizeof(W)); }

    // take() of the words from `i` on in the data state, up to the first
    // control sign, which acts once the elements before it are handed on.
    // Returns the index after the last word taken; `over` when that sign
    // ended the running start.
    size_t data_run(const unsigned char* bytes, size_t i, size_t words, bool& over) {
        using Element = typename Extract::Element;
        const auto send = [this](Element* elements, size_t n) { Extract::send_run(chain_, elements, n); };
        ElementRunOut<Element, decltype(send)> out(send);
        // A copy of the extraction in the loop: the calls that hand on a
        // run would otherwise make the loop read its fields again per word.
        Extract extract = extract_;
        const fe::FourElements<Extract> four(extract);
        for (; i < words; ++i) {
            i = four.make(bytes, i, words, out);
            if (i == words) break;
            const W word = load(bytes, i);
            if (word >= kFirstControlSign) {
                extract_ = extract;
                out.send_all();
                over = act(word, end_of_word(i));
                return i + 1;
            }
            if (extract.make(word, out.slot(), chain_)) out.keep();
        }
        extract_ = extract;
        out.send_all();
        return i;
    }

    static constexpr StreamState kBetweenMeasurements = Idle::kIdles ? StreamState::Idle : StreamState::Data;

    static uint32_t low_half(W word) { return static_cast<uint32_t>(word); }

    // Before a sign acts: the reader learns where the stream goes on, should
    // the sign end the start.
    void at_sign(int64_t after) {
        cursor_ = after;
        if (reader_ != nullptr) reader_->goes_on_at(after);
    }
    bool start_over() const { return reader_ != nullptr && reader_->over(); }

    bool act(W sign, int64_t after) {
        at_sign(after);
        table_[static_cast<size_t>(sign & 15)]->act(chain_, *this);
        return start_over();
    }

    iDataElementAcceptor& chain_;
    const ControlSignTable& table_;
    Extract extract_;
    Idle idle_;
    StreamState state_ = kBetweenMeasurements;
    uint64_t stat_count_ = 0;
    uint64_t ram_count_ = 0;
    BlockReader* reader_ = nullptr;
    // Stream offsets: of the next block's first byte, behind the sign in
    // hand, and behind the last end of a measurement.
    int64_t base_ = 0;
    int64_t cursor_ = 0;
    int64_t ended_at_ = 0;
    // A word came after the last end.
    bool open_ = false;
};

} // namespace dp
