#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include "dp/bulk/FormatFields.h"
#include "dp/chain/DataElements.h"
#include "vocabulary/contracts/iPackedOutput.h"
#include "zkTDC1.h"

namespace dp {

// Packs an element back into one word of the device's input format and
// writes it.
template <class E>
class iDataElementPacker {
public:
    virtual ~iDataElementPacker() = default;
    virtual void pack(const E& element, vocabulary::iPackedOutput& output) const = 0;
};

using iTdcDataElementPacker = iDataElementPacker<TdcDataElement>;
using iDldDataElementPacker = iDataElementPacker<DldDataElement>;

// Which element member a format field takes. Time data and sum both carry an
// element's time; a TDC element has no dif1 or dif2 and adds nothing there.
struct FieldExtractorChannel {
    template <class E>
    static constexpr bool has = true;
    template <class E>
    static uint64_t take(const E& e) {
        return e.channel;
    }
};
struct FieldExtractorTime {
    template <class E>
    static constexpr bool has = true;
    static uint64_t take(const TdcDataElement& e) { return e.time_data; }
    static uint64_t take(const DldDataElement& e) { return e.sum; }
};
struct FieldExtractorTimeTag {
    template <class E>
    static constexpr bool has = true;
    template <class E>
    static uint64_t take(const E& e) {
        return e.time_tag;
    }
};
struct FieldExtractorStartCounter {
    template <class E>
    static constexpr bool has = true;
    template <class E>
    static uint64_t take(const E& e) {
        return e.start_counter;
    }
};
struct FieldExtractorDif1 {
    template <class E>
    static constexpr bool has = std::is_same_v<E, DldDataElement>;
    static uint64_t take(const DldDataElement& e) { return e.dif1; }
};
struct FieldExtractorDif2 {
    template <class E>
    static constexpr bool has = std::is_same_v<E, DldDataElement>;
    static uint64_t take(const DldDataElement& e) { return e.dif2; }
};

namespace packing {

// One link of a packer: ORs its part into the word, then hands it on.
template <class W, class E>
class iFieldPacker {
public:
    virtual ~iFieldPacker() = default;
    virtual void pack(const E& element, W word, vocabulary::iPackedOutput& output) const = 0;
};

template <class W, class E>
class EndPacker final : public iFieldPacker<W, E> {
public:
    void pack(const E&, W word, vocabulary::iPackedOutput& output) const override {
        if constexpr (sizeof(W) == 4) {
            output.write32(word);
        } else {
            output.write64(word);
        }
    }
};

template <class W, class E, class F>
class OneFieldPacker final : public iFieldPacker<W, E> {
public:
    OneFieldPacker(format::FieldPlace<W> place, std::unique_ptr<iFieldPacker<W, E>> next)
        : mask_(place.mask), position_(place.position), next_(std::move(next)) {}

    void pack(const E& element, W word, vocabulary::iPackedOutput& output) const override {
        // A member wider than the word is cut to the word first.
        const W value = static_cast<W>(F::take(element));
        next_->pack(element, static_cast<W>(word | static_cast<W>((value & mask_) << position_)), output);
    }

private:
    W mask_;
    unsigned position_;
    std::unique_ptr<iFieldPacker<W, E>> next_;
};

} // namespace packing

template <class W, class E>
class DataElementPacker final : public iDataElementPacker<E> {
public:
    explicit DataElementPacker(std::unique_ptr<packing::iFieldPacker<W, E>> first) : first_(std::move(first)) {}
    void pack(const E& element, vocabulary::iPackedOutput& output) const override {
        first_->pack(element, W{0}, output);
    }

private:
    std::unique_ptr<packing::iFieldPacker<W, E>> first_;
};

// Packers of the input format's layout; error::NotImplemented for a word
// width other than 32 or 64 bits.
std::unique_ptr<iTdcDataElementPacker> make_tdc_packer(const zk_tdc_format& format);
std::unique_ptr<iDldDataElementPacker> make_dld_packer(const zk_tdc_format& format);

} // namespace dp
