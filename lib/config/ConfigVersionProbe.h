#pragma once

#include <memory>

#include "config/IConfiguration.h"

// The key scheme of a loaded ini file: 1 for the current scheme, 0 for the
// previous one, anything else for a version this library cannot read.
// Never fails; a TDC:ConfVsn text without a number gives 2.
int probe_config_version(const IConfiguration& configuration);

// Loads the ini file at `path` in whichever scheme it is written: a file in
// the previous scheme is read again and converted. error::BadConfigurationFile
// (-9) when the file cannot be read, parsed or converted, or when its version
// is unknown.
std::unique_ptr<IConfiguration> load_inifile_configuration(const char* path);
