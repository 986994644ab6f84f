#pragma once

#include <memory>

#include "config/IConfiguration.h"
#include "config/iIniFileStaticTypedConfig.h"

namespace config {

// Builds the typed view over the store, reading every key it knows now. The
// store is not referenced afterwards.
std::unique_ptr<iIniFileStaticTypedConfig> make_typed_config(const IConfiguration& store);

} // namespace config
