/*
 * The default wanted processing is looked up in the configuration at each call.
 */
#include "dp/iProcessingHost.h"

#include "config/ConfigKeys.h"
#include "config/ReadNow.h"

namespace dp {

int iProcessingHost::wanted_processing() const {
    return config::read_now(configuration(), config::keys::control::kDpType);
}

} // namespace dp
