// The older single-device buffer and histogram exports.
#include <cstdint>

#include "api/FacadeRegistry.h"
#include "core/ReturnCodes.h"
#include "api/SingleDevice.h"

namespace api {

namespace {


// Size of one event word in the stored format: 32 bits give 4 bytes. Before an init the format is
// zeroed and the result is 0.
int word_bytes() { return single_device().current_format.total_bits / 8; }

int alloc_buffer_bytes(int64_t bytes, void** buffer) {
    const Handle device = single_device().current_device;
    // Tested ahead of the arguments, so a missing device is reported as such even when the buffer
    // is null too.
    if (device < 0) return kNoDevice;
    // The SIZE_MAX test matters where size_t has 32 bits: 4294967296 bytes would otherwise become
    // 0 in the cast below.
    if (bytes < 0 || static_cast<uint64_t>(bytes) > SIZE_MAX || !buffer) return kBadArguments;
    return with_device(device, LogForm::M, [&](iSuperFacade& f) {
        // A positive result of the facade is folded into 0; negative codes pass through.
        const int result = f.alloc_buffer(buffer, static_cast<size_t>(bytes));
        return result < 0 ? result : 0;
    });
}

int next_data(void* arg, int timeout_ms) {
    return with_device(single_device().current_device, LogForm::L, [&](iSuperFacade& f) {
        // Worked out inside the operation, so with_device has already answered kNoDevice when no
        // device is open.
        const size_t size = static_cast<size_t>(word_bytes());
        if (!arg && size > 0) return kBadArguments;
        return f.get_next_data(arg, size, timeout_ms);
    });
}

} // namespace

} // namespace api

using api::alloc_buffer_bytes;
using api::iSuperFacade;
using api::kNoDevice;
using api::LogForm;
using api::next_data;
using api::single_device;
using api::with_device;

extern "C" {

int zk_tdc_alloc_buffer(int count, void** buffer) {
    // Must precede the width test: without a device the width is still 0 and would be reported as
    // an undefined format.
    if (single_device().current_device < 0) return kNoDevice;
    const unsigned width = single_device().current_format.total_bits;
    // Only these widths give a usable element size. A count of 1000 at 32 bits asks for 4000
    // bytes, while a count of -1 gives -4, which alloc_buffer_bytes refuses.
    if (width != 8 && width != 16 && width != 32 && width != 64) return kFormatUndefined;
    // 64-bit arithmetic: a large count must not wrap into a small buffer.
    return alloc_buffer_bytes(static_cast<int64_t>(count) * (width / 8), buffer);
}

int zk_tdc_alloc_buffer_v(int bytes, void** buffer) { return alloc_buffer_bytes(bytes, buffer); }

// Releasing is a request to the same facade method with a null buffer and size 0.
int zk_tdc_dealloc_buffer(void) {
    return with_device(single_device().current_device, LogForm::M, [](iSuperFacade& f) {
        const int result = f.alloc_buffer(nullptr, 0);
        return result < 0 ? result : 0;
    });
}

// This export and the _b one below differ only in the timeout they pass, 0 here and -1 there.
int zk_tdc_get_next_data(void* arg) { return next_data(arg, 0); }

int zk_tdc_get_next_data_b(void* arg) { return next_data(arg, -1); }

// The null test runs after the handle lookup, so an unknown handle wins over a null pointer. The
// variant without a handle passes the current device.
int zk_tdc_get_events_count2(int handle, void* count) {
    return with_device(handle, LogForm::L,
                       [&](iSuperFacade& f) { return count ? f.get_events_count(count) : kBadArguments; });
}

int zk_tdc_get_events_count(void* count) { return zk_tdc_get_events_count2(single_device().current_device, count); }

int zk_tdc_get_statistics2(int handle, statistics_t* statistics) {
    return with_device(handle, LogForm::L,
                       [&](iSuperFacade& f) { return statistics ? f.get_statistics(statistics) : kBadArguments; });
}

int zk_tdc_get_statistics(statistics_t* statistics) {
    return zk_tdc_get_statistics2(single_device().current_device, statistics);
}

int zk_tdc_open_histo_pipe(uint64_t a, unsigned b, uint64_t c, unsigned d) {
    return zk_tdc_open_histo_pipe_b(a, b, c, d, nullptr, nullptr);
}

int zk_tdc_close_histo_pipe(void) {
    auto& single = single_device();
    // No pipe is open, so the facade is not asked.
    if (single.current_histo_pipe < 0) return kNoDevice;
    return with_device(single.current_device, LogForm::L, [&](iSuperFacade& f) {
        const int result = f.pipe_close(single.current_histo_pipe);
        if (result < 0) return result; // keep the id: the pipe is still open
        single.current_histo_pipe = kNoDevice;
        return 0;
    });
}

int zk_tdc_get_next_histo_b(void** buffer, int timeout_ms) {
    auto& single = single_device();
    if (single.current_histo_pipe < 0) return kNoDevice;
    return with_device(single.current_device, LogForm::L, [&](iSuperFacade& f) {
        // The facade takes an unsigned timeout, so -1 arrives as the largest unsigned value.
        return buffer ? f.pipe_read(single.current_histo_pipe, buffer, static_cast<unsigned>(timeout_ms))
                      : kBadArguments;
    });
}

int zk_tdc_get_next_histo(void** buffer) { return zk_tdc_get_next_histo_b(buffer, 0); }

} // extern "C"

// Exported under its C++ name, as the older clients link it.
int zk_tdc_open_histo_pipe_b(uint64_t a, unsigned b, uint64_t c, unsigned d, void* priv,
                             int (*provider)(void* priv, unsigned** buffer)) {
    auto& single = single_device();
    return with_device(single.current_device, LogForm::L, [&](iSuperFacade& f) {
        // The single-device state has room for one pipe id; a second open would overwrite it and
        // leave the first pipe without a way to be closed.
        if (single.current_histo_pipe >= 0) return kNotReady;
        const udps::LegacyHistoParams params{a, b, d, priv, provider};
        // A non-zero c selects the extended call, which carries c beside the common parameters.
        const int pipe_id = c != 0 ? f.open_histo_pipe_ext(udps::LegacyHistoParamsExt{params, c})
                                   : f.open_histo_pipe(params);
        // The id is stored only on success, so after a failure the state still says that no pipe
        // is open.
        if (pipe_id < 0) return pipe_id;
        single.current_histo_pipe = pipe_id;
        return 0;
    });
}
