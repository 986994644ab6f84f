#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zkTDC1.h"

class IConfiguration;
namespace device {
class iDLD;
} // namespace device

namespace api {

// The geometry and time bin of a detector, as device property type 1
// reports them; the kind of detector (device:det_type) chooses the source.
// A source keeps the device object's iDLD, so it keeps answering from the
// real device after a lost connection.
class iDevicePropSource {
public:
    virtual ~iDevicePropSource() = default;
    // Fills the DLD properties record: 0, or the device's failure code.
    virtual int get_properties(zk_dld_properties_t& properties) = 0;
    // Time bin in nanoseconds: 0, or the device's failure code.
    virtual int time_bin(double& bin) = 0;
    virtual uint32_t size_x() = 0;
    virtual uint32_t size_y() = 0;
    // Configured time extent (DLD:det_size_t).
    virtual int det_size_t() = 0;
    virtual double pixel_size_x() = 0;
    virtual double pixel_size_y() = 0;
    virtual int record_time_bin(double& bin) { return time_bin(bin); }
};

// What all sources share: sizes from the DLD time windows, binning and
// stretch, the time extent and the pixel sizes from the configuration.
class DevicePropSource : public iDevicePropSource {
public:
    DevicePropSource(device::iDLD& device, const IConfiguration& configuration)
        : device_(device), configuration_(configuration) {}

    int get_properties(zk_dld_properties_t& properties) override;
    uint32_t size_x() override;
    uint32_t size_y() override;
    int det_size_t() override;
    double pixel_size_x() override;
    double pixel_size_y() override;

protected:
    // The device's bin size scaled by `factor`.
    int scaled_bin_size(double factor, double& bin);

    device::iDLD& device_;
    const IConfiguration& configuration_;
};

// Detector kinds without DLD geometry: property type 1 is refused.
class DevicePropSourceNoDLD final : public DevicePropSource {
public:
    using DevicePropSource::DevicePropSource;
    int get_properties(zk_dld_properties_t& properties) override;
    int time_bin(double& bin) override { return scaled_bin_size(1.0, bin); }
};

class DevicePropSource1ddld final : public DevicePropSource {
public:
    using DevicePropSource::DevicePropSource;
    int time_bin(double& bin) override { return scaled_bin_size(0.5, bin); }
    // The meander count over the y binning.
    uint32_t size_y() override;
};

class DevicePropSource2ddld final : public DevicePropSource {
public:
    using DevicePropSource::DevicePropSource;
    int time_bin(double& bin) override { return scaled_bin_size(0.25, bin); }
};

class DevicePropSourceCounter1 final : public DevicePropSource {
public:
    using DevicePropSource::DevicePropSource;
    int time_bin(double& bin) override {
        bin = 6.25;
        return 0;
    }
};

// By the exact, case-sensitive device:det_type text: "1DDLD"; "2DDLD" or
// "SRM"; "Counter1" or "COUNTER1"; anything else has no DLD geometry.
std::unique_ptr<iDevicePropSource> make_device_prop_source(const std::string& det_type, device::iDLD& device,
                                                           const IConfiguration& configuration);

} // namespace api
