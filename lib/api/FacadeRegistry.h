#pragma once

#include "api/DeviceRegistry.h"
#include "api/ExportGuard.h"
#include "api/iFacade.h"

using FacadeRegistry = HandleRegistry<iSuperFacade>;

// The registry of every open device of the process.
FacadeRegistry& device_registry();

// Shape of a handle-based export: look the handle up (-10 when unknown), run
// the operation on the facade, turn failures into codes.
template <class Operation>
int with_device(Handle handle, LogForm form, Operation&& operation) noexcept {
    return guarded(form, [&]() -> int {
        const auto facade = device_registry().find_device(handle);
        if (!facade) return kNoDevice;
        return operation(*facade);
    });
}
