#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Log1.h"
#include "support/ChildProcess.h"
#include "config/IConfiguration.h"
#include "device/plinth/PlinthViews.h"

// The loader writes at INFO. The level is fixed by its first use in the
// process, so these test programs fix it at INFO before any test runs; forked
// children inherit it.
inline const bool kInfoLevelFixed = (log1_levels(Log1::kInfo), true);

// What `body` writes to standard error, run in a forked child.
inline std::string log_of(const std::function<void()>& body) { return stderr_of_child(body); }

// A configuration filled from key/value pairs.
class TestConfiguration : public IConfiguration {
public:
    TestConfiguration(std::initializer_list<ConfigMap::value_type> entries) {
        update([&](ConfigSnapshot& next) { next.values.insert(entries.begin(), entries.end()); });
    }
};

// Configuration views that do nothing; only their identity matters here.
class StubRAdj : public device::plinth::iConfigRAdj {
public:
    void set_r_adj0(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
    void set_r_adj1(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
};

class StubRWValues : public device::plinth::iConfigRWValues {
public:
    void set_rdn1_start(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
    void set_rdn1_stop(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
    void set_rdn2_start(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
    void set_rdn2_stop(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
    void set_wrn1_start(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
    void set_wrn1_stop(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
    void set_wrn2_start(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
    void set_wrn2_stop(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
};

class StubChannels : public device::plinth::iConfigChannels {
public:
    int channel_count() override { return 0; }
    void set_common_shift(int, device::plinth::iResult& r) override { r.done(std::nullopt); }
    void get_common_shift(device::plinth::iResult& r) override { r.done(0); }
    void set_channel_shift(unsigned, int, device::plinth::iResult& r) override { r.out_of_range(); }
    void get_channel_shift(unsigned, device::plinth::iResult& r) override { r.out_of_range(); }
    void get_channel_mask_bit(unsigned, device::plinth::iResult& r) override { r.out_of_range(); }
    void set_channel_mask_bit(unsigned, device::plinth::iResult& r) override { r.out_of_range(); }
    void clear_channel_mask_bit(unsigned, device::plinth::iResult& r) override { r.out_of_range(); }
};
