#include "dp/zero/ZeroLoop.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Log1.h"
#include "core/pipes/BytesPipe.h"
#include "device/ClientWordBuffer.h"
#include "device/DLDCommonData.h"
#include "device/iTransformation.h"
#include "device/threads/EOMAcceptor.h"
#include "dp/channels/BridgeDelivery.h"
#include "dp/loops/BlockReader.h"
#include "dp/loops/ClientStreamMarkers.h"
#include "dp/loops/LoopFlags.h"
#include "dp/loops/MeasurementHandOver.h"
#include "dp/loops/RawBulkDump.h"
#include "dp/unpack/FieldExtractors.h"
#include "dp/unpack/FourWords.h"
#include "dp/zero/LookAheadDepth.h"
#include "dp/zero/PlainTdcHits.h"
#include "dp/zero/StatisticsRows.h"
#include "dp/zero/flim/OlderFlimSigns.h"
#include "udps/iProcessorDataOutput.h"

namespace dp {

namespace {

constexpr unsigned kEndOfMeasure = 0;
constexpr unsigned kMasterRst = 1;
constexpr unsigned kSubDeviceNumberFollow = 2;
constexpr unsigned kDummyNop = 3;
constexpr unsigned kSignCounterRising = 4;
constexpr unsigned kSignCounterFalling = 5;
constexpr unsigned kLineEndWithMsb = 6;
constexpr unsigned kPixelBeginWithMsb = 9;
constexpr unsigned kMillisecondTick = 10;
constexpr unsigned kStatBegin = 11;
constexpr unsigned kStartMeasure = 12;
constexpr unsigned kRamBegin = 13;
constexpr unsigned kNop = 14;
constexpr unsigned kMinusOne = 15;

constexpr uint32_t kNopLimit = 65536;
constexpr uint32_t kBadAcquisitionLimit = 10000;
constexpr uint64_t kStartCounterUnit = 77760;

// Debug time weights of one-dimensional delay lines: where each histogram
// starts on the time axis.
constexpr uint32_t kStatisticsWeightBase = 2000;
constexpr uint32_t kTdcPairWeightBase = 1600;
constexpr uint32_t kDldPairWeightBase = 600;
constexpr size_t kDldPairWeights = 256;

#if defined(__SSE2__)
// Packs plain hits of 32-bit words straight into a stream pipe's stage,
// from the word at next() on: four at a time where four words without a
// sign follow and four fit, one at a time elsewhere. Each offer of the
// stage takes at most `per_offer` words and stops at a sign or `count`.
class PlainTdcPacker final : public udps::iTdcWordPacker {
public:
    PlainTdcPacker(const PlainTdcHits& hits, const unsigned char* block, size_t from, size_t count,
                   const udps::TdcEventRecord& fill, size_t per_offer)
        : hits_(hits), block_(block), next_(from), count_(count), fill_(fill), per_offer_(per_offer) {}

    size_t next() const { return next_; }

    void pack(udps::iTdcWordStage& stage) override {
        const udps::TdcPlacers<uint32_t> placers = stage.placers();
        // What the run shares: subdevice, master-reset count and the
        // thread's channel bits (a field's bits OR-ed in twice stay the
        // same).
        const __m128i fixed = _mm_set1_epi32(static_cast<int32_t>(placers.word_of(fill_)));
        const Place4 time(placers.time.mask, placers.time.shift);
        const Place4 channel(placers.channel.mask, placers.channel.shift);
        const Place4 tag(placers.time_tag.mask, placers.time_tag.shift);
        const bool tagged = placers.time_tag.mask != 0;
        size_t i = next_;
        const size_t end = count_ - i > per_offer_ ? i + per_offer_ : count_;
        for (;;) {
            uint32_t* const out = stage.words();
            const size_t room = stage.room();
            size_t n = 0;
            while (room - n >= 4 && end - i >= 4) {
                const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block_ + 4 * i));
                if (any_at_or_above(words, kFirstSign)) break;
                __m128i packed = _mm_or_si128(
                    _mm_or_si128(time.of(hits_.low_times4(words)), channel.of(hits_.channels4(words))), fixed);
                if (tagged) packed = _mm_or_si128(packed, tag.of(hits_.tags4(words)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), packed);
                n += 4;
                i += 4;
            }
            bool at_sign = false;
            for (; n < room && i < end; ++i) {
                uint32_t w;
                std::memcpy(&w, block_ + 4 * i, sizeof w);
                if (w >= kFirstSign) {
                    at_sign = true;
                    break;
                }
                const PlainTdcHit hit = hits_.of(w);
                udps::TdcEventRecord e = fill_;
                e.channel |= hit.channel;
                e.time_tag = hit.tag;
                e.time_data = hit.time;
                out[n++] = placers.word_of(e);
            }
            if (n != 0) stage.staged(n);
            next_ = i;
            if (at_sign || i == end) return;
        }
    }

private:
    static constexpr uint32_t kFirstSign = 0xFFFFFFF0u;

    const PlainTdcHits& hits_;
    const unsigned char* const block_;
    size_t next_;
    const size_t count_;
    const udps::TdcEventRecord fill_;
    const size_t per_offer_;
};
#endif

bool is_quad_kind(int type) { return type == kDevType2DDLD || type == kDevType8SDLD || type == kDevType4QDLD; }

// Channel field width 6: the front end reports both edges of a pulse.
unsigned quad_channel_width(const zk_tdc_format& f) { return f.channel_length; }

} // namespace

template <class Word, ZeroVariant V>
typename ZeroLoop<Word, V>::Field ZeroLoop<Word, V>::field(unsigned offset, unsigned width) {
    Field f;
    f.offset = offset;
    f.width = width;
    f.mask = fe::field_mask<uint64_t>(width);
    f.shift = offset >= 64 ? 0 : offset;
    f.read_mask = offset >= 64 ? 0 : f.mask;
    return f;
}

template <class Word, ZeroVariant V>
ZeroLoop<Word, V>::ZeroLoop(iZeroHost& host)
    : host_(host),
      settings_(host.zero_settings()),
      buffer_(kBufferBytes),
      flim_markers_(host, scratch_),
      flim_(host.output(), host.flim_counters(), flim_markers_),
      multi_hit_(settings_.dld.windows[0], result_, 1024, 5),
      quad_(quad_channel_width(settings_.input), settings_.dld.channel_roles, host.tot_table(), settings_.dld,
            result_),
      group_(settings_.dld.windows, result_),
      pair_(settings_.input.channel_length, host.tot_table(), settings_.dld.windows[0], result_) {
    look_ahead_ = clamp_look_ahead_depth(settings_.look_ahead_depth, kBufferBytes);
    take_settings();
    multi_hit_.set_depth(settings_.multi_hit_depth > 5 ? 5 : settings_.multi_hit_depth);
    if (!kTwo) {
        if (settings_.sd_format < 0)
            tag_period_ = uint64_t{1} << 32;
        else
            tag_period_ = settings_.time_tag_mode == 2 ? 0x20000 : 0x10000;
    }
    dca_start_counter_.fill(~uint64_t{0});
    if (!kTwo) maps_ = load_channel_maps(host.configuration(), settings_.debug_level);
}

template <class Word, ZeroVariant V>
typename ZeroLoop<Word, V>::Fields ZeroLoop<Word, V>::fields_of(const zk_tdc_format& f) {
    Fields fields;
    fields.channel = field(f.channel_offset, f.channel_length);
    fields.time = field(f.time_data_offset, f.time_data_length);
    fields.tag = field(f.time_tag_offset, f.time_tag_length);
    fields.start_counter = field(f.start_counter_offset, f.start_counter_length);
    fields.dif1 = field(f.dif1_offset, f.dif1_length);
    fields.dif2 = field(f.dif2_offset, f.dif2_length);
    fields.sum = field(f.sum_offset, f.sum_length);
    fields.sign_counter = field(f.sign_counter_offset, f.sign_counter_length);
    return fields;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::take_settings() {
    in_ = fields_of(settings_.input);
    out_ = fields_of(settings_.output);
    new_signs_ = settings_.new_signs;
    // The carried tail is as deep as the loop was built with.
    sorts_ = look_ahead_ > 0 && settings_.extended_time_range;
    bursts_ = !kTwo && settings_.burst_count != 0;
    chrono_ = settings_.chrono_stack;
    edge_offsets_ = settings_.edge_offsets_on && !settings_.edge_offsets.empty();
    placement_ = position_placement(settings_.dld);
}

template <class Word, ZeroVariant V>
typename ZeroLoop<Word, V>::PositionPlacement ZeroLoop<Word, V>::position_placement(const DldParams& d) {
    // Shifts of 32 and more would be undefined; no detector bins that far.
    const auto shift_of = [](uint64_t binning) { return binning > 31 ? 31u : static_cast<unsigned>(binning); };
    const auto wrapped = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    PositionPlacement p;
    p.x_binning = shift_of(d.binning.x);
    p.y_binning = shift_of(d.binning.y);
    p.x_raw_offset = int64_t{d.offset_x} + d.shift_x;
    p.y_raw_offset = int64_t{d.offset_y} + d.shift_y;
    p.x_second_layer_offset = d.shift_x >> p.x_binning;
    p.y_second_layer_offset = d.shift_y >> p.y_binning;
    p.x_word_offset = wrapped(int64_t{d.offset_x >> p.x_binning} + p.x_second_layer_offset);
    p.y_word_offset = wrapped(int64_t{d.offset_y >> p.y_binning} + p.y_second_layer_offset);
    return p;
}

template <class Word, ZeroVariant V>
Word ZeroLoop<Word, V>::load(size_t i) const {
    return load_from(block_, i);
}

template <class Word, ZeroVariant V>
Word ZeroLoop<Word, V>::load_from(const unsigned char* block, size_t i) {
    Word w;
    std::memcpy(&w, block + i * sizeof(Word), sizeof(Word));
    return w;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::store(size_t i, Word w) {
    std::memcpy(block_ + i * sizeof(Word), &w, sizeof(Word));
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::run() {
    // The very first block starts with 64 bytes of Nops of the stream's own
    // width: 32-bit Nops in a 64-bit stream would read as data words.
    const Word nop = kAllOnes - 1;
    for (size_t k = 0; k < 64 / sizeof(Word); ++k) std::memcpy(buffer_.data() + sizeof(Word) * k, &nop, sizeof(Word));
    size_t carried = 64;
    size_t carried_from = 0;
    const RawDumpSettings dump_settings = host_.raw_dump_settings();
    const bool dumps = dumps_raw_blocks(dump_settings, true);
    // With new signs -1 carries nothing either.
    const RawDumpFormat format = sizeof(Word) == 8 ? RawDumpFormat::Pairs32
                                 : new_signs_      ? RawDumpFormat::Words32WithoutEnds
                                                   : RawDumpFormat::Words32;
    RawBulkDump dump(dump_settings.path, format);
    for (;;) {
        if (carried_from != 0) std::memmove(buffer_.data(), buffer_.data() + carried_from, carried);
        carried_from = 0;
        const int n =
            host_.producer().read(buffer_.data() + carried, kBufferBytes - carried, BlockReader::kReadTimeoutMs);
        if (n == -10) return;
        if (n <= 0) continue;
        const size_t block = static_cast<size_t>(n) + carried;
        size_t tail = 8 * static_cast<size_t>(look_ahead_) + block % 8;
        if (tail > block) tail = block;
        const size_t decodable = (block - tail) / sizeof(Word) * sizeof(Word);
        tail = block - decodable;
        size_t realigned = 0;
        if (decodable >= 4) {
            if (dumps) dump.append(buffer_.data(), decodable);
            decode(buffer_.data(), decodable / sizeof(Word), block / sizeof(Word));
            realigned = older_flim_realignment(block, decodable);
        }
        carried = tail + realigned;
        carried_from = decodable - realigned;
    }
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::decode(unsigned char* words, size_t count, size_t readable) {
    block_ = words;
    readable_ = readable > count ? readable : count;
    output_ = &host_.output();
    transformation_ = &host_.transformation();
    raw_consumer_ = host_.raw_word_consumer();
    client_words_ = &host_.client_words();
    processing_index_ = static_cast<uint32_t>(host_.processing_index());
    for (size_t i = 0; i < count; ++i) {
        if (plain_words_ahead()) {
            if (!in_.time.present())
                i = plain_dld_ahead() ? plain_dld_words(i, count) : plain_words<Path::Dld>(i, count);
            else if (plain_tdc_ahead())
                i = plain_tdc_words(packed_tdc_words(i, count), count);
            else
                i = plain_words<Path::Tdc>(i, count);
            if (i == count) break;
        }
        while (dispatch(i)) {
        }
        if (tdc_pending_) emit_tdc_event();
        if (dld_ready_) emit_dld_event();
    }
    pass_events();
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::plain_words_ahead() const {
    if (subdevice_follows_ || stat_active_ || sorts_) return false;
    if (!kTwo && (pulse_words_ > 0 || ram_active_ || flim_.duration_word_pending())) return false;
    return in_.time.present() || settings_.device_type != kDevTypeFLIM;
}

// Flattened: the word decoding and the event building inlined into this
// one loop cost less than their calls.
template <class Word, ZeroVariant V>
template <typename ZeroLoop<Word, V>::Path P>
[[gnu::flatten]] size_t ZeroLoop<Word, V>::plain_words(size_t i, size_t count) {
    for (; i < count; ++i) {
        const Word w = load(i);
        if (is_sign(w)) break;
        if (P == Path::Tdc)
            tdc_word(w);
        else
            dld_word(w);
        if (tdc_pending_) emit_tdc_event();
        if (dld_ready_) emit_dld_event();
    }
    return i;
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::plain_tdc_ahead() const {
    return !kTwo && settings_.device_type == kDevTypeTDC && start_checks_ == 0 && !bursts_ && !chrono_ &&
           settings_.tdc_modulo == 0 && !in_.start_counter.present() && in_.time.width < 64 && !client_words_wanted();
}

// tdc_word, assemble and emit_tdc_event for the plain case: the epochs,
// the subdevice and the master-reset count change only at signs, so they
// are read once; the per-hit members are written once, after the last hit.
template <class Word, ZeroVariant V>
[[gnu::flatten]] size_t ZeroLoop<Word, V>::plain_tdc_words(size_t i, size_t count) {
    const uint32_t s = subdevice_;
    const PlainTdcHits hits = plain_tdc_hits(s);
    const uint32_t thread_bits = thread_channel_bits();
    // A run of the other kind goes before the first hit, as next_tdc_event
    // would hand it over.
    if (dld_run_count_ != 0 && i < count && !is_sign(load(i))) pass_events();
    const RunFill fill{true, s, 0, 0, master_reset_[s]};
    fill_run(tdc_run_, tdc_run_count_, tdc_fill_, fill);

    const size_t first = i;
    size_t run = tdc_run_count_;
    // Taken once: the compiler cannot tell that the event writes leave it.
    const unsigned char* const block = block_;
#if defined(__SSE2__)
    // Four 32-bit words without a sign among them are decoded side by side;
    // the time tag and the time of an event are neighbours, so they are
    // stored together.
    static_assert(offsetof(udps::TdcEventRecord, time_data) == offsetof(udps::TdcEventRecord, time_tag) + 8,
                  "time tag and time stored in one 16-byte write");
    const bool side_by_side = sizeof(Word) == 4 && hits.four_at_a_time();
    const __m128i thread_4 = _mm_set1_epi32(static_cast<int32_t>(thread_bits));
#endif
    for (; i < count; ++i) {
#if defined(__SSE2__)
        while (side_by_side && count - i >= 4 && kRunLength - run >= 4) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * sizeof(Word)));
            if (any_at_or_above(words, static_cast<uint32_t>(kFirstSign))) break;
            const PlainTdcHits::Four four = hits.of4(words);
            alignas(16) uint32_t event_channels[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(event_channels), _mm_or_si128(four.channels, thread_4));
            const __m128i zero = _mm_setzero_si128();
            const __m128i wide_tags[2] = {_mm_unpacklo_epi32(four.tags, zero), _mm_unpackhi_epi32(four.tags, zero)};
            for (size_t k = 0; k < 4; ++k) {
                udps::TdcEventRecord& e = tdc_run_[run + k];
                e.channel = event_channels[k];
                const __m128i tag_and_time = k % 2 == 0 ? _mm_unpacklo_epi64(wide_tags[k / 2], four.times[k / 2])
                                                        : _mm_unpackhi_epi64(wide_tags[k / 2], four.times[k / 2]);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&e.time_tag), tag_and_time);
            }
            i += 4;
            run += 4;
        }
        if (i == count) break;
#endif
        const Word w = load_from(block, i);
        if (is_sign(w)) break;
        const PlainTdcHit hit = hits.of(static_cast<uint64_t>(w));
        if (run == kRunLength) {
            tdc_run_count_ = run;
            pass_events();
            run = 0;
            fill_run(tdc_run_, 0, tdc_fill_, fill);
        }
        udps::TdcEventRecord& e = tdc_run_[run++];
        e.channel = hit.channel | thread_bits;
        e.time_tag = hit.tag;
        e.time_data = hit.time;
    }
    tdc_run_count_ = run;
    plain_tdc_done(hits, first, i);
    return i;
}

template <class Word, ZeroVariant V>
PlainTdcHits ZeroLoop<Word, V>::plain_tdc_hits(uint32_t subdevice) const {
    const auto read = [](const Field& f) { return PlainTdcHits::Read{f.shift, f.read_mask}; };
    return PlainTdcHits(read(in_.channel), read(in_.time), read(in_.tag),
                        EpochExtension(epoch_[subdevice], latch_[subdevice], in_.time.width),
                        settings_.time_binning_shift);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::plain_tdc_done(const PlainTdcHits& hits, size_t first, size_t end) {
    if (end == first) return;
    // The state the last of the hits leaves.
    const PlainTdcHit last = hits.of(static_cast<uint64_t>(load(end - 1)));
    channel_ = last.channel;
    edge_ = 0;
    time_ = last.time;
    tag_ = last.tag;
    start_counter_ = 0;
    last_time_ = last.time;
    event_count_ += static_cast<uint32_t>(end - first);
}

// Plain hits packed straight into the stage of the one pipe that takes
// events, when that is a stream of 32-bit TDC words: the same words as
// packing the events of plain_tdc_words, without the event records between.
// Returns where it stopped: at a sign, at `count`, or where the pipe list
// declined (another pipe takes events), for plain_tdc_words to go on.
template <class Word, ZeroVariant V>
size_t ZeroLoop<Word, V>::packed_tdc_words(size_t i, size_t count) {
#if defined(__SSE2__)
    if constexpr (sizeof(Word) == 4) {
        const uint32_t s = subdevice_;
        const PlainTdcHits hits = plain_tdc_hits(s);
        if (!hits.four_at_a_time() || i == count || is_sign(load(i))) return i;

        // The events waiting in the runs go first.
        pass_events();
        udps::TdcEventRecord fill{};
        fill.subdevice = s;
        fill.channel = thread_channel_bits();
        fill.master_rst_counter = master_reset_[s];
        const size_t first = i;
        PlainTdcPacker packer(hits, block_, i, count, fill, kWordsPerLock);
        while (packer.next() < count && !is_sign(load(packer.next())) && output_->pack_tdc_words(packer)) {
        }
        plain_tdc_done(hits, first, packer.next());
        return packer.next();
    }
#endif
    return i;
}

template <class Word, ZeroVariant V>
uint32_t ZeroLoop<Word, V>::thread_channel_bits() const {
    return settings_.thread_shift < 32 ? processing_index_ << settings_.thread_shift : 0u;
}

template <class Word, ZeroVariant V>
udps::TdcEventRecord& ZeroLoop<Word, V>::next_tdc_event() {
    if (dld_run_count_ != 0 || tdc_run_count_ == kRunLength) pass_events();
    udps::TdcEventRecord& e = tdc_run_[tdc_run_count_++];
    e = udps::TdcEventRecord{};
    tdc_fill_.valid = false;
    return e;
}

template <class Word, ZeroVariant V>
udps::DldEventRecord& ZeroLoop<Word, V>::next_dld_event() {
    if (tdc_run_count_ != 0 || dld_run_count_ == kRunLength) pass_events();
    udps::DldEventRecord& e = dld_run_[dld_run_count_++];
    e = udps::DldEventRecord{};
    dld_fill_.valid = false;
    return e;
}

template <class Word, ZeroVariant V>
template <class Record>
void ZeroLoop<Word, V>::fill_run(std::array<Record, kRunLength>& run, size_t from, RunFill& held,
                                 const RunFill& wanted) {
    if (held == wanted) return;
    for (size_t k = from; k < kRunLength; ++k) {
        Record& e = run[k];
        e = Record{};
        e.subdevice = wanted.subdevice;
        e.channel = wanted.channel;
        e.start_counter = wanted.start_counter;
        e.master_rst_counter = wanted.master_reset;
    }
    // The events before `from` are still to be handed over as they are:
    // their slots are filled once the run starts anew.
    held = from == 0 ? wanted : RunFill{};
}

// At most one of the runs holds events.
template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::pass_events() {
    if (tdc_run_count_ != 0) {
        const size_t n = tdc_run_count_;
        tdc_run_count_ = 0;
        output_->put_tdc_events(tdc_run_.data(), n);
    }
    if (dld_run_count_ != 0) {
        const size_t n = dld_run_count_;
        dld_run_count_ = 0;
        output_->put_dld_events(dld_run_.data(), n);
    }
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::dispatch(size_t i) {
    const Word w = load(i);
    const Word subdevice_sign = kFirstSign | kSubDeviceNumberFollow;
    if (w == subdevice_sign) {
        if (subdevice_follows_) {
            subdevice_follows_ = false;
            subdevice_ = 0;
        } else {
            subdevice_follows_ = true;
        }
        return false;
    }
    if (subdevice_follows_) {
        const uint64_t value = static_cast<uint64_t>(w) & 0xFFFFFFFFu;
        subdevice_ = value <= 15 ? static_cast<uint32_t>(value) : 0;
        subdevice_follows_ = false;
        return false;
    }
    if (!kTwo && pulse_words_ > 0) {
        const uint64_t low = static_cast<uint64_t>(w) & 0xFFFFFFFFu;
        if (pulse_words_ == 2) pulse_id_ = low;
        if (pulse_words_ == 1) pulse_id_ |= low << 32;
        --pulse_words_;
        return false;
    }
    if (in_.time.present()) return tdc_path(i, w);
    if (settings_.device_type != kDevTypeFLIM) return dld_path(i, w);
    return kTwo ? false : flim_sign_stream(i, w);
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::capture_statistics(size_t i, Word w, Path path, Word end) {
    if (stat_count_ < stat_.size()) {
        stat_[stat_count_++] = static_cast<uint32_t>(w);
        return false;
    }
    stat_active_ = false;
    if (w == end) return true;
    if (!kTwo && path == Path::Dld && w == (kFirstSign | kRamBegin)) return true;
    // An over-long block ends the measurement.
    store(i, end);
    return true;
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::tdc_path(size_t i, Word w) {
    if (stat_active_) return capture_statistics(i, w, Path::Tdc, end_word());
    if (!kTwo && ram_active_) return capture_ram(w);
    if (!kTwo && flim_.duration_word_pending()) {
        pass_events();
        flim_.duration_word(static_cast<uint32_t>(w));
        return false;
    }
    if (is_sign(w)) {
        // Only the two words right after a start can be late ones: a sign
        // there uses up a check.
        if (start_checks_ > 0) --start_checks_;
        return sign(i, static_cast<unsigned>(w & 0xF), Path::Tdc);
    }
    if (sorts_) {
        sort_locally(i);
        tdc_word(load(i));
        return false;
    }
    tdc_word(w);
    return false;
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::dld_path(size_t i, Word w) {
    if (stat_active_) return capture_statistics(i, w, Path::Dld, end_word());
    if (!kTwo && ram_active_) return capture_ram(w);
    if (is_sign(w)) return sign(i, static_cast<unsigned>(w & 0xF), Path::Dld);
    dld_word(w);
    return false;
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::capture_ram(Word w) {
    pass_events();
    if (ram_count_ < kRamWords) {
        const uint32_t k = ram_count_++;
        udps::WeightedEventRecord e{};
        e.subdevice = subdevice_;
        e.channel = channel_;
        e.start_counter = start_counter_;
        e.time_tag = 0;
        const int32_t x = static_cast<int32_t>(k % 256) -
                          (settings_.dld.windows[0].time_dif1_min >> placement_.x_binning) - 128;
        e.dif1 = static_cast<uint32_t>(x);
        e.dif2 = k / 256 + 128;
        e.sum = 0;
        e.weight = static_cast<uint32_t>(w);
        host_.output().put_weighted_event(e);
        return false;
    }
    ram_active_ = false;
    if (w == end_word()) return true;
    broken_ram_block();
    return false;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::broken_ram_block() {
    host_.report_broken_ram_block();
    LoopFlags flags(host_.common(), host_.processing_index());
    flags.set_stream_running(false);
    flags.set_end_reported(true);
    // The events decoded before the broken block stay counted.
    host_.set_event_count(event_count_);
    event_count_ = 0;
    nops_ = 0;
    start_mask_ = 0;
    end_mask_ = 0;
    hand_over();
}

// The older FLIM sign stream: no events, only the measurement's start and
// end, its statistics and the Nop watchdog.
template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::flim_sign_stream(size_t i, Word w) {
    pass_events();
    // Its statistics block always ends with -1, whichever signs are in use.
    if (stat_active_) return capture_statistics(i, w, Path::Tdc, kAllOnes);
    OlderFlimSign kind = OlderFlimSign::Ignored;
    if (sizeof(Word) == 4)
        kind = older_flim_sign(static_cast<uint32_t>(w));
    else if (is_sign(w))
        kind = older_flim_sign(0xFFFFFFF0u | static_cast<uint32_t>(w & 0xF));
    LoopFlags flags(host_.common(), host_.processing_index());
    switch (kind) {
    case OlderFlimSign::StatisticsBegin:
        stat_active_ = true;
        stat_count_ = 0;
        break;
    case OlderFlimSign::Start:
        host_.output().start_of_measurement();
        flags.set_stream_running(true);
        event_count_ = 0;
        host_.set_event_count(0);
        nops_ = 0;
        write_start_separator(host_, scratch_);
        break;
    case OlderFlimSign::Nop: older_flim_nop(true); break;
    case OlderFlimSign::End:
        if (!flags.stream_running()) break;
        flags.set_end_reported(true);
        flags.set_stream_running(false);
        host_.set_event_count(event_count_);
        event_count_ = 0;
        nops_ = 0;
        hand_over();
        host_.end_of_measure_acceptor().end_of_measure();
        break;
    case OlderFlimSign::DataWord:
        // Idle bytes inside data words count as Nops, but their watchdog end
        // is not reported to the control thread.
        if (sizeof(Word) == 4) {
            const unsigned nops =
                older_flim_data_word_nops(static_cast<uint32_t>(w), settings_.dld_words.data_word_mode);
            for (unsigned k = 0; k < nops; ++k) older_flim_nop(false);
        }
        break;
    case OlderFlimSign::Ignored: break;
    }
    return false;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::older_flim_nop(bool end_to_control) {
    ++nops_;
    LoopFlags flags(host_.common(), host_.processing_index());
    if (!flags.measurement_active() || flags.stream_running() || nops_ <= kNopLimit) return;
    flags.set_end_reported(true);
    hand_over();
    if (end_to_control) host_.end_of_measure_acceptor().end_of_measure();
}

template <class Word, ZeroVariant V>
size_t ZeroLoop<Word, V>::older_flim_realignment(size_t block_bytes, size_t decodable_bytes) const {
    if (sizeof(Word) != 4 || !older_flim_stream()) return 0;
    // Only when the block's last complete word was decoded here.
    if (decodable_bytes / 4 != block_bytes / 4) return 0;
    return older_flim_block_carries_half_word(buffer_.data(), block_bytes) ? 2 : 0;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::hand_over() {
    if (kTwo)
        finish_measurement(host_, scratch_, LineCorrectionFile::Skip);
    else
        finish_flim_measurement(host_, scratch_, flim_);
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::sign(size_t i, unsigned code, Path path) {
    pass_events();
    const uint32_t s = subdevice_;
    switch (code) {
    case kEndOfMeasure: end_subdevice(path); return false;
    case kMasterRst:
        ++master_reset_[s];
        epoch_[s] = 0;
        latch_[s] = 0;
        sc_epoch1_[s] = 0;
        sc_epoch2_[s] = 0;
        start_counter_ = 0;
        return false;
    case kDummyNop:
        if (path == Path::Tdc && flim()) {
            flim_.pixel_timer_overflow();
            return false;
        }
        return bad_acquisition(i);
    case kSignCounterRising: latch_[s] = epoch_[s]; return false;
    case kSignCounterFalling:
        if (path == Path::Tdc && flim() && !new_signs_) {
            flim_.pixel_timer_overflow();
            return false;
        }
        ++epoch_[s];
        return false;
    case kMillisecondTick: millisecond_tick(); return false;
    case kStatBegin:
        stat_active_ = true;
        stat_count_ = 0;
        return false;
    case kStartMeasure: start_subdevice(path); return false;
    case kRamBegin:
        if (kTwo) return false;
        if (path == Path::Tdc && flim()) {
            flim_.frame_begin();
            return false;
        }
        ram_active_ = true;
        ram_count_ = 0;
        return false;
    case kNop: nop(path); return false;
    case kMinusOne:
        if (!new_signs_) end_subdevice(path);
        return false;
    default: break;
    }
    // Codes 6 to 9: the FLIM line and pixel marks.
    if (kTwo || (path == Path::Dld && code > kLineEndWithMsb)) {
        if (path == Path::Tdc)
            tdc_word(load(i));
        else
            dld_word(load(i));
        return false;
    }
    if (path == Path::Dld) {
        // Code 6: the pulse-ID check only.
        if (settings_.pulse_id_to_stream != 0 || settings_.pulse_id_latency >= 0) pulse_words_ = 3;
        return false;
    }
    switch (code) {
    case kLineEndWithMsb:
        if (!flim_.pixel_timing() && (settings_.pulse_id_to_stream != 0 || settings_.pulse_id_latency >= 0))
            pulse_words_ = 3;
        flim_.line_end(true);
        break;
    case kLineEndWithMsb + 1: flim_.line_end(false); break;
    case kPixelBeginWithMsb - 1: flim_.pixel_begin(false); break;
    default: flim_.pixel_begin(true); break;
    }
    return false;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::start_subdevice(Path path) {
    const uint32_t s = subdevice_;
    if (start_mask_ == 0) {
        settings_ = host_.zero_settings();
        take_settings();
        if (settings_.device_type != kDevType4QDLD)
            multi_hit_.set_depth(settings_.multi_hit_depth > 5 ? 5 : settings_.multi_hit_depth);
        host_.output().start_of_measurement();
        tag_samples_ = 0;
        tag_last_ = 0;
        tag_offset_ = 0;
        host_.apply_zero_master_reset(master_reset_.data(), sizeof master_reset_);
        event_count_ = 0;
        host_.set_event_count(0);
        hit_counts_.fill(0);
        nops_ = 0;
        if (path == Path::Dld) {
            sum_prefix_ = 0;
            sum_epochs_ = SumEpochs{};
        }
        if (!kTwo && settings_.device_type == kDevTypeDCA && settings_.dca_bin == 0)
            log1().log_ee("DCA bin width 0 refused: no DCA events\n");
    }
    start_mask_ |= 1u << s;
    epoch_[s] = 0;
    latch_[s] = 0;
    if (path == Path::Tdc) {
        sc_epoch1_[s] = 0;
        sc_epoch2_[s] = 0;
        reference_set_.fill(0);
        LoopFlags(host_.common(), host_.processing_index()).set_stream_running(true);
        if (!kTwo) flim_.start(host_.flim_scan_settings());
        start_checks_ = 2;
    }
    write_start_separator(host_, scratch_);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::end_subdevice(Path path) {
    const uint32_t s = subdevice_;
    // An end sign outside any measurement (none started in the stream, none
    // running on the device) must not hand anything over. While the device
    // measures, an end without a start (an interrupt's) still ends it.
    if ((end_mask_ & (1u << s)) != 0) return;
    if ((start_mask_ & (1u << s)) == 0) {
        LoopFlags flags(host_.common(), host_.processing_index());
        if (!flags.measurement_active() || flags.end_reported()) return;
        start_mask_ |= 1u << s;
    }
    if (path == Path::Tdc) {
        quad_.reset();
        group_.reset_mask();
    }
    {
        // A start zeroes the block under this lock; an end sign of the
        // previous measurement may still be on its way.
        DLDCommonData& common = host_.common();
        pthread_mutex_lock(&common.mutexes[0]);
        add_statistics_rows(common.statistics, host_.processing_index(), stat_, hit_counts_, event_count_);
        pthread_mutex_unlock(&common.mutexes[0]);
    }
    put_subdevice_time_weights();
    end_mask_ |= 1u << s;
    const uint32_t expected = settings_.expected_subdevices != 0 ? settings_.expected_subdevices : 1u;
    if ((start_mask_ & expected) != expected || (end_mask_ & expected) != expected) return;
    complete_measurement(path);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::complete_measurement(Path path) {
    start_mask_ = 0;
    end_mask_ = 0;
    put_assembler_time_weights(path);
    DLDCommonData& common = host_.common();
    // The DLD-path end holds the end-report mutex throughout.
    struct EndReportLock {
        pthread_mutex_t* mutex;
        explicit EndReportLock(pthread_mutex_t* m) : mutex(m) {
            if (mutex != nullptr) pthread_mutex_lock(mutex);
        }
        ~EndReportLock() {
            if (mutex != nullptr) pthread_mutex_unlock(mutex);
        }
        EndReportLock(const EndReportLock&) = delete;
        EndReportLock& operator=(const EndReportLock&) = delete;
    } lock(path == Path::Dld ? &common.mutex : nullptr);
    LoopFlags flags(common, host_.processing_index());
    flags.set_stream_running(false);
    host_.clear_tdc_flag0_if_kept_open();
    host_.set_event_count(event_count_);
    event_count_ = 0;
    nops_ = 0;
    flags.set_end_reported(true);
    hand_over();
    host_.end_of_measure_acceptor().end_of_measure();
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::bad_acquisition(size_t i) {
    const uint32_t bit = 1u << subdevice_;
    bool force = false;
    if ((start_mask_ & bit) != 0 && (end_mask_ & bit) == 0) {
        force = true;
    } else if ((start_mask_ & bit) == 0 && end_mask_ != 0) {
        if (++bad_acquisitions_[subdevice_] > kBadAcquisitionLimit) {
            bad_acquisitions_[subdevice_] = 0;
            force = true;
        }
    }
    if (!force) return false;
    std::fputs("bad acquisition\n", stdout);
    store(i, end_word());
    return true;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::millisecond_tick() {
    if ((settings_.output.flow_flags & ZK_FLOW_MILLISECONDS) != 0)
        write_stream_marker(host_, kMillisecondMarker, scratch_);
    host_.output().set_time_stamp(last_time_);
    host_.output().tick(host_.processing_index() == 0);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::nop(Path path) {
    ++nops_;
    LoopFlags flags(host_.common(), host_.processing_index());
    if (path == Path::Tdc && host_.client_words().full()) {
        if (host_.processing_index() == 0 && !flags.measurement_active() && !flags.end_reported())
            host_.buffer_full();
    } else if (flags.measurement_active() && !flags.end_reported() && !flags.stream_running() && nops_ > kNopLimit) {
        flags.set_end_reported(true);
        start_mask_ = 0;
        end_mask_ = 0;
        hand_over();
        host_.end_of_measure_acceptor().end_of_measure();
    }
    if (path == Path::Dld) {
        quad_.reset();
        group_.reset_mask();
    }
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::tdc_word(Word w) {
    const uint64_t word = static_cast<uint64_t>(w);
    uint32_t channel = static_cast<uint32_t>(in_.channel.of(word));
    uint64_t time = in_.time.of(word);
    uint64_t start_counter = in_.start_counter.of(word);
    const uint64_t tag = in_.tag.of(word);
    if (start_checks_ > 0) {
        --start_checks_;
        // Late words from before the start.
        if (time > 2 * settings_.start_period) return;
    }
    uint32_t edge = 0;
    const int type = settings_.device_type;
    if (in_.channel.width == 6 && ((type == kDevType1DDLD && sizeof(Word) == 4) || type == kDevType2DDLD)) {
        edge = (channel >> 5) & 1u;
        channel &= 31u;
        quad_.set_edge(edge);
    }
    extend(time, start_counter);
    if (bursts_ && !average_burst(channel, time)) return;
    bin(time);
    if (chrono_ && !chrono_reference(channel, time)) return;
    channel_ = channel;
    edge_ = edge;
    time_ = time;
    tag_ = tag;
    start_counter_ = start_counter;
    tdc_pending_ = true;
    assemble(channel, time, start_counter);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::sort_locally(size_t i) {
    // EndOfMeasure, DummyNop, StatBegin, StartMeasure, RamBegin, Nop and -1
    // close the window; the other signs are passed over.
    constexpr uint32_t kClosingSigns = 0xF809;
    constexpr uint64_t kWindow = 4096;
    const uint64_t current = in_.time.of(static_cast<uint64_t>(load(i)));
    const size_t last = i + static_cast<size_t>(look_ahead_) < readable_ ? i + static_cast<size_t>(look_ahead_)
                                                                         : readable_ - 1;
    size_t earliest = i;
    uint64_t earliest_time = current;
    for (size_t j = i + 1; j <= last; ++j) {
        const Word w = load(j);
        if (is_sign(w)) {
            const unsigned code = static_cast<unsigned>(w & 0xF);
            if (((kClosingSigns >> code) & 1u) != 0) break;
            // The subdevice number after its sign is no data word.
            if (code == kSubDeviceNumberFollow) ++j;
            continue;
        }
        const uint64_t t = in_.time.of(static_cast<uint64_t>(w));
        if (t < earliest_time && current - t < kWindow) {
            earliest = j;
            earliest_time = t;
        }
    }
    if (earliest == i) return;
    const Word moved = load(earliest);
    std::memmove(block_ + (i + 1) * sizeof(Word), block_ + i * sizeof(Word), (earliest - i) * sizeof(Word));
    store(i, moved);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::extend(uint64_t& time, uint64_t& start_counter) {
    const uint32_t s = subdevice_;
    if (in_.start_counter.present()) {
        const unsigned width = in_.start_counter.width;
        if (settings_.rd_format >= 0) {
            start_counter = EpochExtension(epoch_[s], latch_[s], width).added_to(start_counter);
        } else if (settings_.rd_format > -3 || settings_.rd_format < -6) {
            // The 8-bit start-counter scheme.
            const uint64_t p = previous_start_counter_;
            if (start_counter < 20 && p > 230)
                ++sc_epoch1_[s];
            else if (start_counter > 230 && p < 20)
                sc_epoch1_[s] = sc_epoch2_[s];
            else if (start_counter >= 50 && p < 50)
                sc_epoch2_[s] = sc_epoch1_[s];
            const uint64_t e = start_counter < 128 ? sc_epoch1_[s] : sc_epoch2_[s];
            time += ((e << 8) + start_counter) * kStartCounterUnit;
            previous_start_counter_ = start_counter;
        }
    } else {
        time = EpochExtension(epoch_[s], latch_[s], in_.time.width).added_to(time);
    }
}

// Hits on channels without per-channel state (16 and above) pass unaveraged.
template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::average_burst(uint32_t channel, uint64_t& time) {
    if (channel >= kChannels) return true;
    const uint32_t n = settings_.burst_count;
    const uint64_t hit = time;
    const uint64_t gap = hit - burst_last_[channel];
    if (burst_count_[channel] == n && gap > settings_.burst_max_gap) {
        burst_sum_[channel] = 0;
        burst_count_[channel] = 0;
    } else if (burst_count_[channel] != n && gap > settings_.burst_max_gap) {
        // A burst that broke off before n hits goes, with this hit.
        burst_count_[channel] = n;
        reference_set_[channel] = 0;
        burst_last_[channel] = hit;
        return false;
    }
    bool averaged = false;
    if (burst_count_[channel] < n) {
        burst_sum_[channel] += hit;
        if (++burst_count_[channel] == n) {
            time = burst_sum_[channel] >> settings_.burst_shift;
            averaged = true;
        }
    }
    burst_last_[channel] = hit;
    return averaged;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::bin(uint64_t& time) {
    const int type = settings_.device_type;
    if (type == kDevTypeTDC || type == kDevTypeFLIM) time >>= settings_.time_binning_shift;
    last_time_ = time;
}

// Hits on channels without per-channel state (16 and above) pass unchanged.
template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::chrono_reference(uint32_t channel, uint64_t& time) {
    if (channel >= kChannels) return true;
    const uint64_t hit = time;
    const int32_t reference = settings_.chrono_references[channel];
    const bool referenced = reference >= 0 && static_cast<uint32_t>(reference) < kChannels &&
                            reference_set_[static_cast<size_t>(reference)] != 0;
    if (referenced) time -= reference_last_[static_cast<size_t>(reference)];
    reference_set_[channel] = 1;
    reference_last_[channel] = hit;
    return referenced;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::assemble(uint32_t channel, uint64_t time, uint64_t start_counter) {
    const int type = settings_.device_type;
    if (!kTwo && (type == kDevTypeTDC || type == kDevTypeSRM)) {
        if (settings_.tdc_modulo != 0) time_ = ((time * 32) % settings_.tdc_modulo) >> 5;
        return;
    }
    if (is_quad_kind(type)) {
        if (channel < hit_counts_.size()) ++hit_counts_[channel];
        if (edge_offsets_ && edge_ != 0 && channel < settings_.edge_offsets.size()) {
            time += static_cast<uint64_t>(int64_t{settings_.edge_offsets[channel]} + settings_.common_edge_offset);
            time_ = time;
        }
        bool done = false;
        if (type == kDevType4QDLD) {
            multi_hit_.set_depth(0);
            quadrant_ = static_cast<int>((channel >> 2) & 3u);
            done = group_.add(channel, time, start_counter);
            if (done) result_.group = group_.last_group();
        } else if (multi_hit_.depth() > 0) {
            if (channel > 1023) {
                multi_hit_.set_depth(0);
                return;
            }
            done = multi_hit_.add(channel, static_cast<uint32_t>(quadrant_ < 0 ? 0 : quadrant_), time);
            if (done) compute_differences(result_);
        } else {
            done = quad_.add(channel, time, start_counter);
        }
        if (!done) return;
        quad_.reset();
        group_.reset_mask();
        int x = result_.dif1;
        int y = result_.dif2;
        transformation_->apply(settings_.dld, x, y, false, quadrant_);
        dif1_ = static_cast<int32_t>((int64_t{x} + placement_.x_raw_offset) >> placement_.x_binning);
        dif2_ = static_cast<int32_t>((int64_t{y} + placement_.y_raw_offset) >> placement_.y_binning);
        // Each of the four line ends carries the time offset.
        const DldEventPlacement& t = settings_.placement;
        sum_ = result_.t[0] + result_.t[1] + result_.t[2] + result_.t[3] -
               4 * static_cast<uint64_t>(int64_t{t.time_shift});
        sumdif_ = result_.sumdif;
        if (t.time_modulo != 0) sum_ = ((sum_ * 32) % t.time_modulo) >> 5;
        dld_ready_ = true;
        return;
    }
    if (kTwo) return;
    if (type == kDevType1DDLD) {
        assemble_pair(channel, time, start_counter);
        return;
    }
    if (type == kDevTypeFLIM) {
        if (!flim_.in_line() || flim_.pixel_trigger_mode() == kPixelTriggerTableFromDataFlowToUser) return;
        const FlimPosition at = flim_.position();
        dif1_ = static_cast<int32_t>(at.x);
        dif2_ = static_cast<int32_t>(at.y);
        sum_ = settings_.tdc_modulo != 0 ? ((time * 32) % settings_.tdc_modulo) >> 5 : time;
        sumdif_ = 0;
        dld_ready_ = true;
        return;
    }
    if (type == kDevTypeDCA) {
        // A bin width of 0 gives no DCA events (refused when taken).
        if (channel >= kChannels || settings_.dca_bin == 0) return;
        if (start_counter == dca_start_counter_[channel] && time - dca_first_[channel] <= settings_.dca_window) {
            const uint64_t bin = settings_.dca_bin;
            uint64_t d = (time + bin / 2 - dca_first_[channel]) / bin;
            if (d > 0) --d;
            dif1_ = static_cast<int32_t>(d);
            dif2_ = static_cast<int32_t>(channel);
            sum_ = dca_first_[channel];
            sumdif_ = 0;
            dca_start_counter_[channel] = ~uint64_t{0};
            dld_ready_ = true;
        } else {
            dca_start_counter_[channel] = start_counter;
            dca_first_[channel] = time;
        }
    }
}

template <class Word, ZeroVariant V>
uint64_t ZeroLoop<Word, V>::pack_client_word(uint32_t channel, uint64_t time, uint64_t tag, uint64_t start_counter,
                                             uint64_t value, uint32_t dif1, uint32_t dif2, uint64_t sum) const {
    auto put = [](const Field& f, uint64_t v) { return f.offset >= 64 ? 0 : (v & f.mask) << f.offset; };
    return put(out_.channel, channel) | put(out_.time, time) | put(out_.tag, tag) |
           put(out_.start_counter, start_counter) | put(out_.dif1, dif1) | put(out_.dif2, dif2) | put(out_.sum, sum) |
           put(out_.sign_counter, value);
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::client_words_wanted() const {
    return raw_consumer_ != nullptr || client_words_->is_set();
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::write_client_word(uint64_t word) {
    IBytesConsumer* consumer = raw_consumer_;
    LoopFlags flags(host_.common(), static_cast<int>(processing_index_));
    bool full = false;
    host_.client_words().locked([&](ClientWordBuffer::State& b) {
        if (b.is_set()) {
            if (!b.full() && b.fits(1)) {
                b.store_word(b.write_index, static_cast<int64_t>(word));
                ++b.write_index;
            } else if (processing_index_ == 0 && !flags.measurement_active() && !flags.end_reported()) {
                full = true;
            }
        }
        if (consumer != nullptr) {
            if (settings_.output.total_bits == 64)
                consumer->write_u64(word);
            else
                consumer->write_u32(static_cast<uint32_t>(word));
        }
    });
    if (!full) return;
    // Called outside the spin lock: the notifier waits for the control thread.
    host_.buffer_full();
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::emit_tdc_event() {
    tdc_pending_ = false;
    const uint32_t s = subdevice_;
    const int type = settings_.device_type;
    const uint32_t channel = channel_ | thread_channel_bits();
    udps::TdcEventRecord& e = next_tdc_event();
    e.subdevice = s;
    e.start_counter = start_counter_;
    e.time_tag = tag_;
    e.time_data = time_;
    if (kTwo) {
        e.channel = (channel | (edge_ != 0 ? 32u : 0u)) + s * settings_.channel_stride;
        // Only TDC devices carry the master-reset count in their hits.
        e.master_rst_counter = 0;
    } else {
        const uint64_t value = type == kDevTypeTDC    ? master_reset_[s]
                               : type == kDevTypeFLIM ? flim_.take_pixel_group_count()
                                                      : 0;
        if (type == kDevTypeTDC || type == kDevTypeFLIM) {
            // Without a client buffer and a consumer the word goes nowhere:
            // neither packed nor locked for.
            if (client_words_wanted())
                write_client_word(pack_client_word(32 * s + channel, time_, tag_, start_counter_, value, 0, 0, 0));
            // Once per event, whoever reads the words.
            ++event_count_;
        }
        e.channel = channel | (edge_ != 0 ? 32u : 0u);
        e.master_rst_counter = value;
    }
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::emit_dld_event() {
    dld_ready_ = false;
    if (dif1_ < 0 || dif2_ < 0) return;
    const uint32_t s = subdevice_;
    uint64_t sum = sum_ >> settings_.time_binning_shift;
    if (settings_.debug_level == 5) sum = static_cast<uint64_t>(static_cast<int64_t>(sumdif_) + 2000);
    // Built in place in the run, unless it is to be copied to several lines.
    const bool bridged = !kTwo && settings_.device_type == kDevType1DDLD;
    udps::DldEventRecord bridged_event{};
    udps::DldEventRecord& e = bridged ? bridged_event : next_dld_event();
    e.subdevice = s;
    const uint32_t group = static_cast<uint32_t>(group_.last_group());
    e.channel = kTwo ? (settings_.device_type == kDevType4QDLD ? group : 0u) + s * settings_.channel_stride : group;
    e.start_counter = start_counter_;
    e.dif1 = static_cast<uint32_t>(dif1_);
    e.dif2 = static_cast<uint32_t>(dif2_);
    e.sum = static_cast<int64_t>(sum);
    e.master_rst_counter = master_reset_[s];
    if (in_.tag.present()) {
        const uint64_t t = tag_;
        auto extend = [this](uint64_t u) {
            ++tag_samples_;
            if (u < tag_last_ && tag_samples_ >= 5) tag_offset_ += tag_period_;
            tag_last_ = u;
            return u + tag_offset_;
        };
        switch (settings_.time_tag_mode) {
        case 2: e.time_tag = kTwo ? t : extend(t); break;
        case 3:
        case 4:
            e.time_tag = t >> 17;
            e.adc = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(t & 0xFFFF)));
            e.signal_bit = static_cast<uint16_t>((t >> 16) & 1u);
            break;
        case 5:
        case 6:
            e.signal_bit = static_cast<uint16_t>(t & 1u);
            if (kTwo)
                e.time_tag = (t >> 1) & 0x7FFF;
            else
                e.time_tag = settings_.time_tag_mode == 5 ? (t >> 1) & 0xFFFF : extend((t >> 1) & 0xFFFF);
            break;
        case 7: e.time_tag = kTwo ? t : (pulse_id_ & ~uint64_t{0x1FFFF}) | (t & 0x1FFFF); break;
        default: e.time_tag = t; break;
        }
    }
    if (bridged) deliver_bridged_event(e);
    const int type = settings_.device_type;
    // The word keeps its time tag where the output format has a field for
    // it, and a full buffer ends the measurement as "buffer full", as TDC
    // words do, so that the client learns why it stopped.
    if (!kTwo && type != kDevTypeTDC && type != kDevTypeFLIM && client_words_wanted())
        write_client_word(pack_client_word(s, 0, e.time_tag, e.start_counter, e.master_rst_counter, e.dif1, e.dif2,
                                           static_cast<uint64_t>(e.sum)));
    ++event_count_;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::dld_word(Word w) {
    const DldWordSettings& d = settings_.dld_words;
    if (!d.decodes_words()) return;
    const uint64_t word = static_cast<uint64_t>(w);
    constexpr bool wide = sizeof(Word) == 8;
    if (!wide && settings_.extended_time_range && (word & 0x80000000u) == 0) {
        // The high part of the sums that follow.
        sum_prefix_ = shifted(word, in_.sum.width);
        return;
    }
    const int type = settings_.device_type;
    const uint64_t field = in_.sum.of(word);
    if (wide) {
        channel_ = static_cast<uint32_t>(in_.channel.of(word));
        if (type == kDevType4QDLD)
            quadrant_ = static_cast<int>(field & 3u);
        else if (type == kDevType8SDLD)
            quadrant_ = static_cast<int>(((field >> 1) & 3u) + 4 * (field & 1u));
        tag_ = in_.tag.of(word);
    }
    uint64_t start_counter = in_.start_counter.present() ? in_.start_counter.of(word) : start_counter_;
    int x = corrected_dif1(word);
    int y = corrected_dif2(word);
    uint64_t sum = dld_sum(field, wide || d.sum_mode == 1 || d.sum_mode == 3);
    extend_dld_word(sum, start_counter);

    const DldParams& p = settings_.dld;
    // The layer bit of the sum field marks the second layer of 8SDLD.
    const bool second_layer = type == kDevType8SDLD && (field & 1u) != 0;
    transformation_->apply(p, x, y, second_layer, quadrant_);
    if (second_layer) {
        x += placement_.x_second_layer_offset;
        y += placement_.y_second_layer_offset;
    } else {
        x += placement_.x_word_offset;
        y += placement_.y_word_offset;
    }
    dif1_ = x;
    dif2_ = y;
    sum_ = sum;
    sumdif_ = 0;
    start_counter_ = start_counter;
    dld_ready_ = true;
}

namespace {

// A position difference of a delay-line word: wrapped below its threshold,
// less its offset.
struct DifDecoder {
    unsigned shift;
    uint64_t mask;
    int64_t threshold;
    int64_t wrap;
    int64_t offset;

    DifDecoder(unsigned field_shift, uint64_t field_mask, int32_t wrap_threshold, unsigned wrap_width,
               int32_t dif_offset)
        : shift(field_shift),
          mask(field_mask),
          threshold(wrap_threshold),
          wrap(static_cast<int64_t>(shifted(1, wrap_width < 63 ? wrap_width : 63))),
          offset(dif_offset) {}

    int of(uint64_t word) const {
        int64_t v = static_cast<int64_t>((word >> shift) & mask);
        if (v < threshold) v += wrap;
        return static_cast<int32_t>(static_cast<uint32_t>(v - offset));
    }
};


#if defined(__SSE2__)
// DifDecoder::of on four 32-bit words at once. The field is read with a
// mask of at most 31 bits, so it and the threshold compare as signed 32-bit
// values, and of the sum only the low 32 bits are kept: 32-bit lanes give
// the same results.
class DifDecoder4 {
public:
    static bool fits(const DifDecoder& d) { return d.mask <= 0x7FFFFFFF; }

    explicit DifDecoder4(const DifDecoder& d)
        : field_(d.shift, d.mask),
          threshold_(_mm_set1_epi32(static_cast<int32_t>(d.threshold))),
          wrap_(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(d.wrap)))),
          offset_(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(d.offset)))) {}

    __m128i of(__m128i words) const {
        const __m128i v = field_.of(words);
        const __m128i below = _mm_cmplt_epi32(v, threshold_);
        return _mm_sub_epi32(_mm_add_epi32(v, _mm_and_si128(below, wrap_)), offset_);
    }

private:
    Field4 field_;
    __m128i threshold_;
    __m128i wrap_;
    __m128i offset_;
};

#endif

// The sum of sum modes 1 and 3 (and of 64-bit words): less its offset,
// wrapped at its width.
struct SimpleSum {
    uint64_t range; // 0: no wrap
    uint64_t offset;

    explicit SimpleSum(const DldWordSettings& d)
        : range(d.sum_wrap_width >= 64 ? 0 : uint64_t{1} << d.sum_wrap_width), offset(d.sum_offset) {}

    uint64_t of(uint64_t field) const {
        const uint64_t sum = field >= offset ? field - offset : field + (range - offset);
        return range != 0 ? sum & (range - 1) : sum;
    }
};

} // namespace

template <class Word, ZeroVariant V>
int ZeroLoop<Word, V>::corrected_dif1(uint64_t word) const {
    const DldWordSettings& d = settings_.dld_words;
    return DifDecoder(in_.dif1.shift, in_.dif1.read_mask, d.dif1_wrap_threshold, d.dif1_wrap_width, d.dif1_offset)
        .of(word);
}

template <class Word, ZeroVariant V>
int ZeroLoop<Word, V>::corrected_dif2(uint64_t word) const {
    const DldWordSettings& d = settings_.dld_words;
    return DifDecoder(in_.dif2.shift, in_.dif2.read_mask, d.dif2_wrap_threshold, d.dif2_wrap_width, d.dif2_offset)
        .of(word);
}

template <class Word, ZeroVariant V>
bool ZeroLoop<Word, V>::plain_dld_ahead() const {
    return !kTwo && sizeof(Word) == 4 && settings_.device_type == kDevType2DDLD &&
           settings_.dld_words.decodes_words() && !settings_.extended_time_range && !in_.start_counter.present() &&
           !client_words_wanted();
}

// dld_word and emit_dld_event for runs of plain 2D delay-line words: the
// positions of a run are decoded first and transformed in one call, then
// the events are made in the same order as word by word. The
// transformation sees the same positions in the same order, so it draws
// the same dither. What stays fixed between two signs (fields, wraps,
// offsets, epochs, subdevice, group, master-reset count) is taken once;
// the per-event members are written once, after the run.
template <class Word, ZeroVariant V>
[[gnu::flatten]] size_t ZeroLoop<Word, V>::plain_dld_words(size_t i, size_t count) {
    const DldWordSettings& d = settings_.dld_words;
    const DldParams& p = settings_.dld;
    const DifDecoder dif1(in_.dif1.shift, in_.dif1.read_mask, d.dif1_wrap_threshold, d.dif1_wrap_width,
                          d.dif1_offset);
    const DifDecoder dif2(in_.dif2.shift, in_.dif2.read_mask, d.dif2_wrap_threshold, d.dif2_wrap_width,
                          d.dif2_offset);
    const Field sum_field = in_.sum;
    const bool simple = d.sum_mode == 1 || d.sum_mode == 3;
    const SimpleSum simple_sum(d);
    // No extended time range here: the prefix stays as it is.
    const uint64_t sum_prefix = sum_prefix_;
    const unsigned extension_width = d.sum_extension_width;
    SumEpochs epochs = sum_epochs_;
    const uint32_t s = subdevice_;
    // extend_dld_word: without a start-counter field the epoch goes into the
    // sum.
    const bool extends = epoch_[s] != 0 && sum_field.present();
    const EpochExtension sign_epochs(epoch_[s], latch_[s], sum_field.width);
    const int x_offset = placement_.x_word_offset;
    const int y_offset = placement_.y_word_offset;
    // Events without a time tag or a debug sum are built here; the others
    // go through emit_dld_event.
    const bool direct = !in_.tag.present() && settings_.debug_level != 5;
    const unsigned binning = settings_.time_binning_shift;
    const uint32_t group = static_cast<uint32_t>(group_.last_group());
    const uint64_t start_counter = start_counter_;
    const uint32_t master_reset = master_reset_[s];

    std::array<int, kRunLength> xs;
    std::array<int, kRunLength> ys;
    std::array<uint64_t, kRunLength> sums;
    const unsigned char* const block = block_;
    // The words of one run up to a sign, decoded; the sum mode and the
    // epoch extension are chosen once, outside the loop. Four words without
    // a sign among them get their positions decoded side by side.
#if defined(__SSE2__)
    const bool side_by_side = sizeof(Word) == 4 && DifDecoder4::fits(dif1) && DifDecoder4::fits(dif2);
    const DifDecoder4 dif1_4(dif1);
    const DifDecoder4 dif2_4(dif2);
    // The sum field of four words, for the epoch mode while its counts
    // are 0 (see SumEpochs::passes_small_sums).
    const bool small_sums = sum_prefix == 0;
    const Field4 sum_4(sum_field.shift, sum_field.read_mask);
#endif
    const auto decode = [&](auto simple_mode, auto extended) {
        const auto sum_of = [&](uint64_t word) {
            const uint64_t field = sum_field.of(word);
            uint64_t sum;
            if constexpr (decltype(simple_mode)::value)
                sum = simple_sum.of(field);
            else
                sum = epochs.extend(field | sum_prefix, extension_width);
            if constexpr (decltype(extended)::value) sum = sign_epochs.added_to(sum);
            return sum;
        };
        size_t n = 0;
        while (i < count && n < kRunLength) {
#if defined(__SSE2__)
            if (side_by_side && count - i >= 4 && kRunLength - n >= 4) {
                const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i * sizeof(Word)));
                if (!any_at_or_above(words, static_cast<uint32_t>(kFirstSign))) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(xs.data() + n), dif1_4.of(words));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(ys.data() + n), dif2_4.of(words));
                    bool sums_made = false;
                    if constexpr (!decltype(simple_mode)::value && !decltype(extended)::value) {
                        if (small_sums && epochs.passes_small_sums()) {
                            const __m128i fields = sum_4.of(words);
                            store_widened(fields, sums.data() + n);
                            epochs.previous = last_of(fields);
                            sums_made = true;
                        }
                    }
                    if (!sums_made) {
                        for (size_t k = 0; k < 4; ++k) sums[n + k] = sum_of(load_from(block, i + k));
                    }
                    i += 4;
                    n += 4;
                    continue;
                }
            }
#endif
            const Word w = load_from(block, i);
            if (is_sign(w)) break;
            const uint64_t word = static_cast<uint64_t>(w);
            xs[n] = dif1.of(word);
            ys[n] = dif2.of(word);
            sums[n] = sum_of(word);
            ++n;
            ++i;
        }
        return n;
    };
    const std::true_type yes;
    const std::false_type no;
    while (i < count) {
        const size_t n = simple ? (extends ? decode(yes, yes) : decode(yes, no))
                                : (extends ? decode(no, yes) : decode(no, no));
        if (n == 0) break;
        sum_epochs_ = epochs;
        transformation_->apply_run(p, xs.data(), ys.data(), n, false, quadrant_);
        if (direct) {
            // A run of the other kind goes first, as next_dld_event would
            // hand it over.
            if (tdc_run_count_ != 0) pass_events();
            const RunFill fill{true, s, group, start_counter, master_reset};
            fill_run(dld_run_, dld_run_count_, dld_fill_, fill);
            size_t run = dld_run_count_;
            uint32_t made = 0;
            for (size_t k = 0; k < n; ++k) {
                const int x = xs[k] + x_offset;
                const int y = ys[k] + y_offset;
                if (x < 0 || y < 0) continue;
                if (run == kRunLength) {
                    dld_run_count_ = run;
                    pass_events();
                    run = 0;
                    fill_run(dld_run_, 0, dld_fill_, fill);
                }
                udps::DldEventRecord& e = dld_run_[run++];
                e.dif1 = static_cast<uint32_t>(x);
                e.dif2 = static_cast<uint32_t>(y);
                e.sum = static_cast<int64_t>(sums[k] >> binning);
                ++made;
            }
            dld_run_count_ = run;
            event_count_ += made;
            dif1_ = xs[n - 1] + x_offset;
            dif2_ = ys[n - 1] + y_offset;
            sum_ = sums[n - 1];
            sumdif_ = 0;
            dld_ready_ = false;
        } else {
            for (size_t k = 0; k < n; ++k) {
                dif1_ = xs[k] + x_offset;
                dif2_ = ys[k] + y_offset;
                sum_ = sums[k];
                sumdif_ = 0;
                emit_dld_event();
            }
        }
        if (n < kRunLength) break;
    }
    return i;
}

template <class Word, ZeroVariant V>
uint64_t ZeroLoop<Word, V>::dld_sum(uint64_t field, bool simple) {
    const DldWordSettings& d = settings_.dld_words;
    if (simple) return SimpleSum(d).of(field);
    return sum_epochs_.extend(field | sum_prefix_, d.sum_extension_width);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::extend_dld_word(uint64_t& sum, uint64_t& start_counter) const {
    const uint32_t s = subdevice_;
    if (epoch_[s] == 0) return;
    if (in_.start_counter.present())
        start_counter = EpochExtension(epoch_[s], latch_[s], in_.start_counter.width).added_to(start_counter);
    else if (in_.sum.present())
        sum = EpochExtension(epoch_[s], latch_[s], in_.sum.width).added_to(sum);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::assemble_pair(uint32_t channel, uint64_t time, uint64_t start_counter) {
    pair_.set_edge(edge_);
    const uint64_t physical = uint64_t{32} * subdevice_ + channel;
    if (!pair_.add(maps_.logical_channel(physical), time, start_counter)) return;
    const DldWindow& window = settings_.dld.windows[0];
    int x = result_.dif1 - window.time_dif1_min;
    int y = result_.dif2 - window.time_dif2_min;
    sum_ = result_.t[0] + result_.t[1];
    const uint32_t modulo = settings_.placement.time_modulo;
    if (modulo != 0) sum_ = ((sum_ * 32) % modulo) >> 5;
    sumdif_ = low32_difference(result_.t[0] + result_.t[1], result_.t[2] + result_.t[3]);
    transformation_->apply(settings_.dld, x, y, false, quadrant_);
    dif1_ = x;
    dif2_ = y;
    dld_ready_ = true;
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::deliver_bridged_event(const udps::DldEventRecord& e) {
    // dif2 is the line: dead lines get no events, their neighbours' copies.
    deliver_bridged(maps_, e.dif2, [this, &e](uint32_t line) {
        udps::DldEventRecord& copy = next_dld_event();
        copy = e;
        copy.dif2 = line;
    });
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::put_subdevice_time_weights() {
    if (kTwo || settings_.device_type != kDevType1DDLD || settings_.debug_level <= 0) return;
    iProcessorDataOutput& out = host_.output();
    const uint64_t first = uint64_t{32} * subdevice_;
    for (uint32_t k = 0; k < 16; ++k)
        out.put_time_weight(maps_.logical_channel(first + k) + kStatisticsWeightBase, stat_[k]);
    for (uint32_t k = 0; k < 16; ++k)
        out.put_time_weight(maps_.logical_channel(first + 16 + k) + kStatisticsWeightBase, stat_[32 + k]);
}

template <class Word, ZeroVariant V>
void ZeroLoop<Word, V>::put_assembler_time_weights(Path path) {
    if (kTwo || settings_.device_type != kDevType1DDLD || settings_.debug_level <= 0) return;
    iProcessorDataOutput& out = host_.output();
    const std::vector<uint32_t>& pairs = pair_.pair_counts();
    if (path == Path::Tdc) {
        const std::vector<uint32_t>& edges = pair_.edge_counts();
        for (uint32_t k = 0; k < edges.size(); ++k) out.put_time_weight(k, edges[k]);
        for (uint32_t k = 0; k < pairs.size(); ++k) out.put_time_weight(kTdcPairWeightBase + k, pairs[k]);
    } else {
        for (uint32_t k = 0; k < kDldPairWeights && k < pairs.size(); ++k)
            out.put_time_weight(kDldPairWeightBase + k, pairs[k]);
    }
    pair_.clear_counts();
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
