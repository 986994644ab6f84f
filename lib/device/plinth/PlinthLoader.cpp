/*
 * Connects a device to plinth1: start_plinth builds a loader from the configured serial, passes on
 * the views the configuration allows and then completes the registration. The loader gets its
 * registrar in the constructor, so the export methods can rely on having one. Configuration views
 * go through a second pointer that stays null unless the version matches, which turns those calls
 * into no-ops.
 */
#include "device/plinth/PlinthLoader.h"

#include <mutex>
#include <utility>

#include "core/Log1.h"
#include "core/errors.h"
#include "config/ConfigKeys.h"
#include "config/ReadNow.h"
#include "config/IConfiguration.h"
#include "core/Library.h"
#include "device/DeviceKeys.h"

namespace device {

namespace {

// plinth1 is loaded once per process and stays. A failed load is not
// remembered, so the next device tries again. Loaders share the library too:
// a device still open at process exit keeps it until its registrar is gone.
std::shared_ptr<Library> plinth_library() {
    static std::mutex mutex;
    static std::shared_ptr<Library> library;
    // Held through the load as well, so two devices starting together cannot both find the pointer
    // empty and load the library twice.
    std::lock_guard<std::mutex> guard(mutex);
    if (!library) {
        try {
            library = std::make_shared<Library>(plinth::kLibraryName);
        } catch (const error::NoLibrary&) {
            throw iPlinthLoader::InitError();
        }
    }
    return library;
}

} // namespace

PlinthLoader::PlinthLoader(const std::string& serial) : serial_(serial.empty() ? "no-serial" : serial) {
    load_registrar();
}

void PlinthLoader::ReleaseAndDelete::operator()(plinth::iRegistrar* registrar) const {
    // Runs in destructors: a failure of plinth1 here must not end the process.
    try {
        registrar->release();
    } catch (...) {
    }
    delete registrar;
}

void PlinthLoader::load_registrar() {
    library_ = plinth_library();
    const auto get_registrar = library_->get_function<plinth::GetRegistrarFunction>(plinth::kGetRegistrarSymbol);
    if (!get_registrar) throw InitError();
    // Owned before anything else is asked of it: if version() throws, the constructor fails, but
    // the finished member registrar_ still releases and deletes the object.
    registrar_.reset(get_registrar());
    if (!registrar_) throw InitError();
    const unsigned version = registrar_->version();
    log1().log_ii("ext lib iface version %d\n", static_cast<int>(version));
    // Borrowed from registrar_, which stays the owner. The test is for equality, so a registrar
    // reporting 3 gets no configuration views, just like one reporting 1.
    versioned_registrar_ = version == plinth::kConfigViewsVersion ? registrar_.get() : nullptr;
}

void PlinthLoader::export_rw_values(plinth::iConfigRWValues* view, const std::string& name) {
    if (versioned_registrar_ && view) versioned_registrar_->register_rw_values(view, key(name));
}

void PlinthLoader::export_channel_shifts(plinth::iConfigChannels* view, const std::string& name) {
    if (versioned_registrar_ && view) versioned_registrar_->register_channel_shifts(view, key(name));
}

void PlinthLoader::export_radj(plinth::iConfigRAdj* view, const std::string& name) {
    if (versioned_registrar_ && view) versioned_registrar_->register_radj(view, key(name));
}

void PlinthLoader::export_i2c(plinth::iIICBusAccess* bus, const std::string& name) {
    // Uses registrar_ itself, whatever its version. With the name "fpga" and an empty serial the
    // key is "fpga:no-serial".
    if (bus) registrar_->register_i2c(bus, key(name));
}

void PlinthLoader::activate() { registrar_->registrations_complete(); }

std::unique_ptr<iPlinthLoader> start_plinth(const IConfiguration& config, const PlinthExports& exports) {
    std::unique_ptr<iPlinthLoader> loader;
    try {
        loader = std::make_unique<PlinthLoader>(config::read_now(config, config::keys::device::kSn));
    } catch (const iPlinthLoader::InitError&) {
        log_info("Could not initialize Plinth\n");
        return nullptr;
    }
    if (config.get_bool(device::keys::kExportI2c, true)) loader->export_i2c(exports.i2c, "fpga");
    if (config.get_bool(device::keys::kExportRAdj, false)) loader->export_radj(exports.radj, "RAdj");
    if (config.get_bool(device::keys::kExportChannelShifts, false))
        loader->export_channel_shifts(exports.channel_shifts, "ChannelShifts");
    if (config.get_bool(device::keys::kExportRWValues, false))
        loader->export_rw_values(exports.rw_values, "RWValues");
    // Has to follow the exports, as it declares the registration finished. If this or an export
    // throws, the loader is destroyed on the way out and releases its registrar.
    loader->activate();
    log_info("Plinth activated\n");
    return loader;
}

} // namespace device
