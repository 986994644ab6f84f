#pragma once

#include "config/IConfiguration.h"

// Configuration handed over as lines: a flat array of zero-terminated texts in
// groups of three (section, key, value), ended by a null pointer where the next
// section would stand. The first group of a key wins; texts are taken as they
// are. The values never change afterwards.
class ConfigLineConfiguration : public IConfiguration {
public:
    explicit ConfigLineConfiguration(const char* const* lines);

    std::string describe() const override;
};
