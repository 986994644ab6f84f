/*
 * Builds the chain that turns an element back into a word of a given format. The record's total
 * bits select the word type, a builder then visits the field list once and stacks a packer per
 * usable field, and the finished chain is wrapped behind the element's interface. Masks and
 * positions are copied into the links, so packing does not read the format record again.
 */
#include "dp/bulk/DataElementPacker.h"

#include <type_traits>

namespace dp {

namespace {

// Walks a format's field list and puts one field packer in front of the
// chain built so far for every field the element has; the flags add
// nothing.
template <class W, class E>
class PackerBuilder final : public format::iFieldAcceptor<W> {
public:
    using Place = format::FieldPlace<W>;

    void milliseconds_to_flow() override {}
    void separators_to_flow() override {}
    void stat_to_flow() override {}
    void sum(const Place& place) override { add<FieldExtractorTime>(place); }
    void dif2(const Place& place) override { add<FieldExtractorDif2>(place); }
    void dif1(const Place& place) override { add<FieldExtractorDif1>(place); }
    void start_counter(const Place& place) override { add<FieldExtractorStartCounter>(place); }
    void time_tag(const Place& place) override { add<FieldExtractorTimeTag>(place); }
    void time_data(const Place& place) override { add<FieldExtractorTime>(place); }
    void channel(const Place& place) override { add<FieldExtractorChannel>(place); }

    // Call this last: it leaves head_ null, and a link added afterwards would have no successor to
    // hand the word to.
    std::unique_ptr<packing::iFieldPacker<W, E>> take() { return std::move(head_); }

private:
    template <class F>
    void add(const Place& place) {
        // The branch must be discarded at compile time: the dif1 and dif2 extractors have no take
        // for a TDC element, so building their link would not compile.
        if constexpr (F::template has<E>) {
            // A field placed beyond the word has no bits in it.
            if (place.position >= static_cast<unsigned>(std::numeric_limits<W>::digits)) return;
            // Links run in reverse list order, which is harmless because each only ORs its own
            // bits in: channel 3 under a four-bit mask at position 28 adds 0x30000000.
            head_ = std::make_unique<packing::OneFieldPacker<W, E, F>>(place, std::move(head_));
        }
    }

    // Starting from the end packer means a format without usable fields still writes one word,
    // zero.
    std::unique_ptr<packing::iFieldPacker<W, E>> head_ = std::make_unique<packing::EndPacker<W, E>>();
};

template <class E>
class PackerForLength final : public format::iBitLengthAcceptor {
public:
    explicit PackerForLength(const zk_tdc_format& format) : format_(format) {}

    void length64() override { result = build<uint64_t>(); }
    void length32() override { result = build<uint32_t>(); }

    std::unique_ptr<iDataElementPacker<E>> result;

private:
    template <class W>
    std::unique_ptr<iDataElementPacker<E>> build() const {
        PackerBuilder<W, E> builder;
        format::make_field_list<W>(format_)->accept(builder);
        return std::make_unique<DataElementPacker<W, E>>(builder.take());
    }

    const zk_tdc_format& format_;
};

template <class E>
std::unique_ptr<iDataElementPacker<E>> make_packer(const zk_tdc_format& format) {
    PackerForLength<E> acceptor(format);
    format::bit_length_of(format)->accept(acceptor);
    // accept has filled the result by now, or bit_length_of has thrown.
    return std::move(acceptor.result);
}

} // namespace

std::unique_ptr<iTdcDataElementPacker> make_tdc_packer(const zk_tdc_format& format) {
    return make_packer<TdcDataElement>(format);
}

std::unique_ptr<iDldDataElementPacker> make_dld_packer(const zk_tdc_format& format) {
    return make_packer<DldDataElement>(format);
}

} // namespace dp
