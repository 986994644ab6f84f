#pragma once

#include <cstddef>

#include "dp/zero/ZeroParts.h"

namespace dp::zero {

// What each control sign does, on the TDC path and on the delay-line path.
template <class Word, ZeroVariant V>
class ControlSigns {
public:
    explicit ControlSigns(ZeroParts<Word, V>& parts) : p_(parts) {}

    // The sign at `i` with `code`; true when the word at `i` was overwritten
    // by the end word and is to be decoded again.
    bool sign(size_t i, unsigned code, Path path);

private:
    static constexpr bool kTwo = V == ZeroVariant::Two;

    bool flim() const { return !kTwo && p_.settings.device_type == vocabulary::kDevTypeFLIM; }
    bool pulse_ids_wanted() const { return p_.settings.pulse_id_to_stream != 0 || p_.settings.pulse_id_latency >= 0; }
    void millisecond_tick();
    // Codes 6 to 9: the FLIM line and pixel marks, the pulse-ID check, or
    // data words.
    void line_or_pixel_mark(size_t i, unsigned code, Path path);

    ZeroParts<Word, V>& p_;
};

} // namespace dp::zero
