#include "dp/zero/ZeroLoop.h"

#include <cstring>

#include "core/pipes/BytesPipe.h"
#include "dp/loops/ReadBlocks.h"
#include "dp/loops/RawBulkDump.h"
#include "dp/zero/events/EventEmission.h"
#include "dp/zero/flow/MeasurementFlow.h"
#include "dp/zero/flow/OlderFlimStream.h"
#include "dp/zero/flow/WordDispatch.h"
#include "dp/zero/roads/PackedTdcWords.h"
#include "dp/zero/roads/PlainDldWords.h"
#include "dp/zero/roads/PlainQuadHits.h"
#include "dp/zero/roads/PlainTdcWords.h"
#include "dp/zero/roads/PlainWords.h"
#include "dp/zero/roads/StartCounterTdcWords.h"

namespace dp {

template <class Word, ZeroVariant V>
ZeroLoop<Word, V>::ZeroLoop(iZeroHost& host)
    : reader_(kBufferBytes, sizeof(Word), host.start_gate()), parts_(host, kBufferBytes) {
    // The very first block starts with 64 bytes of Nops of the stream's own
    // width: 32-bit Nops in a 64-bit stream would read as data words.
    const Word nop = zero::StreamWords<Word>::kAllOnes - 1;
    unsigned char nops[64];
    for (size_t k = 0; k < 64 / sizeof(Word); ++k) std::memcpy(nops + sizeof(Word) * k, &nop, sizeof(Word));
    reader_.put_front(nops, sizeof nops);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::run() {
    const RawDumpSettings dump_settings = parts_.host.raw_dump_settings();
    dumps_ = dumps_raw_blocks(dump_settings, true);
    // With new signs -1 carries nothing either.
    const RawDumpFormat format = sizeof(Word) == 8           ? RawDumpFormat::Pairs32
                                 : parts_.settings.new_signs ? RawDumpFormat::Words32WithoutEnds
                                                             : RawDumpFormat::Words32;
    dump_.emplace(dump_settings.path, format);
    read_blocks(parts_.host, reader_, *this);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::block(BlockReader& reader) {
    const size_t block = reader.held();
    // The look-ahead tail and any part word are decoded with the next block,
    // so that the local time sorting can look ahead into them.
    size_t tail = 8 * static_cast<size_t>(parts_.settings.look_ahead) + block % 8;
    if (tail > block) tail = block;
    const size_t decodable = (block - tail) / sizeof(Word) * sizeof(Word);
    if (decodable < 4) {
        reader.keep_from(0);
        return;
    }
    if (dumps_) dump_->append(reader.data(), decodable);
    decode(reader.data(), decodable / sizeof(Word), block / sizeof(Word));
    // The rest of the block belongs to the next start, which the reader
    // brings anew from the word after the end.
    if (start_over()) return;
    const size_t realigned = zero::OlderFlimStream<Word, V>(parts_).realignment(reader.data(), block, decodable);
    reader.keep_from(decodable - realigned);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::end_start(BlockReader& reader) {
    zero::ZeroParts<Word, V>& p = parts_;
    // The whole words carried for the look-ahead are the stream's last:
    // decoded now as the next block would have decoded them. A part word
    // can never be completed.
    const size_t words = reader.held() / sizeof(Word);
    p.measurement.start_over = false;
    if (words != 0) {
        if (dumps_) dump_->append(reader.data(), words * sizeof(Word));
        decode(reader.data(), words, words);
    }
    if (!p.measurement.start_over) zero::MeasurementFlow<Word, V>(p).end_where_it_stands();
    // The next start's stream begins again at the beginning of the word
    // file.
    p.forget_stream();
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::decode(unsigned char* words, size_t count, size_t readable) {
    zero::ZeroParts<Word, V>& p = parts_;
    p.measurement.start_over = false;
    p.block.bytes = words;
    p.block.readable = readable > count ? readable : count;
    p.targets.look_up(p.host);
    for (size_t i = 0; i < count; ++i) {
        if (zero::PlainWords<Word, V>(p).ahead()) {
            i = plain_words(i, count);
            if (i == count) break;
        }
        // A word overwritten by the end word and decoded again stays the
        // same word of the stream.
        reader_.goes_on_after(static_cast<int64_t>((i + 1) * sizeof(Word)));
        while (zero::WordDispatch<Word, V>(p).dispatch(i)) {
        }
        if (p.hit.pending) zero::EventEmission<Word, V>(p).tdc_event();
        if (p.draft.ready) zero::EventEmission<Word, V>(p).dld_event();
        if (start_over()) break;
    }
    p.pass_events();
}

template <class Word, ZeroVariant V>
size_t ZeroLoop<Word, V>::plain_words(size_t i, size_t count) {
    zero::ZeroParts<Word, V>& p = parts_;
    if (!p.settings.in.time.present()) {
        zero::PlainDldWords<Word, V> dld(p);
        return dld.ahead() ? dld.words(i, count) : zero::PlainWords<Word, V>(p).dld_words(i, count);
    }
    zero::PlainTdcWords<Word, V> tdc(p);
    if (tdc.ahead()) return tdc.words(zero::PackedTdcWords<Word, V>(p).words(i, count), count);
    zero::StartCounterTdcWords<Word, V> counted(p);
    if (counted.ahead()) return counted.words(i, count);
    zero::PlainQuadHits<Word, V> quads(p);
    if (quads.ahead()) return quads.words(i, count);
    return zero::PlainWords<Word, V>(p).tdc_words(i, count);
}

template class ZeroLoop<uint32_t, ZeroVariant::Zero>;
template class ZeroLoop<uint64_t, ZeroVariant::Zero>;
template class ZeroLoop<uint32_t, ZeroVariant::Two>;
template class ZeroLoop<uint64_t, ZeroVariant::Two>;

namespace {

template <class Word, ZeroVariant V>
class LoopRunner final : public ZeroProcessing::Runner {
public:
    explicit LoopRunner(iZeroHost& host) : loop_(host) {}
    void run() override { loop_.run(); }

private:
    ZeroLoop<Word, V> loop_;
};

template <ZeroVariant V>
std::unique_ptr<ZeroProcessing::Runner> make_runner(iZeroHost& host) {
    if (host.input_total_bits() == 64) return std::make_unique<LoopRunner<uint64_t, V>>(host);
    return std::make_unique<LoopRunner<uint32_t, V>>(host);
}

} // namespace

ZeroProcessing::ZeroProcessing(iZeroHost& host, ZeroVariant variant)
    : loop_(variant == ZeroVariant::Two ? make_runner<ZeroVariant::Two>(host)
                                        : make_runner<ZeroVariant::Zero>(host)) {}

void ZeroProcessing::run() { loop_->run(); }

} // namespace dp
