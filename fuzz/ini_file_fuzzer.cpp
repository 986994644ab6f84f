// Ini files of either key scheme: the grammar, the version probe, the
// conversion of the previous scheme, and the typed view over what was read.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzInputFile.h"
#include "config/ConfigVersionProbe.h"
#include "config/IniFileConfiguration.h"
#include "config/OldIniFileConfiguration.h"
#include "config/TypedConfiguration.h"
#include "core/errors.h"

namespace {

// Every key through every getter, and the typed view over the whole store.
void read_everything(const IConfiguration& configuration) {
    for (const auto& [key, value] : configuration.value_map()) {
        (void)configuration.get_int(key, 0);
        (void)configuration.get_int64(key, 0);
        (void)configuration.get_double(key, 0.0);
        (void)configuration.get_bool(key, false);
        (void)configuration.get_string(key, "");
    }
    (void)probe_config_version(configuration);
    (void)config::make_typed_config(configuration);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file(".ini");
    const std::string& path = file.write(data, size);

    // A refused file is an answer; anything else thrown ends the run.
    try {
        IniFileConfiguration current(path);
        read_everything(current);
        current.reload();
    } catch (const error::BadConfigurationFile&) {
    }
    try {
        OldIniFileConfiguration old(path.c_str());
        read_everything(old);
        old.reload();
    } catch (const error::BadConfigurationFile&) {
    }
    try {
        const std::unique_ptr<IConfiguration> loaded = load_inifile_configuration(path.c_str());
        read_everything(*loaded);
    } catch (const error::BadConfigurationFile&) {
    }
    return 0;
}
