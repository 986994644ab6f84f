/*
 * Runs a measurement from the older FLIM signs, which bring no events. word() gives an active
 * statistics block first claim on each word, then classifies the word and starts, ends or counts
 * Nops. Whether a measurement is open is kept in the stream-running flag, not in the start and end
 * masks that MeasurementFlow uses for subdevices. Both end() and the Nop watchdog borrow
 * MeasurementFlow for the hand-over and the report.
 */
#include "dp/zero/flow/OlderFlimStream.h"

#include "dp/loops/ClientStreamMarkers.h"
#include "dp/loops/LoopFlags.h"
#include "dp/zero/flim/OlderFlimSigns.h"
#include "dp/zero/flow/MeasurementFlow.h"
#include "dp/zero/flow/WordDispatch.h"

namespace dp::zero {

template <class Word, ZeroVariant V>
bool OlderFlimStream<Word, V>::word(size_t i, Word w) {
    using Words = StreamWords<Word>;
    iZeroHost& host = p_.host;
    MeasurementState& m = p_.measurement;
    p_.pass_events();
    // Its statistics block always ends with -1, whichever signs are in use.
    if (p_.statistics.active()) return WordDispatch<Word, V>(p_).capture_statistics(i, w, Path::Tdc, Words::kAllOnes);
    OlderFlimSign kind = OlderFlimSign::Ignored;
    if (sizeof(Word) == 4)
        kind = older_flim_sign(static_cast<uint32_t>(w));
    else if (Words::is_sign(w))
        kind = older_flim_sign(0xFFFFFFF0u | static_cast<uint32_t>(w & 0xF));
    LoopFlags flags(host.common(), host.processing_index());
    switch (kind) {
    case OlderFlimSign::StatisticsBegin: p_.statistics.begin(); break;
    case OlderFlimSign::Start:
        host.output().start_of_measurement();
        flags.set_stream_running(true);
        m.event_count = 0;
        host.set_event_count(0);
        m.nops = 0;
        write_start_separator(host, p_.scratch);
        break;
    case OlderFlimSign::Nop: nop(true); break;
    case OlderFlimSign::End:
        // An end without a running stream hands nothing over. end() clears the flag, so a repeated
        // end sign is dropped as well.
        if (flags.stream_running()) end();
        break;
    case OlderFlimSign::DataWord:
        if (sizeof(Word) == 4) {
            const unsigned nops =
                older_flim_data_word_nops(static_cast<uint32_t>(w), p_.settings.dld_words.data_word_mode);
            for (unsigned k = 0; k < nops; ++k) nop(false);
        }
        break;
    case OlderFlimSign::Ignored: break;
    }
    return false;
}

template <class Word, ZeroVariant V>
void OlderFlimStream<Word, V>::end() {
    iZeroHost& host = p_.host;
    MeasurementState& m = p_.measurement;
    LoopFlags flags(host.common(), host.processing_index());
    flags.set_end_reported(true);
    flags.set_stream_running(false);
    // The host gets the count before it is zeroed for the next measurement.
    host.set_event_count(m.event_count);
    m.event_count = 0;
    m.nops = 0;
    MeasurementFlow<Word, V> flow(p_);
    flow.hand_over();
    flow.report_end();
}

template <class Word, ZeroVariant V>
void OlderFlimStream<Word, V>::end_where_it_stands() {
    if (LoopFlags(p_.host.common(), p_.host.processing_index()).stream_running()) end();
}

template <class Word, ZeroVariant V>
void OlderFlimStream<Word, V>::nop(bool end_to_control) {
    iZeroHost& host = p_.host;
    ++p_.measurement.nops;
    LoopFlags flags(host.common(), host.processing_index());
    // The limit itself does not fire: with 65536 the count must reach 65537, while the measurement
    // is active and its stream is not running.
    if (!flags.measurement_active() || flags.stream_running() ||
        p_.measurement.nops <= MeasurementFlow<Word, V>::kNopLimit)
        return;
    flags.set_end_reported(true);
    MeasurementFlow<Word, V> flow(p_);
    flow.hand_over();
    if (end_to_control) flow.report_end();
}

template <class Word, ZeroVariant V>
size_t OlderFlimStream<Word, V>::realignment(const unsigned char* block, size_t block_bytes,
                                             size_t decodable_bytes) const {
    if (sizeof(Word) != 4 || !in_use()) return 0;
    // Only when the block's last complete word was decoded here.
    if (decodable_bytes / 4 != block_bytes / 4) return 0;
    return older_flim_block_carries_half_word(block, block_bytes) ? 2 : 0;
}

template class OlderFlimStream<uint32_t, ZeroVariant::Zero>;
template class OlderFlimStream<uint64_t, ZeroVariant::Zero>;
template class OlderFlimStream<uint32_t, ZeroVariant::Two>;
template class OlderFlimStream<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
