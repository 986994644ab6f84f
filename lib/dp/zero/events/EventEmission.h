#pragma once

#include <cstdint>

#include "dp/channels/BridgeDelivery.h"
#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// The events of the current hit into the runs, with the client's word of
// the older interface where one is wanted, and the event count.
template <class Word, ZeroVariant V>
class EventEmission {
public:
    explicit EventEmission(ZeroParts<Word, V>& parts) : p_(parts) {}

    // The pending TDC event.
    void tdc_event();
    // The ready delay-line event; dropped when a position is negative.
    void dld_event();

private:
    static constexpr bool kTwo = V == ZeroVariant::Two;

    // One-dimensional delay lines: the event, or copies for the lines
    // around a dead one.
    void deliver_bridged(const udps::DldEventRecord& e);

    ZeroParts<Word, V>& p_;
};

template <class Word, ZeroVariant V>
void EventEmission<Word, V>::tdc_event() {
    CurrentHit& hit = p_.hit;
    const LoopSettings& settings = p_.settings;
    hit.pending = false;
    const uint32_t s = p_.subdevices.current();
    const int type = settings.device_type;
    const uint32_t channel = hit.channel | p_.targets.thread_channel_bits(settings.thread_shift);
    udps::TdcEventRecord& e = p_.runs.next_tdc(*p_.targets.output);
    e.subdevice = s;
    e.start_counter = hit.start_counter;
    e.time_tag = hit.tag;
    e.time_data = hit.time;
    if (kTwo) {
        e.channel = (channel | (hit.edge != 0 ? 32u : 0u)) + s * settings.channel_stride;
        // Only TDC devices carry the master-reset count in their hits.
        e.master_rst_counter = 0;
    } else {
        const uint64_t value = type == vocabulary::kDevTypeTDC    ? p_.subdevices.master_resets()
                               : type == vocabulary::kDevTypeFLIM ? p_.flim.take_pixel_group_count()
                                                                  : 0;
        if (type == vocabulary::kDevTypeTDC || type == vocabulary::kDevTypeFLIM) {
            // Without a client buffer and a consumer the word goes nowhere:
            // neither packed nor locked for.
            if (p_.targets.client_words_wanted())
                write_client_word(p_.host, p_.targets, settings.output.total_bits,
                                  pack_client_word(settings.out, 32 * s + channel, hit.time, hit.tag,
                                                   hit.start_counter, value, 0, 0, 0));
            // Once per event, whoever reads the words.
            ++p_.measurement.event_count;
        }
        e.channel = channel | (hit.edge != 0 ? 32u : 0u);
        e.master_rst_counter = value;
    }
}

template <class Word, ZeroVariant V>
void EventEmission<Word, V>::dld_event() {
    DldDraft& draft = p_.draft;
    const LoopSettings& settings = p_.settings;
    draft.ready = false;
    if (draft.dif1 < 0 || draft.dif2 < 0) return;
    const uint32_t s = p_.subdevices.current();
    const int type = settings.device_type;
    uint64_t sum = draft.sum >> settings.timing.time_binning_shift;
    if (settings.debug_level == 5) sum = static_cast<uint64_t>(static_cast<int64_t>(draft.sumdif) + 2000);
    // Built in place in the run, unless it is to be copied to several lines.
    const bool bridged = !kTwo && type == vocabulary::kDevType1DDLD;
    udps::DldEventRecord bridged_event{};
    udps::DldEventRecord& e = bridged ? bridged_event : p_.runs.next_dld(*p_.targets.output);
    e.subdevice = s;
    const uint32_t group = static_cast<uint32_t>(p_.assemblers.group.last_group());
    e.channel = kTwo ? (type == vocabulary::kDevType4QDLD ? group : 0u) + s * settings.channel_stride : group;
    e.start_counter = p_.hit.start_counter;
    e.dif1 = static_cast<uint32_t>(draft.dif1);
    e.dif2 = static_cast<uint32_t>(draft.dif2);
    e.sum = static_cast<int64_t>(sum);
    e.master_rst_counter = p_.subdevices.master_resets();
    // The time tag by TDC:TimeTag, with the ADC value and signal bit some
    // modes carry in it.
    if (settings.in.tag.present()) {
        const uint64_t t = p_.hit.tag;
        const int mode = settings.time_tag_mode;
        TimeTagExtension& tags = p_.tags;
        switch (mode) {
        case 2: e.time_tag = kTwo ? t : tags.extended(t); break;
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
                e.time_tag = mode == 5 ? (t >> 1) & 0xFFFF : tags.extended((t >> 1) & 0xFFFF);
            break;
        case 7: e.time_tag = kTwo ? t : (p_.pulse.id() & ~uint64_t{0x1FFFF}) | (t & 0x1FFFF); break;
        default: e.time_tag = t; break;
        }
    }
    if (bridged) deliver_bridged(e);
    // The word keeps its time tag where the output format has a field for
    // it, and a full buffer ends the measurement as "buffer full", as TDC
    // words do, so that the client learns why it stopped.
    if (!kTwo && type != vocabulary::kDevTypeTDC && type != vocabulary::kDevTypeFLIM &&
        p_.targets.client_words_wanted())
        write_client_word(p_.host, p_.targets, settings.output.total_bits,
                          pack_client_word(settings.out, s, 0, e.time_tag, e.start_counter, e.master_rst_counter,
                                           e.dif1, e.dif2, static_cast<uint64_t>(e.sum)));
    ++p_.measurement.event_count;
}

template <class Word, ZeroVariant V>
void EventEmission<Word, V>::deliver_bridged(const udps::DldEventRecord& e) {
    // dif2 is the line: dead lines get no events, their neighbours' copies.
    dp::deliver_bridged(p_.maps, e.dif2, [this, &e](uint32_t line) {
        udps::DldEventRecord& copy = p_.runs.next_dld(*p_.targets.output);
        copy = e;
        copy.dif2 = line;
    });
}

} // namespace dp::zero
