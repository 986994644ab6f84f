#pragma once

#include <functional>
#include <utility>

#include "api/DeviceRegistry.h"
#include "api/ExportGuard.h"
#include "api/iFacade.h"

namespace api {

using FacadeRegistry = HandleRegistry<iSuperFacade>;

// The registry of every open device of the process.
FacadeRegistry& device_registry();

// Shape of a handle-based export: look the handle up (-10 when unknown),
// run the operation on the facade while holding it, turn failures into codes.
// The operation is either a facade member, called with `args`, or a function
// of the facade for an export that does more than pass its arguments on.
// The try block is this function's own rather than guarded's, so that a call
// passes no further layer on its way to the facade.
template <class Operation, class... Args>
int with_device(Handle handle, LogForm form, Operation&& operation, Args&&... args) noexcept {
    try {
        const auto facade = device_registry().find_device(handle);
        if (!facade) return kNoDevice;
        return std::invoke(std::forward<Operation>(operation), *facade, std::forward<Args>(args)...);
    } catch (...) {
        return export_guard::code_of_current_exception(form);
    }
}

} // namespace api
