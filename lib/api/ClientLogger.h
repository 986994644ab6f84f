#pragma once

#include "core/GlobalLogger.h"
#include "zkTDC1.h"

namespace api {

// Installs the client's callback (copied out of the record, which need not
// outlive the call), or the default one for a null record. Always 0.
inline int set_global_logger(const zk_logger* record) {
    if (!record)
        get_global_logger()->reset_to_default();
    else
        set_global_logger_callback(record->priv, record->callback);
    return 0;
}

} // namespace api
