#pragma once

// The version a module reports through module_version; each module defines
// it once.
struct ModuleVersion {
    int major;
    int minor;
    int patch;
};

extern const ModuleVersion kModuleVersion;

// module_version as the tables' entry 8 has it: writes kModuleVersion and
// returns 0 (kFailure for a null array).
int module_version_numbers(int version[3]);
