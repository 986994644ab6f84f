#include "api/InitPaths.h"

#include "api/errors.h"

namespace {

// Devices cannot be brought up yet: every facade generation is refused.
[[noreturn]] void create_facade(int /*generation*/) {
    throw error::NotImplemented("iFacade[15]: Not implemented");
}

} // namespace

int init_inifile_override(const char* /*ini_file*/, int /*overrides_id*/) {
    create_facade(kFacadeGenerationCurrent);
}

int init_with_config_lines(const char* const* /*lines*/) { create_facade(kFacadeGenerationCurrent); }

int init_single_device(const char* /*ini_file*/) { create_facade(kFacadeGenerationSingleDevice); }
