#pragma once

#include <memory>

#include "api/iFacade.h"

class IConfiguration;

namespace api {

// Facade generations: 1 is the older single-device facade, 2 the current one.
constexpr int kFacadeGenerationSingleDevice = 1;
constexpr int kFacadeGenerationCurrent = 2;

// The facade of a generation; it takes the configuration and brings the
// device up. Other generations: error::NotImplemented.
std::unique_ptr<iSuperFacade> create_facade(int generation, std::unique_ptr<IConfiguration> configuration);

// The initialisation paths behind the init exports. Each returns the new
// handle or raises; nothing is left behind on failure. A null file name or
// lines array, or lines with a null key or value, give -51 before anything
// is built.
int init_inifile_override(const char* ini_file, int overrides_id);
int init_with_config_lines(const char* const* lines);
int init_single_device(const char* ini_file);

// Adds the keys the configuration lacks from the table "inifile_" +
// device:package_sn of "databk.db" in the working directory; a missing
// database or table changes nothing.
void apply_db_configuration(IConfiguration& configuration);

} // namespace api
