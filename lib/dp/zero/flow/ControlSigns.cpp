/*
 * Acts on one control sign at a time. sign() first has the events passed on, then switches on the
 * code: measurement starts, ends and Nops go to MeasurementFlow, counter edges and resets to the
 * subdevices, overflow and frame signs of FLIM devices to the scan. Codes without a case of their
 * own reach line_or_pixel_mark(), which treats them as marks or has the word decoded as data. What
 * the signs change lives in the shared parts, so their order matters.
 */
#include "dp/zero/flow/ControlSigns.h"

#include "dp/loops/ClientStreamMarkers.h"
#include "dp/zero/dld/DldWords.h"
#include "dp/zero/flow/MeasurementFlow.h"
#include "dp/zero/tdc/TdcWords.h"

namespace dp::zero {

template <class Word, ZeroVariant V>
bool ControlSigns<Word, V>::sign(size_t i, unsigned code, Path path) {
    p_.pass_events();
    MeasurementFlow<Word, V> flow(p_);
    switch (code) {
    case vocabulary::stream_sign::kEndOfMeasure: flow.end_subdevice(path); return false;
    case vocabulary::stream_sign::kMasterRst:
        p_.subdevices.master_reset();
        p_.hit.start_counter = 0;
        return false;
    case vocabulary::stream_sign::kDummyNop:
        // For FLIM on the TDC path this code counts a pixel timer overflow. It must leave before
        // the bad-acquisition check, which can overwrite the word with the end word.
        if (path == Path::Tdc && flim()) {
            p_.flim.pixel_timer_overflow();
            return false;
        }
        return flow.bad_acquisition(i);
    case vocabulary::stream_sign::kSignCounterRising: p_.subdevices.rising_edge(); return false;
    case vocabulary::stream_sign::kSignCounterFalling:
        // With the older signs this code is an overflow too; with the new signs it stays a falling
        // edge, even for FLIM.
        if (path == Path::Tdc && flim() && !p_.settings.new_signs) {
            p_.flim.pixel_timer_overflow();
            return false;
        }
        p_.subdevices.falling_edge();
        return false;
    case vocabulary::stream_sign::kMillisecondTick: millisecond_tick(); return false;
    case vocabulary::stream_sign::kStatBegin: p_.statistics.begin(); return false;
    case vocabulary::stream_sign::kStartMeasure: flow.start_subdevice(path); return false;
    case vocabulary::stream_sign::kRamBegin:
        if (kTwo) return false;
        if (path == Path::Tdc && flim()) {
            p_.flim.frame_begin();
            return false;
        }
        p_.ram.begin();
        return false;
    case vocabulary::stream_sign::kNop: flow.nop(path); return false;
    case vocabulary::stream_sign::kMinusOne:
        if (!p_.settings.new_signs) flow.end_subdevice(path);
        return false;
    default: break;
    }
    line_or_pixel_mark(i, code, path);
    return false;
}

template <class Word, ZeroVariant V>
void ControlSigns<Word, V>::millisecond_tick() {
    iZeroHost& host = p_.host;
    if ((p_.settings.output.flow_flags & ZK_FLOW_MILLISECONDS) != 0)
        write_stream_marker(host, kMillisecondMarker, p_.scratch);
    host.output().set_time_stamp(p_.hit.last_time);
    host.output().tick(host.processing_index() == 0);
}

template <class Word, ZeroVariant V>
void ControlSigns<Word, V>::line_or_pixel_mark(size_t i, unsigned code, Path path) {
    // On the delay-line path code 8 is above 6, so its word is decoded as data, while code 6 goes
    // on to the pulse-ID check. Variant Two decodes every code that arrives here as data.
    if (kTwo || (path == Path::Dld && code > vocabulary::stream_sign::kLineEndWithMsb)) {
        if (path == Path::Tdc)
            TdcWords<Word, V>(p_).decode(p_.block.load(i));
        else
            DldWords<Word, V>(p_).decode(p_.block.load(i));
        return;
    }
    if (path == Path::Dld) {
        // Code 6: the pulse-ID check only.
        if (pulse_ids_wanted()) p_.pulse.expect();
        return;
    }
    FlimScan& scan = p_.flim;
    switch (code) {
    case vocabulary::stream_sign::kLineEndWithMsb:
        // expect() makes the next three words pulse-ID words, so it is left out under pixel
        // timing.
        if (!scan.pixel_timing() && pulse_ids_wanted()) p_.pulse.expect();
        scan.line_end(true);
        break;
    case vocabulary::stream_sign::kLineEndWithMsb + 1: scan.line_end(false); break;
    case vocabulary::stream_sign::kPixelBeginWithMsb - 1: scan.pixel_begin(false); break;
    default: scan.pixel_begin(true); break;
    }
}

template class ControlSigns<uint32_t, ZeroVariant::Zero>;
template class ControlSigns<uint64_t, ZeroVariant::Zero>;
template class ControlSigns<uint32_t, ZeroVariant::Two>;
template class ControlSigns<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
