#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "zkTDC1.h"

// The fields of a stream format record as a list that visitors walk, so that
// whatever is built from a format (the bulk-file packers) is decided once per
// field when it is built, never per word.
namespace dp::format {

// Where a field sits in a word: (word >> position) & mask.
template <class W>
struct FieldPlace {
    unsigned position = 0;
    W mask = 0;
};

template <class W>
class iFieldAcceptor {
public:
    virtual ~iFieldAcceptor() = default;
    virtual void milliseconds_to_flow() = 0;
    virtual void separators_to_flow() = 0;
    virtual void stat_to_flow() = 0;
    // No field calls it.
    virtual void reserved() {}
    virtual void sum(const FieldPlace<W>& place) = 0;
    virtual void dif2(const FieldPlace<W>& place) = 0;
    virtual void dif1(const FieldPlace<W>& place) = 0;
    virtual void start_counter(const FieldPlace<W>& place) = 0;
    virtual void time_tag(const FieldPlace<W>& place) = 0;
    virtual void time_data(const FieldPlace<W>& place) = 0;
    virtual void channel(const FieldPlace<W>& place) = 0;
};

// One entry of the list: tells the acceptor what it is, then lets the rest
// of the list accept the acceptor.
template <class W>
class iField {
public:
    virtual ~iField() = default;
    virtual void accept(iFieldAcceptor<W>& acceptor) const = 0;
};

template <class W>
class ListEnd final : public iField<W> {
public:
    void accept(iFieldAcceptor<W>&) const override {}
};

template <class W, void (iFieldAcceptor<W>::*Visit)(const FieldPlace<W>&)>
class PlacedField final : public iField<W> {
public:
    PlacedField(FieldPlace<W> place, std::unique_ptr<iField<W>> next) : place_(place), next_(std::move(next)) {}
    void accept(iFieldAcceptor<W>& acceptor) const override {
        (acceptor.*Visit)(place_);
        next_->accept(acceptor);
    }

private:
    FieldPlace<W> place_;
    std::unique_ptr<iField<W>> next_;
};

template <class W, void (iFieldAcceptor<W>::*Visit)()>
class Flag final : public iField<W> {
public:
    explicit Flag(std::unique_ptr<iField<W>> next) : next_(std::move(next)) {}
    void accept(iFieldAcceptor<W>& acceptor) const override {
        (acceptor.*Visit)();
        next_->accept(acceptor);
    }

private:
    std::unique_ptr<iField<W>> next_;
};

template <class W>
using FieldChannel = PlacedField<W, &iFieldAcceptor<W>::channel>;
template <class W>
using FieldTimeData = PlacedField<W, &iFieldAcceptor<W>::time_data>;
template <class W>
using FieldTimeTag = PlacedField<W, &iFieldAcceptor<W>::time_tag>;
template <class W>
using FieldStartCounter = PlacedField<W, &iFieldAcceptor<W>::start_counter>;
template <class W>
using FieldDif1 = PlacedField<W, &iFieldAcceptor<W>::dif1>;
template <class W>
using FieldDif2 = PlacedField<W, &iFieldAcceptor<W>::dif2>;
template <class W>
using FieldSum = PlacedField<W, &iFieldAcceptor<W>::sum>;
template <class W>
using FlagSeparatorsToFlow = Flag<W, &iFieldAcceptor<W>::separators_to_flow>;
template <class W>
using FlagStatToFlow = Flag<W, &iFieldAcceptor<W>::stat_to_flow>;
template <class W>
using FlagMillisecondsToFlow = Flag<W, &iFieldAcceptor<W>::milliseconds_to_flow>;

// 2^width - 1 in the word's own width; a width of the whole word or more
// gives every bit.
template <class W>
constexpr W field_mask(unsigned width) {
    return width >= static_cast<unsigned>(std::numeric_limits<W>::digits) ? static_cast<W>(~W{0})
                                                                          : static_cast<W>((W{1} << width) - 1);
}

// The list of a format record, in record order: channel, time data, time
// tag, start counter, dif1, dif2, sum, the second sum field (bytes 15 and
// 16), then the flags of the flow byte. A field of width 0 is absent.
template <class W>
std::unique_ptr<iField<W>> make_field_list(const zk_tdc_format& f) {
    std::unique_ptr<iField<W>> list = std::make_unique<ListEnd<W>>();
    // Built from the end, each entry in front of the ones after it.
    if (f.flow_flags & 4u) list = std::make_unique<FlagMillisecondsToFlow<W>>(std::move(list));
    if (f.flow_flags & 2u) list = std::make_unique<FlagStatToFlow<W>>(std::move(list));
    if (f.flow_flags & 1u) list = std::make_unique<FlagSeparatorsToFlow<W>>(std::move(list));
    const auto place = [](uint8_t position, uint8_t width) { return FieldPlace<W>{position, field_mask<W>(width)}; };
    if (f.sign_counter_length != 0)
        list = std::make_unique<FieldSum<W>>(place(f.sign_counter_offset, f.sign_counter_length), std::move(list));
    if (f.sum_length != 0) list = std::make_unique<FieldSum<W>>(place(f.sum_offset, f.sum_length), std::move(list));
    if (f.dif2_length != 0)
        list = std::make_unique<FieldDif2<W>>(place(f.dif2_offset, f.dif2_length), std::move(list));
    if (f.dif1_length != 0)
        list = std::make_unique<FieldDif1<W>>(place(f.dif1_offset, f.dif1_length), std::move(list));
    if (f.start_counter_length != 0)
        list = std::make_unique<FieldStartCounter<W>>(place(f.start_counter_offset, f.start_counter_length),
                                                      std::move(list));
    if (f.time_tag_length != 0)
        list = std::make_unique<FieldTimeTag<W>>(place(f.time_tag_offset, f.time_tag_length), std::move(list));
    if (f.time_data_length != 0)
        list = std::make_unique<FieldTimeData<W>>(place(f.time_data_offset, f.time_data_length), std::move(list));
    if (f.channel_length != 0)
        list = std::make_unique<FieldChannel<W>>(place(f.channel_offset, f.channel_length), std::move(list));
    return list;
}

// The word width of a stream, as a value that visitors take.
class iBitLengthAcceptor {
public:
    virtual ~iBitLengthAcceptor() = default;
    virtual void length64() = 0;
    virtual void length32() = 0;
};

class iBitLength {
public:
    virtual ~iBitLength() = default;
    virtual void accept(iBitLengthAcceptor& acceptor) const = 0;
};

class Length32 final : public iBitLength {
public:
    void accept(iBitLengthAcceptor& acceptor) const override { acceptor.length32(); }
};

class Length64 final : public iBitLength {
public:
    void accept(iBitLengthAcceptor& acceptor) const override { acceptor.length64(); }
};

// The word width of the record's total bits; error::NotImplemented
// "iFormatAcceptor[190]: requested total bit length is not supported" for
// anything but 32 and 64.
std::unique_ptr<iBitLength> bit_length_of(const zk_tdc_format& f);

} // namespace dp::format
