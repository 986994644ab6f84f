#include "dp/zero/flow/WordDispatch.h"

#include "dp/zero/flow/MeasurementFlow.h"

namespace dp::zero {

template <class Word, ZeroVariant V>
bool WordDispatch<Word, V>::capture_ram(Word w) {
    p_.pass_events();
    uint32_t cell = 0;
    if (p_.ram.next(cell)) {
        udps::WeightedEventRecord e =
            RamBlock::event(cell, static_cast<uint32_t>(w), p_.settings.dld.positions.ram_pixel_offset);
        e.subdevice = p_.subdevices.current();
        e.channel = p_.hit.channel;
        e.start_counter = p_.hit.start_counter;
        p_.host.output().put_weighted_event(e);
        return false;
    }
    if (w == end_word()) return true;
    MeasurementFlow<Word, V>(p_).broken_ram_block();
    // A sign that breaks the block is still a sign: an EndOfMeasure there
    // may be the only end the measurement gets.
    return Words::is_sign(w);
}

template class WordDispatch<uint32_t, ZeroVariant::Zero>;
template class WordDispatch<uint64_t, ZeroVariant::Zero>;
template class WordDispatch<uint32_t, ZeroVariant::Two>;
template class WordDispatch<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
