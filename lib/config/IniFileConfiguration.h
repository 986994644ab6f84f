#pragma once

#include <string>

#include "config/IConfiguration.h"

// Configuration read from an ini file, re-readable with reload().
//
// Grammar: blanks outside double quotes vanish; "[name]" starts a section;
// "key=value" ends at a line end or ';' (the rest of the line is a comment);
// double quotes keep everything up to the closing quote; a line without '='
// runs into the next key; a value counts only when a line end follows it; the
// first occurrence of a key wins. Keys are "section:key".
class IniFileConfiguration : public IConfiguration {
public:
    // Reads the file; error::BadConfigurationFile (-9) when it cannot be
    // opened or parsed.
    explicit IniFileConfiguration(std::string path);
    ~IniFileConfiguration() override;

    // Parses the file again. On success the current values become the
    // previous ones and the file's content the current ones; on failure
    // (error::BadConfigurationFile) nothing changes.
    void reload() override;
    std::string describe() const override;

    const std::string& path() const { return path_; }

protected:
    // Parses the file; error::BadConfigurationFile when it cannot be opened
    // or parsed.
    ConfigMap read_file() const;
    // Publishes `values` as the current values and the current ones as the
    // previous ones, in one step. On the first load (no current values)
    // `first_previous` becomes the previous map instead.
    void rotate_in(ConfigMap values, const ConfigMap& first_previous);
    // Replaces the value map, for sources that rewrite what the file gave
    // them.
    void replace_values(ConfigMap values);

private:
    std::string path_;
};
