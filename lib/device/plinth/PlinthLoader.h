#pragma once

#include <exception>
#include <memory>
#include <string>

#include "device/plinth/PlinthRegistrar.h"

class IConfiguration;
class Library;

namespace device {

// A device's link to the outside library plinth1: forwards the device's views
// to the registrar plinth1 gave it. Destroying it releases and deletes the
// registrar, so it must go before the views it registered.
class iPlinthLoader {
public:
    // plinth1 or its registrar could not be brought up.
    class InitError : public std::exception {
    public:
        const char* what() const noexcept override { return "plinth1 not available"; }
    };

    virtual ~iPlinthLoader() = default;

    // The configuration views reach registrars of interface version 2 only;
    // the I2C bus and the completion call reach every registrar. A null view
    // is not registered.
    virtual void export_rw_values(plinth::iConfigRWValues* view, const std::string& name) = 0;
    virtual void export_channel_shifts(plinth::iConfigChannels* view, const std::string& name) = 0;
    virtual void export_radj(plinth::iConfigRAdj* view, const std::string& name) = 0;
    virtual void export_i2c(plinth::iIICBusAccess* bus, const std::string& name) = 0;
    // Tells the registrar that nothing more will be registered.
    virtual void activate() = 0;
};

class PlinthLoader : public iPlinthLoader {
public:
    // Loads plinth1 unless this process already has, and takes a registrar
    // from it. InitError when the library cannot be loaded, lacks its entry
    // point or gives no registrar; a later loader tries again. An empty
    // serial becomes "no-serial".
    explicit PlinthLoader(const std::string& serial);
    PlinthLoader(const PlinthLoader&) = delete;
    PlinthLoader& operator=(const PlinthLoader&) = delete;

    void export_rw_values(plinth::iConfigRWValues* view, const std::string& name) override;
    void export_channel_shifts(plinth::iConfigChannels* view, const std::string& name) override;
    void export_radj(plinth::iConfigRAdj* view, const std::string& name) override;
    void export_i2c(plinth::iIICBusAccess* bus, const std::string& name) override;
    void activate() override;

private:
    void load_registrar();
    std::string key(const std::string& name) const { return name + ":" + serial_; }

    // A registrar is told to let go before it is deleted.
    struct ReleaseAndDelete {
        void operator()(plinth::iRegistrar* registrar) const;
    };

    // Keeps plinth1 loaded while the registrar, whose code lives there, exists.
    std::shared_ptr<Library> library_;
    std::string serial_;
    std::unique_ptr<plinth::iRegistrar, ReleaseAndDelete> registrar_;
    plinth::iRegistrar* versioned_registrar_ = nullptr;
};

// What a device can offer; null where it has no such part.
struct PlinthExports {
    plinth::iIICBusAccess* i2c = nullptr;
    plinth::iConfigRAdj* radj = nullptr;
    plinth::iConfigChannels* channel_shifts = nullptr;
    plinth::iConfigRWValues* rw_values = nullptr;
};

// Hands a device's parts to plinth1 under its serial (device:sn), each as far
// as its control:export_* key allows, and completes the registration. Null
// when plinth1 is not available (logged at INFO); the device then goes on
// without it. Errors of the registrar's own calls pass to the caller.
std::unique_ptr<iPlinthLoader> start_plinth(const IConfiguration& config, const PlinthExports& exports);

} // namespace device
