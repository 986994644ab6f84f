#include "dp/zero/ZeroParts.h"

namespace dp::zero {

namespace {

// The wrap period of extended time tags.
uint64_t time_tag_period(const ZeroSettings& settings, bool two) {
    if (two) return 0x10000;
    if (settings.sd_format < 0) return uint64_t{1} << 32;
    return settings.time_tag_mode == 2 ? 0x20000 : 0x10000;
}

} // namespace

template <class Word, ZeroVariant V>
ZeroParts<Word, V>::ZeroParts(iZeroHost& zero_host, size_t buffer_bytes)
    : host(zero_host),
      settings(zero_host.zero_settings(), buffer_bytes, V),
      assemblers(settings, zero_host.tot_table()),
      tags(time_tag_period(settings, kTwo)),
      flim_markers(zero_host, scratch),
      flim(zero_host.output(), zero_host.flim_counters(), flim_markers) {
    assemblers.multi_hit.set_depth(settings.multi_hit_depth > 5 ? 5 : settings.multi_hit_depth);
    if (!kTwo) maps = load_channel_maps(zero_host.configuration(), settings.debug_level);
}

template <class Word, ZeroVariant V>
void ZeroParts<Word, V>::forget_stream() {
    subdevices.forget_stream();
    measurement = MeasurementState{};
    statistics = StatisticsBlock{};
    ram = RamBlock{};
    pulse = PulseIdWords{};
    flim.forget_duration_word();
    // A fresh device's first measurement counts hits from nothing, and no
    // line end of the stopped start completes a quad.
    assemblers.hit_counts.fill(0);
    assemblers.reset_quads();
}

template struct ZeroParts<uint32_t, ZeroVariant::Zero>;
template struct ZeroParts<uint64_t, ZeroVariant::Zero>;
template struct ZeroParts<uint32_t, ZeroVariant::Two>;
template struct ZeroParts<uint64_t, ZeroVariant::Two>;

} // namespace dp::zero
