#include "udps/BufferElementBuilder.h"

#include <cstdint>

#include "core/errors.h"

namespace udps {

namespace {

// (value AND mask) moved to the field's place; the shift count wraps at the
// word width as the hardware's shifter does.
template <class Word>
Word place(const StreamField<Word>& field, uint64_t value) {
    constexpr unsigned kBits = sizeof(Word) * 8;
    return static_cast<Word>((static_cast<Word>(value) & field.mask) << (field.position % kBits));
}

template <class Word>
class TdcElementBuilder final : public iBufferElementBuilder<Word> {
public:
    explicit TdcElementBuilder(const StreamFormatParams<Word>& params) : p_(params) {}

    void build_dld(const DldEventRecord&, iStreamDestination<Word>&) override {}

    void build_tdc(const TdcEventRecord& event, iStreamDestination<Word>& destination) override {
        destination.put_word(word_of(event));
    }

    size_t pack_dld(const DldEventRecord*, size_t, Word*) const override { return 0; }
    size_t pack_tdc(const TdcEventRecord* events, size_t count, Word* out) const override {
        for (size_t k = 0; k < count; ++k) out[k] = word_of(events[k]);
        return count;
    }

    std::string describe() const override {
        std::string text;
        if (p_.time_tag.present()) text += "time tag | ";
        if (p_.sign_counter.present()) text += "sign counter | ";
        if (p_.start_counter.present()) text += "start counter | ";
        return text + "tdc";
    }

private:
    Word word_of(const TdcEventRecord& event) const {
        Word word = place(p_.time_data, event.time_data) | place(p_.channel, event.channel);
        if (p_.start_counter.present()) word |= place(p_.start_counter, event.start_counter);
        if (p_.sign_counter.present()) word |= place(p_.sign_counter, event.master_rst_counter);
        if (p_.time_tag.present()) word |= place(p_.time_tag, event.time_tag);
        return word;
    }

    StreamFormatParams<Word> p_;
};

template <class Word>
class DldElementBuilder final : public iBufferElementBuilder<Word> {
public:
    explicit DldElementBuilder(const StreamFormatParams<Word>& params) : p_(params) {}

    void build_dld(const DldEventRecord& event, iStreamDestination<Word>& destination) override {
        destination.put_word(word_of(event));
    }

    void build_tdc(const TdcEventRecord&, iStreamDestination<Word>&) override {}

    size_t pack_dld(const DldEventRecord* events, size_t count, Word* out) const override {
        for (size_t k = 0; k < count; ++k) out[k] = word_of(events[k]);
        return count;
    }
    size_t pack_tdc(const TdcEventRecord*, size_t, Word*) const override { return 0; }

    // A DLD word carries no time tag, but the format names one: the text says so.
    std::string describe() const override {
        std::string text;
        if (p_.rst_counter.present()) text += "rst counter | ";
        if (p_.time_tag.present()) text += "time tag | ";
        if (p_.start_counter.present()) text += "start counter | ";
        return text + "dld";
    }

private:
    Word word_of(const DldEventRecord& event) const {
        Word word = place(p_.dif1, event.dif1) | place(p_.dif2, event.dif2) |
                    place(p_.sum, static_cast<uint64_t>(event.sum));
        if (p_.start_counter.present()) word |= place(p_.start_counter, event.start_counter);
        if (p_.rst_counter.present()) word |= place(p_.rst_counter, event.master_rst_counter);
        return word;
    }

    StreamFormatParams<Word> p_;
};

} // namespace

template <class Word>
std::unique_ptr<iBufferElementBuilder<Word>> make_element_builder(const StreamFormatParams<Word>& params) {
    switch (params.kind) {
    case ElementKind::Tdc: return std::make_unique<TdcElementBuilder<Word>>(params);
    case ElementKind::Dld: return std::make_unique<DldElementBuilder<Word>>(params);
    }
    throw error::NotImplemented("StreamDataPipe[564]: Only TDC and DLD implemented");
}

template std::unique_ptr<iBufferElementBuilder<uint32_t>> make_element_builder(const StreamFormatParams<uint32_t>&);
template std::unique_ptr<iBufferElementBuilder<uint64_t>> make_element_builder(const StreamFormatParams<uint64_t>&);

} // namespace udps
