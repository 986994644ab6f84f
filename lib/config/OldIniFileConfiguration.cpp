#include "config/OldIniFileConfiguration.h"

#include <memory>
#include <utility>

#include "core/errors.h"
#include "config/OldKeyConversionTable.h"

OldIniFileConfiguration::OldIniFileConfiguration(const char* path) : IniFileConfiguration(path) { convert(); }

void OldIniFileConfiguration::reload() {
    ConfigMap parsed = read_file();
    // The old keys are converted aside, read as this configuration would read
    // them (overrides included), and published only once the conversion
    // succeeded: a refused file leaves the last good state, and no reader
    // ever sees keys it does not know.
    const IConfiguration old(std::make_shared<const ConfigSnapshot>(ConfigSnapshot{
        parsed, {}, snapshot()->overrides}));
    rotate_in(converted(old), parsed);
}

std::string OldIniFileConfiguration::describe() const {
    return "old inifile configuration with [" + path() + "] as parameter";
}

void OldIniFileConfiguration::convert() { replace_values(converted(*this)); }

ConfigMap OldIniFileConfiguration::converted(const IConfiguration& old) {
    ConfigMap result;
    try {
        convert_old_config(old, result);
    } catch (const OldConfigRejected& rejected) {
        throw error::BadConfigurationFile(std::string("Error during old ini file convertion: ") + rejected.what());
    }
    return result;
}
