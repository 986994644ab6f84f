#include "config/ConfigVersionProbe.h"

#include "core/errors.h"
#include "config/IniFileConfiguration.h"
#include "config/OldIniFileConfiguration.h"

int probe_config_version(const IConfiguration& configuration) {
    // The sentinels stand for "absent": a key holding the very same text
    // counts as absent too.
    if (configuration.get_string("TDC:ConfVsn", "novsn") != "novsn") return configuration.get_int("TDC:ConfVsn", 2);
    // Without a version, only the previous scheme has device:class (the
    // current one calls it device:dev_class).
    return configuration.get_string("device:class", "nodev") == "nodev" ? 1 : 0;
}

std::unique_ptr<IConfiguration> load_inifile_configuration(const char* path) {
    auto probed = std::make_unique<IniFileConfiguration>(path);
    switch (probe_config_version(*probed)) {
    case 1: return probed;
    case 0:
        // Read again from the file, so the converted source can reload it.
        return std::make_unique<OldIniFileConfiguration>(path);
    default: throw error::BadConfigurationFile("zkTDC[402]: Inifile has wrong version");
    }
}
