#pragma once

#include <string>

#include "config/IniFileConfiguration.h"

// An ini file in the previous key scheme: read like any ini file, then
// rewritten key by key into the current scheme, so that it holds exactly the
// keys of the conversion table and nothing of the old file.
class OldIniFileConfiguration : public IniFileConfiguration {
public:
    // Reads and converts the file; error::BadConfigurationFile (-9) when it
    // cannot be read or parsed, or when its settings have no equivalent in
    // the current scheme.
    explicit OldIniFileConfiguration(const char* path);

    // Re-reads and converts the file. On any failure the configuration keeps
    // the values of its last good conversion (and their change state).
    void reload() override;
    std::string describe() const override;

protected:
    // Converts the old keys the value map holds and installs the result; on
    // failure nothing is installed. Not for outside callers: converting an
    // already converted map would turn most keys into defaults.
    void convert();

private:
    // The current-scheme keys for the old keys `old` holds;
    // error::BadConfigurationFile when the conversion refuses them.
    static ConfigMap converted(const IConfiguration& old);
};
