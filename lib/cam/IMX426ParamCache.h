#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "cam/CIMX426.h"

class IConfiguration;

namespace cam {

class BlobTable;
class SensorRegisterAccess;

// The run-time parameters of an IMX426/IMX421 head by name. Setting a
// parameter only stores it and marks the applier that writes its group of
// head registers as pending; the driver runs the pending appliers at the
// start of a measurement. The fan speed alone is written at once.
//
// set, get and taking the pending work are serialised by one mutex; the
// appliers run outside it on a copy of the values taken together with the
// pending set, so that a set during an apply is applied next time, not lost.
class CIMX426::ParamCache {
public:
    // Enter (true) or leave (false) standby.
    using StandbyHook = std::function<int(bool enter)>;
    // Sensor register write with repeat: 0 or negative.
    using RegisterWriter = std::function<int(uint32_t address, uint32_t value)>;
    using BlobFinderNotifier = std::function<void(bool enabled)>;

    static constexpr int kApplierCount = 15;
    static constexpr int kUnknownName = -9000;
    static constexpr int kRefused = -95;

    // All values at their defaults; every applier runs at the first apply.
    ParamCache(BlobTable& blobs, SensorRegisterAccess& access);

    // Installed by the driver before the first apply.
    void set_standby_hook(StandbyHook hook) { standby_ = std::move(hook); }
    void set_register_writer(RegisterWriter writer) { write_sensor_ = std::move(writer); }
    void set_blob_finder_notifier(BlobFinderNotifier notifier) { notify_blob_finder_ = std::move(notifier); }

    // 0; -9000 for an unknown name; -95 for a text that does not read or is
    // out of range (the value is kept).
    int set(const std::string& name, const std::string& text);
    int set_int(const std::string& name, int value);
    int set_u64(const std::string& name, uint64_t value);
    int set_double(const std::string& name, double value);
    // 0 and the value as text; -9000 for an unknown name.
    int get(const std::string& name, std::string& text) const;

    // Sets every parameter from "CMOS:" + name (its default when absent);
    // refusals are ignored.
    void load(const IConfiguration& config);
    // Sets the parameters whose keys changed since the previous load.
    void reread_changed(const IConfiguration& config);

    // Run every applier inside a standby cycle; the last negative result,
    // else 0.
    int apply_all();
    // Run the pending appliers, inside a standby cycle when the gain or the
    // black offset changed; the last negative result, else 0.
    int apply_pending();

    int frame_count() const;
    // Applier numbers waiting for the next apply.
    std::set<int> pending() const;

    // The values, as the appliers see them.
    struct Values {
        unsigned shutter_mode = 0;
        unsigned single_slope_us = 1000;
        unsigned frame_count = 1;
        unsigned analog_gain = 1;
        unsigned black_offset = 0;
        uint64_t smoother_mask = 1;
        uint64_t smoother_mask2 = 1;
        unsigned smoother_shift = 0;
        unsigned smoother_shift2 = 0;
        uint64_t convolution_sign = 0;
        uint64_t convolution_2bit = 0;
        unsigned white_pixel_min = 20;
        unsigned white_pixel_relax = 0;
        unsigned blob_top = 0;
        unsigned blob_bottom = 0;
        unsigned blob_relax = 0;
        bool blob_between_lines = false;
        unsigned upscaling = 1;
        double z_scale = 1.0;
        unsigned fan_speed = 255;
        bool skip_enable = false;
        unsigned skip_brightness = 32768;
        unsigned skip_counter = 1024;
        bool skip_invert = false;
        unsigned skip_output = 0;
    };

private:
    int run(const std::set<int>& appliers, const Values& values);
    int run_one(int applier, const Values& values);
    // Head write with a logged read-back check.
    int verified_write(unsigned head, unsigned value);
    int write_head(unsigned head, unsigned value);

    BlobTable& blobs_;
    SensorRegisterAccess& access_;
    StandbyHook standby_;
    RegisterWriter write_sensor_;
    BlobFinderNotifier notify_blob_finder_;

    mutable std::mutex mutex_;
    Values values_;
    std::set<int> pending_;
    bool standby_needed_ = true;
};

} // namespace cam
