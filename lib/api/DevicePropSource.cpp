#include "api/DevicePropSource.h"

#include <cmath>
#include <limits>

#include "api/ApiKeys.h"
#include "core/errors.h"
#include "config/ConfigKeys.h"
#include "config/ReadNow.h"
#include "config/IConfiguration.h"
#include "device/iDLD.h"

namespace api {

namespace {

// A hardware binning of 0 or less counts as 1: the sizes never divide by zero.
int usable_binning(int binning) { return binning > 0 ? binning : 1; }

uint32_t to_size(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

// (max - min + 1) / binning in unsigned 32-bit arithmetic, stretched and
// rounded. The window bounds default to 0 here, not to the typed view's
// -4096 and 4095; the sizes clients are given keep their own defaults.
uint32_t axis_size(const IConfiguration& configuration, const config::Key<double>& max_key,
                   const config::Key<double>& min_key, const config::Key<int>& binning_key, const char* stretch_key) {
    const uint32_t span = static_cast<uint32_t>(config::read_now<int>(configuration, max_key.name, 0)) -
                          static_cast<uint32_t>(config::read_now<int>(configuration, min_key.name, 0)) + 1u;
    const uint32_t binning = static_cast<uint32_t>(usable_binning(config::read_now(configuration, binning_key)));
    const uint32_t n = span / binning;
    return to_size(n * config::read_now<double>(configuration, stretch_key, 1.0) + 0.5);
}

} // namespace

int DevicePropSource::get_properties(zk_dld_properties_t& properties) {
    double bin = 0.0;
    if (const int result = record_time_bin(bin); result < 0) return result;
    properties.size_x = size_x();
    properties.size_y = size_y();
    properties.det_size_t = det_size_t();
    properties.pixel_size_x = pixel_size_x();
    properties.pixel_size_y = pixel_size_y();
    properties.record_time_bin = bin;
    return 0;
}

uint32_t DevicePropSource::size_x() {
    return axis_size(configuration_, config::keys::dld::kTimeDif1Max, config::keys::dld::kTimeDif1Min,
                     config::keys::dld::kHardwareBinningX, config::keys::dld::kStretchX);
}

uint32_t DevicePropSource::size_y() {
    return axis_size(configuration_, config::keys::dld::kTimeDif2Max, config::keys::dld::kTimeDif2Min,
                     config::keys::dld::kHardwareBinningY, config::keys::dld::kStretchY);
}

// Defaults to 0 here, where the typed view gives 1: a client sees an unset size as 0.
int DevicePropSource::det_size_t() {
    return static_cast<int>(config::read_now(configuration_, config::keys::dld::kDetSizeT, 0));
}

// Defaults to 0.0 here, where the typed view gives 1.0: a client sees an unset size as 0.
double DevicePropSource::pixel_size_x() {
    return config::read_now(configuration_, config::keys::dld::kPixSizeX, 0.0);
}

// Defaults to 0.0 here, where the typed view gives 1.0, as pixel_size_x.
double DevicePropSource::pixel_size_y() {
    return config::read_now(configuration_, config::keys::dld::kPixSizeY, 0.0);
}

int DevicePropSource::scaled_bin_size(double factor, double& bin) {
    double device_bin = 0.0;
    const int result = device_.get_binsize(&device_bin);
    if (result < 0) return result;
    bin = device_bin * factor;
    return 0;
}

int DevicePropSourceNoDLD::get_properties(zk_dld_properties_t&) {
    throw error::NotImplemented("DeviceDescriptor[702]: Not dld device");
}

uint32_t DevicePropSource1ddld::size_y() {
    const int meanders = configuration_.get_int(api::keys::kMeanderCount, 2);
    // Defaults to 2 here, where the typed view gives 1; the one-dimensional sizes keep theirs.
    const int binning = usable_binning(config::read_now(configuration_, config::keys::dld::kHardwareBinningY, 2));
    return static_cast<uint32_t>(meanders / binning);
}

std::unique_ptr<iDevicePropSource> make_device_prop_source(const std::string& det_type, device::iDLD& device,
                                                           const IConfiguration& configuration) {
    if (det_type == "1DDLD") return std::make_unique<DevicePropSource1ddld>(device, configuration);
    if (det_type == "2DDLD" || det_type == "SRM")
        return std::make_unique<DevicePropSource2ddld>(device, configuration);
    if (det_type == "Counter1" || det_type == "COUNTER1")
        return std::make_unique<DevicePropSourceCounter1>(device, configuration);
    return std::make_unique<DevicePropSourceNoDLD>(device, configuration);
}

} // namespace api
