#include "dp/zero/flow/MeasurementFlow.h"

#include <cstdio>

#include "core/ConsoleText.h"
#include "core/Log1.h"
#include "dp/loops/ClientStreamMarkers.h"
#include "dp/loops/LoopFlags.h"
#include "dp/loops/MeasurementHandOver.h"
#include "dp/loops/UnstartedEnd.h"
#include "dp/zero/flow/LineTimeWeights.h"
#include "dp/zero/flow/OlderFlimStream.h"
#include "dp/zero/flow/StatisticsRows.h"
#include "vocabulary/shared/DLDCommonData.h"
#include "vocabulary/contracts/EOMAcceptor.h"

namespace dp::zero {

template <class Word, ZeroVariant V>
void MeasurementFlow<Word, V>::start_subdevice(Path path) {
    iZeroHost& host = p_.host;
    LoopSettings& settings = p_.settings;
    MeasurementState& m = p_.measurement;
    const uint32_t s = p_.subdevices.current();
    if (m.start_mask == 0) {
        settings.take(host.zero_settings());
        if (settings.device_type != vocabulary::kDevType4QDLD)
            p_.assemblers.multi_hit.set_depth(settings.multi_hit_depth > 5 ? 5 : settings.multi_hit_depth);
        host.output().start_of_measurement();
        p_.tags.restart();
        Subdevices::MasterResets& master_resets = p_.subdevices.master_reset_counts();
        host.apply_zero_master_reset(master_resets.data(), sizeof master_resets);
        m.event_count = 0;
        host.set_event_count(0);
        p_.assemblers.hit_counts.fill(0);
        {
            // Under the lock the end's rows are added with.
            vocabulary::DLDCommonData& common = host.common();
            pthread_mutex_lock(&common.mutexes[0]);
            clear_statistics_rows(common.statistics, host.processing_index());
            pthread_mutex_unlock(&common.mutexes[0]);
        }
        m.nops = 0;
        m.rows_handed_over = 0;
        m.handed_over = false;
        if (path == Path::Dld) p_.sums = SumExtension{};
        if (!kTwo && settings.device_type == vocabulary::kDevTypeDCA && settings.dca_bin == 0)
            log1().log_ee("DCA bin width 0 refused: no DCA events\n");
    }
    m.start_mask |= 1u << s;
    p_.subdevices.start(path == Path::Tdc);
    if (path == Path::Tdc) {
        p_.references.forget_all();
        LoopFlags(host.common(), host.processing_index()).set_stream_running(true);
        if (!kTwo) p_.flim.start(host.flim_scan_settings());
        m.start_checks = 2;
    }
    write_start_separator(host, p_.scratch);
}

template <class Word, ZeroVariant V>
void MeasurementFlow<Word, V>::end_subdevice(Path path) {
    const LoopSettings& settings = p_.settings;
    MeasurementState& m = p_.measurement;
    const uint32_t s = p_.subdevices.current();
    const uint32_t bit = 1u << s;
    // An end sign outside any measurement (none started in the stream, none
    // running on the device) must not hand anything over.
    if (!ends_a_measurement(s)) return;
    m.start_mask |= bit;
    if (path == Path::Tdc) p_.assemblers.reset_quads();
    end_rows(s);
    const uint32_t expected = settings.expected_subdevices != 0 ? settings.expected_subdevices : 1u;
    if ((m.start_mask & expected) != expected || (m.end_mask & expected) != expected) return;
    complete_measurement(path);
}

template <class Word, ZeroVariant V>
bool MeasurementFlow<Word, V>::ends_a_measurement(uint32_t s) const {
    const MeasurementState& m = p_.measurement;
    const uint32_t bit = 1u << s;
    if ((m.end_mask & bit) != 0) return false;
    if ((m.start_mask & bit) != 0) return true;
    return unstarted_end_due(p_.host);
}

template <class Word, ZeroVariant V>
void MeasurementFlow<Word, V>::add_rows() {
    iZeroHost& host = p_.host;
    // A start zeroes the block under this lock; an end sign of the previous
    // measurement may still be on its way.
    vocabulary::DLDCommonData& common = host.common();
    pthread_mutex_lock(&common.mutexes[0]);
    add_statistics_rows(common.statistics, host.processing_index(), p_.statistics.values(), p_.assemblers.hit_counts,
                        p_.measurement.event_count);
    pthread_mutex_unlock(&common.mutexes[0]);
}

template <class Word, ZeroVariant V>
void MeasurementFlow<Word, V>::end_rows(uint32_t s) {
    const LoopSettings& settings = p_.settings;
    MeasurementState& m = p_.measurement;
    const uint32_t bit = 1u << s;
    // Rows a broken RAM block has handed over went with it; added again
    // they would count the same values and hits twice.
    if ((m.rows_handed_over & bit) == 0) add_rows();
    m.rows_handed_over &= ~bit;
    if (!kTwo && settings.device_type == vocabulary::kDevType1DDLD && settings.debug_level > 0)
        put_statistics_time_weights(p_.host.output(), p_.maps, s, p_.statistics.values());
    m.end_mask |= bit;
}

template <class Word, ZeroVariant V>
void MeasurementFlow<Word, V>::end_where_it_stands() {
    const LoopSettings& settings = p_.settings;
    if (!settings.in.time.present() && settings.device_type == vocabulary::kDevTypeFLIM) {
        // Data processing 2 reads nothing of the older FLIM sign stream.
        if (!kTwo) OlderFlimStream<Word, V>(p_).end_where_it_stands();
        return;
    }
    const Path path = settings.in.time.present() ? Path::Tdc : Path::Dld;
    MeasurementState& m = p_.measurement;
    // Only a measurement the stream started has anything to hand over.
    if (m.start_mask == 0) return;
    const uint32_t ending = m.start_mask & ~m.end_mask;
    if (path == Path::Tdc) p_.assemblers.reset_quads();
    for (uint32_t s = 0; s < Subdevices::kCount; ++s)
        if ((ending >> s & 1u) != 0) end_rows(s);
    complete_measurement(path);
}

template <class Word, ZeroVariant V>
void MeasurementFlow<Word, V>::report_end() {
    if (p_.host.end_of_measure_acceptor().end_of_measure()) p_.measurement.start_over = true;
}

template <class Word, ZeroVariant V>
void MeasurementFlow<Word, V>::complete_measurement(Path path) {
    iZeroHost& host = p_.host;
    const LoopSettings& settings = p_.settings;
    MeasurementState& m = p_.measurement;
    m.start_mask = 0;
    m.end_mask = 0;
    if (!kTwo && settings.device_type == vocabulary::kDevType1DDLD && settings.debug_level > 0)
        put_pair_time_weights(host.output(), p_.assemblers.pair, path);
    vocabulary::DLDCommonData& common = host.common();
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
    LoopFlags flags(common, host.processing_index());
    flags.set_stream_running(false);
    host.clear_tdc_flag0_if_kept_open();
    host.set_event_count(m.event_count);
    m.event_count = 0;
    m.nops = 0;
    flags.set_end_reported(true);
    // Handed over already when a broken RAM block cut it short.
    if (!m.handed_over) hand_over();
    m.handed_over = false;
    report_end();
}

template <class Word, ZeroVariant V>
void MeasurementFlow<Word, V>::nop(Path path) {
    iZeroHost& host = p_.host;
    MeasurementState& m = p_.measurement;
    ++m.nops;
    LoopFlags flags(host.common(), host.processing_index());
    if (path == Path::Tdc && host.client_words().full()) {
        if (host.processing_index() == 0 && !flags.measurement_active() && !flags.end_reported()) host.buffer_full();
    } else if (flags.measurement_active() && !flags.end_reported() && !flags.stream_running() && m.nops > kNopLimit) {
        // The subdevices are forgotten: a device that never sends the end
        // would otherwise leave them started, and the next measurement's
        // start would not start its pipes afresh. A late end of this one is
        // then dropped.
        flags.set_end_reported(true);
        m.start_mask = 0;
        m.end_mask = 0;
        if (!m.handed_over) hand_over();
        m.handed_over = false;
        report_end();
    }
    if (path == Path::Dld) p_.assemblers.reset_quads();
}

template <class Word, ZeroVariant V>
bool MeasurementFlow<Word, V>::bad_acquisition(size_t i) {
    const MeasurementState& m = p_.measurement;
    const uint32_t bit = 1u << p_.subdevices.current();
    bool force = false;
    if ((m.start_mask & bit) != 0 && (m.end_mask & bit) == 0)
        force = true;
    else if ((m.start_mask & bit) == 0 && m.end_mask != 0)
        force = p_.subdevices.stray_dummy_nop_past_limit();
    if (!force) return false;
    print_text(stdout, "bad acquisition\n");
    p_.block.store(i, StreamWords<Word>::end_word(p_.settings.new_signs));
    return true;
}

template <class Word, ZeroVariant V>
void MeasurementFlow<Word, V>::broken_ram_block() {
    iZeroHost& host = p_.host;
    MeasurementState& m = p_.measurement;
    host.report_broken_ram_block();
    // The measurement reaches the pipes once, at its first broken block.
    // Outside a measurement started in the stream there is nothing to hand
    // over: the hand-over reports no end, so it would be one end too many
    // for the pipes, and a stream of broken blocks between measurements
    // would send them one for each.
    if (m.handed_over || m.start_mask == 0) return;
    const uint32_t s = p_.subdevices.current();
    // The block handed over carries the counts so far, as the subdevice's
    // end sign would have filled them.
    if (ends_a_measurement(s)) {
        add_rows();
        m.rows_handed_over |= 1u << s;
    }
    LoopFlags flags(host.common(), host.processing_index());
    flags.set_stream_running(false);
    flags.set_end_reported(true);
    // The events decoded before the broken block stay counted.
    host.set_event_count(m.event_count);
    m.event_count = 0;
    m.nops = 0;
    // The subdevices stay started and ended as they were: the stream's next
    // end sign completes the measurement and reports its end, which a
    // broken block does not.
    hand_over();
    m.handed_over = true;
}

template <class Word, ZeroVariant V>
void MeasurementFlow<Word, V>::hand_over() {
    if (kTwo)
        finish_measurement(p_.host, p_.scratch, LineCorrectionFile::Skip);
    else
        finish_flim_measurement(p_.host, p_.scratch, p_.flim);
}

template class MeasurementFlow<uint32_t, ZeroVariant::Zero>;
template class MeasurementFlow<uint64_t, ZeroVariant::Zero>;
template class MeasurementFlow<uint32_t, ZeroVariant::Two>;
template class MeasurementFlow<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
