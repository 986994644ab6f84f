#pragma once

#include <string>

#include "device/plinth/PlinthViews.h"

namespace device {

// The registrar of the outside library plinth1, as this library calls it.
// plinth1 hands out one registrar per device from its entry point; the caller
// owns it, calls `release` once it is done and then deletes it.
namespace plinth {

// The registrar interface version that accepts the configuration views.
constexpr unsigned kConfigViewsVersion = 2;

class iRegistrar : public iVersion {
public:
    // Keys are "<export name>:<device serial>".
    virtual void register_i2c(iIICBusAccess* bus, const std::string& key) = 0;
    virtual void registrations_complete() = 0;
    virtual void release() = 0;
    // Version 2 onward only.
    virtual void register_rw_values(iConfigRWValues* view, const std::string& key) = 0;
    virtual void register_channel_shifts(iConfigChannels* view, const std::string& key) = 0;
    virtual void register_radj(iConfigRAdj* view, const std::string& key) = 0;
};

// The entry point: a new registrar, or null when there is none to give.
using GetRegistrarFunction = iRegistrar* (*)();
constexpr const char kGetRegistrarSymbol[] = "plinth_get_registrar";

// The library's name as the loader is given it.
constexpr const char kLibraryName[] = "plinth1";

} // namespace plinth

} // namespace device
