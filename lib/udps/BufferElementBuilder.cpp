#include "udps/BufferElementBuilder.h"

#include <cstdint>

#include "core/errors.h"

namespace udps {

namespace {

// A field of the output word: (value AND mask) moved to its place, the
// shift count wrapped at the word width as the hardware's shifter does. A
// field the format leaves out has mask 0 and adds nothing.
template <class Word>
struct Placer {
    Word mask;
    unsigned shift;
    explicit Placer(const StreamField<Word>& field)
        : mask(field.mask), shift(static_cast<unsigned>(field.position % (sizeof(Word) * 8))) {}
    Word of(uint64_t value) const { return static_cast<Word>((static_cast<Word>(value) & mask) << shift); }
};

// The fields of a word, taken out of the format once. A run is packed from
// a local copy, so that the compiler keeps them in registers instead of
// reading them again after every store to the output.
template <class Word>
struct TdcPlacers {
    Placer<Word> time, channel, start_counter, sign_counter, time_tag;
    explicit TdcPlacers(const StreamFormatParams<Word>& p)
        : time(p.time_data),
          channel(p.channel),
          start_counter(p.start_counter),
          sign_counter(p.sign_counter),
          time_tag(p.time_tag) {}
    Word word_of(const TdcEventRecord& e) const {
        Word word = time.of(e.time_data) | channel.of(e.channel);
        if (start_counter.mask != 0) word |= start_counter.of(e.start_counter);
        if (sign_counter.mask != 0) word |= sign_counter.of(e.master_rst_counter);
        if (time_tag.mask != 0) word |= time_tag.of(e.time_tag);
        return word;
    }
};

template <class Word>
struct DldPlacers {
    Placer<Word> dif1, dif2, sum, start_counter, rst_counter;
    explicit DldPlacers(const StreamFormatParams<Word>& p)
        : dif1(p.dif1), dif2(p.dif2), sum(p.sum), start_counter(p.start_counter), rst_counter(p.rst_counter) {}
    Word word_of(const DldEventRecord& e) const {
        Word word = dif1.of(e.dif1) | dif2.of(e.dif2) | sum.of(static_cast<uint64_t>(e.sum));
        if (start_counter.mask != 0) word |= start_counter.of(e.start_counter);
        if (rst_counter.mask != 0) word |= rst_counter.of(e.master_rst_counter);
        return word;
    }
};

template <class Word, class Placers, class Record>
size_t pack_run(const Placers& held, const Record* events, size_t count, Word* out) {
    const Placers placers = held;
    for (size_t k = 0; k < count; ++k) out[k] = placers.word_of(events[k]);
    return count;
}

template <class Word>
class TdcElementBuilder final : public iBufferElementBuilder<Word> {
public:
    explicit TdcElementBuilder(const StreamFormatParams<Word>& params) : p_(params), placers_(params) {}

    void build_dld(const DldEventRecord&, iStreamDestination<Word>&) override {}

    void build_tdc(const TdcEventRecord& event, iStreamDestination<Word>& destination) override {
        destination.put_word(placers_.word_of(event));
    }

    size_t pack_dld(const DldEventRecord*, size_t, Word*) const override { return 0; }
    size_t pack_tdc(const TdcEventRecord* events, size_t count, Word* out) const override {
        return pack_run(placers_, events, count, out);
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
    TdcPlacers<Word> placers_;
};

template <class Word>
class DldElementBuilder final : public iBufferElementBuilder<Word> {
public:
    explicit DldElementBuilder(const StreamFormatParams<Word>& params) : p_(params), placers_(params) {}

    void build_dld(const DldEventRecord& event, iStreamDestination<Word>& destination) override {
        destination.put_word(placers_.word_of(event));
    }

    void build_tdc(const TdcEventRecord&, iStreamDestination<Word>&) override {}

    size_t pack_dld(const DldEventRecord* events, size_t count, Word* out) const override {
        return pack_run(placers_, events, count, out);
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
    StreamFormatParams<Word> p_;
    DldPlacers<Word> placers_;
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
