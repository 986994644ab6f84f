#pragma once

#include "modules/common/ModuleCodes.h"

// The exports are the only symbols a module shows; everything else is
// hidden (the build also hides by default and a version script lists them).
#define ZK_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// No exception may leave an entry towards the library's plain C calls: a
// module's own failure becomes its code, anything else kFailure.
template <class Call>
int guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (const ModuleError& failure) {
        return failure.code();
    } catch (...) {
        return module_code::kFailure;
    }
}
