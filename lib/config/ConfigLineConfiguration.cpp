/*
 * Joins each group of three texts into a section:key entry within one update, where emplace
 * ignores repeated keys; a null array adds nothing.
 */
#include "config/ConfigLineConfiguration.h"

ConfigLineConfiguration::ConfigLineConfiguration(const char* const* lines) {
    if (!lines) {
        return;
    }
    update([&](ConfigSnapshot& next) {
        for (const char* const* group = lines; group[0] != nullptr; group += 3) {
            next.values.emplace(std::string(group[0]) + ":" + group[1], group[2]);
        }
    });
}

std::string ConfigLineConfiguration::describe() const { return "configline configuration"; }
