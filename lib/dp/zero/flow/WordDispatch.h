#pragma once

#include <cstddef>
#include <cstdint>

#include "dp/zero/ZeroParts.h"
#include "dp/zero/dld/DldWords.h"
#include "dp/zero/flow/ControlSigns.h"
#include "dp/zero/flow/OlderFlimStream.h"
#include "dp/zero/tdc/TdcWords.h"

namespace dp::zero {

// The general road: every word as it comes, the subdevice number and
// pulse-ID words first, then the TDC path (inputs with a time-data field),
// the delay-line path, or the older FLIM sign stream. On each path the
// statistics and RAM blocks come before signs, and signs before data
// words. The fast roads must give the same events and leave the same state
// as this one.
template <class Word, ZeroVariant V>
class WordDispatch {
public:
    explicit WordDispatch(ZeroParts<Word, V>& parts) : p_(parts) {}

    // The word at `i`; true when it is to be decoded again (it was
    // overwritten by the end word).
    bool dispatch(size_t i);

    // A word of the statistics block. The word after the 64 values must be
    // `end`; any other is replaced by it (a RamBegin is let through on the
    // delay-line path).
    bool capture_statistics(size_t i, Word w, Path path, Word end);

private:
    using Words = StreamWords<Word>;
    static constexpr bool kTwo = V == ZeroVariant::Two;

    Word end_word() const { return Words::end_word(p_.settings.new_signs); }
    bool tdc_path(size_t i, Word w);
    bool dld_path(size_t i, Word w);
    bool capture_ram(Word w);

    ZeroParts<Word, V>& p_;
};

template <class Word, ZeroVariant V>
bool WordDispatch<Word, V>::dispatch(size_t i) {
    const Word w = p_.block.load(i);
    if (w == (Words::kFirstSign | vocabulary::stream_sign::kSubDeviceNumberFollow)) {
        p_.subdevices.number_sign();
        return false;
    }
    if (p_.subdevices.number_follows()) {
        p_.subdevices.take_number(static_cast<uint64_t>(w));
        return false;
    }
    if (!kTwo && p_.pulse.pending()) {
        p_.pulse.take(static_cast<uint64_t>(w));
        return false;
    }
    if (p_.settings.in.time.present()) return tdc_path(i, w);
    if (p_.settings.device_type != vocabulary::kDevTypeFLIM) return dld_path(i, w);
    return kTwo ? false : OlderFlimStream<Word, V>(p_).word(i, w);
}

template <class Word, ZeroVariant V>
bool WordDispatch<Word, V>::tdc_path(size_t i, Word w) {
    if (p_.statistics.active()) return capture_statistics(i, w, Path::Tdc, end_word());
    if (!kTwo && p_.ram.active()) return capture_ram(w);
    if (!kTwo && p_.flim.duration_word_pending()) {
        p_.pass_events();
        p_.flim.duration_word(static_cast<uint32_t>(w));
        return false;
    }
    if (Words::is_sign(w)) {
        // Only the two words right after a start can be late ones: a sign
        // there uses up a check.
        if (p_.measurement.start_checks > 0) --p_.measurement.start_checks;
        return ControlSigns<Word, V>(p_).sign(i, Words::code_of(w), Path::Tdc);
    }
    if (p_.settings.sorts) {
        sort_locally<Word>(p_.block.bytes, i, static_cast<size_t>(p_.settings.look_ahead), p_.block.readable,
                           p_.settings.in.time);
        TdcWords<Word, V>(p_).decode(p_.block.load(i));
        return false;
    }
    TdcWords<Word, V>(p_).decode(w);
    return false;
}

template <class Word, ZeroVariant V>
bool WordDispatch<Word, V>::dld_path(size_t i, Word w) {
    if (p_.statistics.active()) return capture_statistics(i, w, Path::Dld, end_word());
    if (!kTwo && p_.ram.active()) return capture_ram(w);
    if (Words::is_sign(w)) return ControlSigns<Word, V>(p_).sign(i, Words::code_of(w), Path::Dld);
    DldWords<Word, V>(p_).decode(w);
    return false;
}

template <class Word, ZeroVariant V>
bool WordDispatch<Word, V>::capture_statistics(size_t i, Word w, Path path, Word end) {
    if (p_.statistics.take(static_cast<uint32_t>(w))) return false;
    if (w == end) return true;
    if (!kTwo && path == Path::Dld && w == (Words::kFirstSign | vocabulary::stream_sign::kRamBegin)) return true;
    // An over-long block ends the measurement.
    p_.block.store(i, end);
    return true;
}

} // namespace dp::zero
