/*
 * Turns TDC and DLD event records into 32-bit or 64-bit stream words. The factory at the end picks
 * a builder by the kind in the format parameters, and the builder sets up its placers from them
 * once, at construction. From then on the placers compute each word, which goes singly to a
 * destination or, through one shared loop, into the caller's array.
 */
#include "udps/BufferElementBuilder.h"

#include <cstdint>

#include "core/errors.h"
#include "udps/EventWordPlacers.h"

namespace udps {

namespace {

// One word per event, so out[k] belongs to events[k]; with a count of 0 neither pointer is
// touched.
template <class Word, class Placers, class Record>
size_t pack_run(const Placers& held, const Record* events, size_t count, Word* out) {
    // Stores through `out` cannot alias this local copy, so its values need not be reloaded for
    // each event as those behind the reference might.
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

    // `out` stays untouched here, so a caller must go by the returned count.
    size_t pack_dld(const DldEventRecord*, size_t, Word*) const override { return 0; }
    size_t pack_tdc(const TdcEventRecord* events, size_t count, Word* out) const override {
        return pack_run(placers_, events, count, out);
    }

    std::string describe() const override {
        std::string text;
        // Each part brings its own separator: with only a start counter present the text is "start
        // counter | tdc", with none just "tdc".
        if (p_.time_tag.present()) text += "time tag | ";
        if (p_.sign_counter.present()) text += "sign counter | ";
        if (p_.start_counter.present()) text += "start counter | ";
        return text + "tdc";
    }

private:
    // Read only by describe(); packing relies on placers_ alone.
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
    // Reached by any kind without a case above, since the switch has no default.
    throw error::NotImplemented("StreamDataPipe[564]: Only TDC and DLD implemented");
}

// The template's body is visible only in this source file, so another word type needs its own
// instantiation here to link.
template std::unique_ptr<iBufferElementBuilder<uint32_t>> make_element_builder(const StreamFormatParams<uint32_t>&);
template std::unique_ptr<iBufferElementBuilder<uint64_t>> make_element_builder(const StreamFormatParams<uint64_t>&);

} // namespace udps
