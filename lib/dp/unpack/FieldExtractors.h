#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dp/chain/DataElements.h"
#include "dp/chain/iDataElementAcceptor.h"

// The field extractors that split one data word into the fields of a data
// element. Which extractors run, and with which shifts and masks, is decided
// once when the data-sign acceptor is made; a data word then runs through a
// fixed, inlined sequence of them (a Pipeline) without any test of which
// fields exist.
namespace dp {
namespace fe {

// What the extractors fill for one data word; zeroed for every word, so an
// absent field reads 0. The same record serves both word widths.
template <class W>
struct Data {
    uint32_t dif1;
    uint32_t dif2;
    uint64_t time; // TDC time data, or the DLD sum
    uint32_t channel;
    uint32_t tag; // time tag
    uint64_t start_counter;
};

template <class W>
constexpr unsigned kWordBits = static_cast<unsigned>(std::numeric_limits<W>::digits);

// 2^width - 1 in the word's own width: a width of the whole word or more is
// every bit, without a shift by the full width.
template <class W>
constexpr W field_mask(unsigned width) {
    return width >= kWordBits<W> ? static_cast<W>(~W{0}) : static_cast<W>((W{1} << width) - 1);
}

// One field of a word: (word >> position) & mask. A field that starts beyond
// the word has no bits in it; it is kept as an empty field at position 0, so
// that the shift stays within the word.
template <class W>
struct FieldPlace {
    unsigned position = 0;
    W mask = 0;

    FieldPlace() = default;
    FieldPlace(unsigned at, W bits) : position(at < kWordBits<W> ? at : 0), mask(at < kWordBits<W> ? bits : W{0}) {}

    static FieldPlace of_width(unsigned at, unsigned width) { return FieldPlace(at, field_mask<W>(width)); }

    W operator()(W word) const { return static_cast<W>((word >> position) & mask); }
};

// Every extractor offers `bool extract(word, data, chain)`: it fills its
// fields and says whether the word goes on to the next extractor.

enum class Field { StartCounter, Tag };

template <class W, Field F>
class ValueExtractor {
public:
    explicit ValueExtractor(FieldPlace<W> place) : place_(place) {}

    bool extract(W word, Data<W>& data, iDataElementAcceptor&) const {
        if constexpr (F == Field::StartCounter) {
            data.start_counter = place_(word);
        } else {
            data.tag = static_cast<uint32_t>(place_(word));
        }
        return true;
    }

private:
    FieldPlace<W> place_;
};

// RD words: the TDC time and the channel.
template <class W>
class TimeChannelExtractor {
public:
    TimeChannelExtractor(FieldPlace<W> time, FieldPlace<W> channel) : time_(time), channel_(channel) {}

    bool extract(W word, Data<W>& data, iDataElementAcceptor&) const {
        data.time = time_(word);
        data.channel = static_cast<uint32_t>(channel_(word));
        return true;
    }

    const FieldPlace<W>& time() const { return time_; }
    const FieldPlace<W>& channel() const { return channel_; }

private:
    FieldPlace<W> time_;
    FieldPlace<W> channel_;
};

// Where the two position differences and the sum sit in an SD word.
template <class W>
struct SdLayout {
    FieldPlace<W> dif1;
    FieldPlace<W> dif2;
    FieldPlace<W> sum;
};

// The SD formats 0 to 3. The Prima sum masks are the firmware's: in 32-bit
// words the mask of format 1 is wider than the 12 bits above bit 20, which
// makes no difference since the word ends at bit 31.
constexpr int kSdFormats = 4;
constexpr unsigned kSdDifMask[kSdFormats] = {0x1ff, 0x3ff, 0x7ff, 0xfff};
constexpr unsigned kSdDif2Position[kSdFormats] = {9, 10, 11, 12};
constexpr unsigned kSdSumPosition[kSdFormats] = {18, 20, 22, 24};
constexpr uint32_t kSdPrimaSumMask32[kSdFormats] = {0x3fff, 0xffff, 0x3ff, 0xff};
constexpr uint64_t kSdPrimaSumMask64[kSdFormats] = {0x3fffffffffffULL, 0xfffffffffffULL, 0x3ffffffffffULL,
                                                    0xffffffffffULL};
constexpr uint32_t kSdSecundaSumMask[kSdFormats] = {0x1fff, 0x7ff, 0x1ff, 0x7f};
// Shift of a Secunda high-part word: the bits above the low sum bits.
constexpr unsigned kSdSecundaHighShift[kSdFormats] = {13, 11, 9, 7};

constexpr bool sd_format_known(int format) { return format >= 0 && format < kSdFormats; }

// The Prima layout of an SD format (known formats only).
template <class W>
SdLayout<W> sd_prima_layout(int format) {
    const auto f = static_cast<size_t>(format);
    W sum_mask;
    if constexpr (kWordBits<W> == 64) {
        sum_mask = static_cast<W>(kSdPrimaSumMask64[f]);
    } else {
        sum_mask = static_cast<W>(kSdPrimaSumMask32[f]);
    }
    return SdLayout<W>{FieldPlace<W>(0, kSdDifMask[f]), FieldPlace<W>(kSdDif2Position[f], kSdDifMask[f]),
                       FieldPlace<W>(kSdSumPosition[f], sum_mask)};
}

inline SdLayout<uint32_t> sd_secunda_layout(int format) {
    const auto f = static_cast<size_t>(format);
    return SdLayout<uint32_t>{FieldPlace<uint32_t>(0, kSdDifMask[f]),
                              FieldPlace<uint32_t>(kSdDif2Position[f], kSdDifMask[f]),
                              FieldPlace<uint32_t>(kSdSumPosition[f], kSdSecundaSumMask[f])};
}

template <class W>
class SdPrimaExtractor {
public:
    explicit SdPrimaExtractor(SdLayout<W> layout) : layout_(layout) {}

    bool extract(W word, Data<W>& data, iDataElementAcceptor&) const {
        data.dif1 = static_cast<uint32_t>(layout_.dif1(word));
        data.dif2 = static_cast<uint32_t>(layout_.dif2(word));
        data.time = layout_.sum(word);
        return true;
    }

private:
    SdLayout<W> layout_;
};

// Secunda SD words (32-bit streams only). Bit 31 marks a data word; a word
// without it carries the high bits of the sum for the data words that follow
// it, until the next such word.
class SdSecundaExtractor {
public:
    static constexpr uint32_t kDataBit = 0x80000000u;

    SdSecundaExtractor(SdLayout<uint32_t> layout, unsigned high_shift) : layout_(layout), high_shift_(high_shift) {}

    bool extract(uint32_t word, Data<uint32_t>& data, iDataElementAcceptor&) {
        if ((word & kDataBit) == 0) {
            high_part_ = static_cast<uint32_t>(word << high_shift_);
            return false;
        }
        data.dif1 = layout_.dif1(word);
        data.dif2 = layout_.dif2(word);
        data.time = uint64_t{layout_.sum(word)} + high_part_;
        return true;
    }

    // A stream begun anew carries no high part yet.
    void restart() { high_part_ = 0; }

private:
    SdLayout<uint32_t> layout_;
    unsigned high_shift_;
    uint32_t high_part_ = 0;
};

// The last steps: they make the element of the word and hand it to the
// chain, alone or (through the chain's run forms) with the ones around it.
template <class W>
struct EndRd {
    using Element = TdcDataElement;

    static void fill(const Data<W>& data, TdcDataElement& element) {
        element.start_counter = data.start_counter;
        element.channel = data.channel;
        element.time_data = data.time;
        element.time_tag = data.tag;
    }
    static void send_run(iDataElementAcceptor& chain, TdcDataElement* elements, size_t count) {
        chain.accept_tdc_run(elements, count);
    }

    bool extract(W, Data<W>& data, iDataElementAcceptor& chain) const {
        TdcDataElement element;
        fill(data, element);
        chain.accept_tdc(element);
        return true;
    }
};

template <class W>
struct EndSd {
    using Element = DldDataElement;

    static void fill(const Data<W>& data, DldDataElement& element) {
        element.start_counter = data.start_counter;
        element.channel = data.channel;
        element.sum = data.time;
        element.dif1 = data.dif1;
        element.dif2 = data.dif2;
        element.time_tag = data.tag;
    }
    static void send_run(iDataElementAcceptor& chain, DldDataElement* elements, size_t count) {
        chain.accept_dld_run(elements, count);
    }

    bool extract(W, Data<W>& data, iDataElementAcceptor& chain) const {
        DldDataElement element;
        fill(data, element);
        chain.accept_dld(element);
        return true;
    }
};

// A fixed sequence of extractors, run in order on a zeroed work record until
// one of them stops the word. The last one hands the element to the chain,
// or (through `make`) leaves it to the caller, who hands on whole runs.
template <class W, class... Steps>
class Pipeline {
    using Last = std::tuple_element_t<sizeof...(Steps) - 1, std::tuple<Steps...>>;

public:
    using Word = W;
    using Element = typename Last::Element;

    explicit Pipeline(Steps... steps) : steps_(std::move(steps)...) {}

    void accept(W word, iDataElementAcceptor& chain) {
        Data<W> data{};
        run<0, sizeof...(Steps)>(word, data, chain);
    }

    // The element of one data word, made in `element`; false when a step
    // stops the word.
    bool make(W word, Element& element, iDataElementAcceptor& chain) {
        Data<W> data{};
        if (!run<0, sizeof...(Steps) - 1>(word, data, chain)) return false;
        Last::fill(data, element);
        return true;
    }

    static void send_run(iDataElementAcceptor& chain, Element* elements, size_t count) {
        Last::send_run(chain, elements, count);
    }

    template <size_t I>
    const auto& step() const {
        return std::get<I>(steps_);
    }

    // Forgets what the steps carry from word to word: each step that carries
    // something offers restart().
    void restart() {
        std::apply([](auto&... steps) { (restart_step(steps), ...); }, steps_);
    }

private:
    template <class S, class = void>
    struct Restarts : std::false_type {};
    template <class S>
    struct Restarts<S, std::void_t<decltype(std::declval<S&>().restart())>> : std::true_type {};

    template <class S>
    static void restart_step(S& step) {
        if constexpr (Restarts<S>::value) step.restart();
    }

    // Steps I up to End (exclusive); false when one of them stops the word.
    template <size_t I, size_t End>
    bool run(W word, Data<W>& data, iDataElementAcceptor& chain) {
        if constexpr (I < End) {
            if (!std::get<I>(steps_).extract(word, data, chain)) return false;
            return run<I + 1, End>(word, data, chain);
        } else {
            return true;
        }
    }

    std::tuple<Steps...> steps_;
};

} // namespace fe
} // namespace dp
