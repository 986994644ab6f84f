#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "udps/EventRecords.h"
#include "udps/StreamDestination.h"
#include "udps/StreamFormatParams.h"

namespace udps {

// Packs one event into one word of the stream's format and writes it. A
// builder handles events of its own kind only: a DLD builder's build_tdc and
// a TDC builder's build_dld write nothing.
template <class Word>
class iBufferElementBuilder {
public:
    virtual ~iBufferElementBuilder() = default;
    virtual void build_dld(const DldEventRecord& event, iStreamDestination<Word>& destination) = 0;
    virtual void build_tdc(const TdcEventRecord& event, iStreamDestination<Word>& destination) = 0;
    // A run of `count` events packed into `out` (room for `count` words),
    // one word per event of the builder's kind, in order; returns the words
    // written (0 for a run of the other kind).
    virtual size_t pack_dld(const DldEventRecord* events, size_t count, Word* out) const = 0;
    virtual size_t pack_tdc(const TdcEventRecord* events, size_t count, Word* out) const = 0;
    // The fields the words carry, outermost part first, e.g.
    // "time tag | sign counter | start counter | tdc".
    virtual std::string describe() const = 0;
};

// error::NotImplemented for a kind other than TDC and DLD.
template <class Word>
std::unique_ptr<iBufferElementBuilder<Word>> make_element_builder(const StreamFormatParams<Word>& params);

} // namespace udps
