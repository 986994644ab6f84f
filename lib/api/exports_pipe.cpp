// Pipe exports.
#include "api/FacadeRegistry.h"
#include "api/SingleDevice.h"
#include "core/ReturnCodes.h"

using api::iSuperFacade;
using api::LogForm;
using api::single_device;
using api::with_device;

extern "C" {

int zk_pipe_open2(int handle, int pipe_type, void* params) {
    // The meaning of params depends on pipe_type, so the pointer goes to the facade unread.
    return with_device(handle, LogForm::L, &iSuperFacade::pipe_open, pipe_type, params);
}

int zk_pipe_close2(int handle, int pipe_id) {
    return with_device(handle, LogForm::L, &iSuperFacade::pipe_close, pipe_id);
}

int zk_pipe_read2(int handle, int pipe_id, void** buffer, unsigned timeout_ms) {
    return with_device(handle, LogForm::L, [&](iSuperFacade& f) {
        // A null buffer is refused before the facade is asked, so no data is taken from the pipe
        // by a call that has nowhere to put it.
        return buffer ? f.pipe_read(pipe_id, buffer, timeout_ms) : kBadArguments;
    });
}

int zk_tdc_pipe_open2(int handle, size_t size, const zk_tdc_pipe_fill_level_cb_t* fill_level,
                      const zk_tdc_pipe_overflow_cb_t* overflow) {
    return with_device(handle, LogForm::L, &iSuperFacade::tdc_pipe_open, size, fill_level, overflow);
}

int zk_tdc_pipe_close2(int handle) {
    // The raw event pipe closes as an open of size 0.
    return with_device(handle, LogForm::L, &iSuperFacade::tdc_pipe_open, size_t{0}, nullptr, nullptr);
}

int zk_tdc_pipe_read2(int handle, void* buf, size_t size, unsigned timeout_ms) {
    return with_device(handle, LogForm::L, [&](iSuperFacade& f) {
        // A null buf is accepted together with size 0, since nothing would be written through it.
        if (!buf && size > 0) return kBadArguments;
        return f.tdc_pipe_read(buf, size, timeout_ms);
    });
}

int zk_tdc_open_pipe(int size) {
    // A negative size would ask for an enormous ring.
    if (size < 0) return kBadArguments;
    // After the check the cast keeps the value. A size of 0 gets through and closes the pipe, just
    // as zk_tdc_pipe_close2 does; the two null pointers mean that no callbacks are handed over.
    return with_device(single_device().current_device, LogForm::L, &iSuperFacade::tdc_pipe_open,
                       static_cast<size_t>(size), nullptr, nullptr);
}

int zk_tdc_close_pipe(void) { return zk_tdc_pipe_close2(single_device().current_device); }

} // extern "C"
