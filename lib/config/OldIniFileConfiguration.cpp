#include "config/OldIniFileConfiguration.h"

#include <utility>

#include "api/errors.h"
#include "config/OldKeyConversionTable.h"

OldIniFileConfiguration::OldIniFileConfiguration(const char* path) : IniFileConfiguration(path) {
    convert();
}

void OldIniFileConfiguration::reload() {
    // The ini-file reload leaves the old keys in the value map for the
    // converters; should the conversion refuse them, the configuration must
    // not be left with keys no reader knows, so the last good state returns.
    ConfigMap last_values = value_map();
    ConfigMap last_previous = previous_value_map();
    IniFileConfiguration::reload();
    try {
        convert();
    } catch (...) {
        replace_values(std::move(last_values));
        previous_values() = std::move(last_previous);
        throw;
    }
}

std::string OldIniFileConfiguration::describe() const {
    return "old inifile configuration with [" + path() + "] as parameter";
}

void OldIniFileConfiguration::convert() {
    ConfigMap converted;
    try {
        convert_old_config(*this, converted);
    } catch (const OldConfigRejected& rejected) {
        throw error::BadConfigurationFile(std::string("Error during old ini file convertion: ") +
                                          rejected.what());
    }
    replace_values(std::move(converted));
}
