#include "config/ConfigLineConfiguration.h"

ConfigLineConfiguration::ConfigLineConfiguration(const char* const* lines) {
    if (!lines) {
        return;
    }
    for (const char* const* group = lines; group[0] != nullptr; group += 3) {
        insert_if_absent(std::string(group[0]) + ":" + group[1], group[2]);
    }
}

std::string ConfigLineConfiguration::describe() const { return "configline configuration"; }
