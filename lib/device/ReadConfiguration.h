#pragma once

#include <cstdint>

#include "config/ConfigParsers.h"
#include "device/DeviceParams.h"

class IConfiguration;
namespace config {
class iIniFileStaticTypedConfig;
}

namespace device {

// Receiver of the typed view's channel maps: stores the entry found, or the
// default when the map has none, into its target.
template <class T>
class ChannelResult final : public iOptionalResult<T> {
public:
    ChannelResult(T& target, T def) : target_(target), default_(def) {}
    void value(const T& v) override { target_ = v; }
    void none() override { target_ = default_; }

private:
    T& target_;
    T default_;
};

// Fills the parameter records and the device settings, once, while the
// device object is built: from the settings snapshot of `source` the keys
// every measurement start reads again (device/SettingsSnapshot.h), from the
// typed view the others, and from `source` the keys neither holds. Derives
// the values the rest of the device works with (channel count, quiet-mode
// words, word size, soft time-binning exponent, separation number, start
// period, reference channels, DLD offsets, binning shifts, channel role
// table).
//
// Raises error::Parameter "DLD[2135]: device type is not supported" for an
// undefined device type, error::Parameter for a TDC:HSDiv, TDC:RefClkDiv or
// (in GPX mode M) TDC:MSet that leaves no finite, positive bin size,
// error::BinningSet "DLD[2441]: Cannot apply binning"
// when TDC:SoftTimeBinning is not a power of two, and error::BinningSet
// "DLD[2553]: Cannot apply binning" when a hardware binning factor is not
// (unless DLD:HardwareBinningOld). What was stored before the failure stays.
// With a non-zero debug level it prints the configuration source's
// description on standard output. Returns 0.
int read_configuration(const IConfiguration& source, const config::iIniFileStaticTypedConfig& typed, TdcParams& tdc,
                       DevParams& dev, DldParams& dld, DeviceSettings& settings);

// Time base of the GPX: HSDiv * 55296 / 2^RefClkDiv, three times that in
// mode R and twice in mode G. Computed in 64 bits; a RefClkDiv of 64 or more
// gives 0.
uint64_t gpx_time_base(uint32_t hs_div, uint32_t ref_clk_div, int gpx_mode);

} // namespace device
