/*
 * Holds the process-wide device registry and single-device state, each built on first use.
 */
#include "api/FacadeRegistry.h"

#include "api/SingleDevice.h"

namespace api {

FacadeRegistry& device_registry() {
    static FacadeRegistry registry;
    return registry;
}

SingleDevice& single_device() {
    static SingleDevice state;
    return state;
}

} // namespace api
