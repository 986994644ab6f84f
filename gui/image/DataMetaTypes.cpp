/*
 * Registers DataView under its name, so that queued signals can carry it.
 */
#include "image/DataMetaTypes.h"

#include <mutex>

void register_data_view_meta_type() {
    static std::once_flag once;
    std::call_once(once, [] { qRegisterMetaType<DataView>("DataView"); });
}
