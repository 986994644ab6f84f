/*
 * Turns an ini file or an array of configuration lines into a running device and registers it
 * under a handle. Each path builds a configuration, hands it to create_facade, which takes
 * ownership, and moves the facade into the registry. The two current-generation paths first merge
 * the device's database table; the single-device path skips that and records format and handle in
 * the shared single-device state instead.
 */
#include "api/InitPaths.h"
#include "core/ReturnCodes.h"

#include <memory>

#include "api/DeviceDescriptorDeprecated.h"
#include "api/FacadeRegistry.h"
#include "core/Log1.h"
#include "api/OverridesRegistry.h"
#include "api/SingleDevice.h"
#include "core/errors.h"
#include "config/ConfigKeys.h"
#include "config/ReadNow.h"
#include "config/ConfigLineConfiguration.h"
#include "config/ConfigVersionProbe.h"
#include "config/DbConfiguration.h"
#include "config/IniFileConfiguration.h"

namespace api {

namespace {

// Every group before the closing null must name its key and value; the
// configuration would otherwise be built from a null text.
bool config_lines_complete(const char* const* lines) {
    // Lines come in groups of three, ended by a null in the first place of a group. With {a, b, c,
    // null} the loop checks b and c, steps to the null and stops; an array that starts with null
    // passes as empty.
    for (const char* const* group = lines; group[0] != nullptr; group += 3)
        if (group[1] == nullptr || group[2] == nullptr) return false;
    return true;
}

void apply_log_level(const IConfiguration& configuration) {
    parse_log1_level(
        config::read_now<std::string>(configuration, config::keys::control::kLog1Level, "SILENT").c_str());
}

} // namespace

std::unique_ptr<iSuperFacade> create_facade(int generation, std::unique_ptr<IConfiguration> configuration) {
    switch (generation) {
    case kFacadeGenerationSingleDevice: return std::make_unique<DeviceDescriptorDeprecated>(std::move(configuration));
    case kFacadeGenerationCurrent: return std::make_unique<DeviceDescriptor>(std::move(configuration));
    default: throw error::NotImplemented("iFacade[15]: Not implemented");
    }
}

void apply_db_configuration(IConfiguration& configuration) {
    const std::string table = "inifile_" + config::read_now(configuration, config::keys::device::kPackageSn);
    try {
        // Only error::Default is absorbed here; other exceptions end the init.
        const DbConfiguration database("databk.db", table);
        configuration.merge(database);
    } catch (const error::Default&) {
        // No database or no table for this device: the configuration stays as it is.
    }
}

int init_inifile_override(const char* ini_file, int overrides_id) {
    if (!ini_file) return kBadArguments;
    auto configuration = load_inifile_configuration(ini_file);
    apply_db_configuration(*configuration);
    // A negative id means no overrides.
    if (overrides_id >= 0) {
        const auto overrides = overrides_registry().copy(overrides_id);
        if (!overrides) throw error::NoResourceFound("zkTDC[413]: The specified handle for overrides does not exist");
        configuration->apply_overrides(*overrides);
    }
    // Read after the merge and the overrides, so that either can supply the level.
    apply_log_level(*configuration);
    auto facade = create_facade(kFacadeGenerationCurrent, std::move(configuration));
    return device_registry().register_device(std::move(facade));
}

int init_with_config_lines(const char* const* lines) {
    if (!lines || !config_lines_complete(lines)) return kBadArguments;
    auto configuration = std::make_unique<ConfigLineConfiguration>(lines);
    apply_db_configuration(*configuration);
    auto facade = create_facade(kFacadeGenerationCurrent, std::move(configuration));
    return device_registry().register_device(std::move(facade));
}

int init_single_device(const char* ini_file) {
    if (!ini_file) return kBadArguments;
    auto configuration = std::make_unique<IniFileConfiguration>(ini_file);
    apply_log_level(*configuration);
    auto facade = create_facade(kFacadeGenerationSingleDevice, std::move(configuration));
    auto& single = single_device();
    // The format is read while this function still owns the facade, since the move into the
    // registry leaves the local pointer null. The single-device buffer exports take their word
    // width from it.
    zk_tdc_format format{};
    facade->get_format(&format);
    single.current_format = format;
    const Handle handle = device_registry().register_device(std::move(facade));
    single.current_device = handle;
    return handle;
}

} // namespace api
