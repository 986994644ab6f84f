/*
 * Stores the event callback; non-zero flags are refused before anything changes.
 */
#include "modules/common/Device.h"
#include "modules/common/ModuleCodes.h"

int Device::set_callback(void* context, FpgaCbf callback, int flags) {
    if (flags != 0) return module_code::kFailure;
    events_.set(context, callback);
    return 0;
}
