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
        Word word = place(p_.time_data, event.time_data) | place(p_.channel, event.channel);
        if (p_.start_counter.present()) word |= place(p_.start_counter, event.start_counter);
        if (p_.sign_counter.present()) word |= place(p_.sign_counter, event.master_rst_counter);
        if (p_.time_tag.present()) word |= place(p_.time_tag, event.time_tag);
        destination.put_word(word);
    }

    std::string describe() const override {
        std::string text;
        if (p_.time_tag.present()) text += "time tag | ";
        if (p_.sign_counter.present()) text += "sign counter | ";
        if (p_.start_counter.present()) text += "start counter | ";
        return text + "tdc";
    }

private:
    StreamFormatParams<Word> p_;
};

template <class Word>
class DldElementBuilder final : public iBufferElementBuilder<Word> {
public:
    explicit DldElementBuilder(const StreamFormatParams<Word>& params) : p_(params) {}

    void build_dld(const DldEventRecord& event, iStreamDestination<Word>& destination) override {
        Word word = place(p_.dif1, event.dif1) | place(p_.dif2, event.dif2) |
                    place(p_.sum, static_cast<uint64_t>(event.sum));
        if (p_.start_counter.present()) word |= place(p_.start_counter, event.start_counter);
        if (p_.rst_counter.present()) word |= place(p_.rst_counter, event.master_rst_counter);
        destination.put_word(word);
    }

    void build_tdc(const TdcEventRecord&, iStreamDestination<Word>&) override {}

    // A DLD word carries no time tag, but the format names one: the text says so.
    std::string describe() const override {
        std::string text;
        if (p_.rst_counter.present()) text += "rst counter | ";
        if (p_.time_tag.present()) text += "time tag | ";
        if (p_.start_counter.present()) text += "start counter | ";
        return text + "dld";
    }

private:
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
