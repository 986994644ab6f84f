// Device description and settings exports.
#include <cstring>
#include <string>

#include "api/FacadeRegistry.h"
#include "api/SingleDevice.h"
#include "core/ReturnCodes.h"

namespace api {

namespace {


// Picks the facade call for a property type and casts the client's memory to the record of that
// type, so type and memory must match. The default branch stands for type 5; the caller has
// already refused numbers outside 1 to 5.
int device_properties(iSuperFacade& f, int type, void* out) {
    switch (type) {
    case 1: return f.get_device_properties1(static_cast<zk_dld_properties_t*>(out));
    case 2: return f.get_device_properties2(static_cast<int*>(out));
    case 3: return f.get_device_properties3(static_cast<zk_event_record_sizes_t*>(out));
    case 4: return f.get_device_properties4(static_cast<zk_auto_start_period_t*>(out));
    default: return f.get_device_properties5(static_cast<int*>(out));
    }
}

} // namespace

} // namespace api

using api::device_properties;
using api::iSuperFacade;
using api::LogForm;
using api::single_device;
using api::with_device;

extern "C" {

int zk_tdc_get_format2(int handle, zk_tdc_format* format) {
    // The lookup comes first, so an unknown handle gives kNoDevice even when the pointer is null.
    // The other exports here that test a pointer inside the operation answer in the same order.
    return with_device(handle, LogForm::L,
                       [&](iSuperFacade& f) { return format ? f.get_format(format) : kBadArguments; });
}

// Without an open single device the stored handle is kNoDevice, and the lookup in with_device
// decides the answer.
int zk_tdc_get_format(zk_tdc_format* format) { return zk_tdc_get_format2(single_device().current_device, format); }

int zk_tdc_get_binsize2(int handle, double* binsize) {
    return with_device(handle, LogForm::L,
                       [&](iSuperFacade& f) { return binsize ? f.get_binsize(binsize) : kBadArguments; });
}

int zk_tdc_get_binsize(double* binsize) { return zk_tdc_get_binsize2(single_device().current_device, binsize); }

int zk_tdc_get_device_properties2(int handle, int type, void* out) {
    // Refused before the handle is looked up, so a wrong type hides an unknown handle.
    if (type < 1 || type > 5) return kNotImplemented;
    return with_device(handle, LogForm::L,
                       [&](iSuperFacade& f) { return out ? device_properties(f, type, out) : kBadArguments; });
}

int zk_tdc_get_device_properties(int handle, int type, void* out) {
    // Older clients knew only the first three types; later numbers meant 1.
    return zk_tdc_get_device_properties2(handle, type > 3 ? 1 : type, out);
}

int zk_tdc_config_get_key(int handle, const char* key, char* buf, size_t buf_len, const char* default_value) {
    return with_device(handle, LogForm::L, [&](iSuperFacade& f) {
        if (!buf || buf_len == 0 || !key) return kBadArguments;
        // A null default is replaced by an empty text, since a std::string must not be built from
        // null.
        const std::string text = f.config_get_key(key, default_value ? default_value : "");
        // strncpy writes no NUL when the text fills the buffer, so the last byte is set
        // afterwards. With buf_len 4 the text 12345 is first copied as 1234 and then ends as 123;
        // the cut is not reported and the result is still 0.
        std::strncpy(buf, text.c_str(), buf_len);
        buf[buf_len - 1] = '\0';
        return 0;
    });
}

int zk_tdc_get_intens_cal_f(int handle, float* buf, size_t buf_bytes, size_t* total_bytes, int* width) {
    // Buffer, size and output pointers are left for the facade to judge. Messages of this export
    // are written without a line end.
    return with_device(handle, LogForm::T, &iSuperFacade::get_intens_cal_f, buf, buf_bytes, total_bytes, width);
}

int zk_tdc_get_corrections2(int handle, int* count, int* values) {
    return with_device(handle, LogForm::L, &iSuperFacade::get_corrections, count, values);
}

int zk_tdc_set_corrections2(int handle, unsigned count, const int* values, uint64_t channel_masks) {
    return with_device(handle, LogForm::L, [&](iSuperFacade& f) {
        // A null array is acceptable only with a count of 0, when there is nothing to read from
        // it.
        if (count > 0 && !values) return kBadArguments;
        return f.set_corrections(count, values, channel_masks);
    });
}

int zk_tdc_set_common_shift2(int handle, int shift) {
    // The facade's result is returned as it is; only an exception is mapped to a code by
    // with_device.
    return with_device(handle, LogForm::L, &iSuperFacade::set_common_shift, shift);
}

int zk_tdc_set_modulo2(int handle, unsigned modulo) {
    return with_device(handle, LogForm::L, &iSuperFacade::set_modulo, modulo);
}

int zk_tdc_get_modulo2(int handle, unsigned* modulo) {
    return with_device(handle, LogForm::L,
                       [&](iSuperFacade& f) { return modulo ? f.get_modulo(modulo) : kBadArguments; });
}

int zk_tdc_set_flim_scanner2(int handle, uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4,
                             int weight, void* table) {
    // The table pointer is passed on without a test or a copy at this level.
    return with_device(handle, LogForm::L, &iSuperFacade::set_flim_scanner, p1, pixels_per_line, line_count, p4,
                       weight, table);
}

// Same arguments as the export above plus flags, which go to a separate facade method.
int zk_tdc_set_flim_scanner2ex(int handle, uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4,
                               int weight, void* table, int flags) {
    return with_device(handle, LogForm::L, &iSuperFacade::set_flim_scanner_ex, p1, pixels_per_line, line_count, p4,
                       weight, table, flags);
}

int zk_flim_get_counters(int handle, zk_flim_counters_t* counters) {
    // The facade writes into the client's record, so null is refused before the call.
    return with_device(handle, LogForm::T,
                       [&](iSuperFacade& f) { return counters ? f.flim_get_counters(counters) : kBadArguments; });
}

int zk_tdc_zero_master_reset_counter(int handle) {
    return with_device(handle, LogForm::T, &iSuperFacade::zero_master_reset_counter);
}

// Count, period and delay are unsigned here, whereas the matching getter delivers them through int
// pointers.
int zk_tdc_set_start_sim_params(int handle, unsigned count, unsigned period, unsigned delay, int train_count,
                                int train_period, int mask) {
    return with_device(handle, LogForm::T, &iSuperFacade::set_start_sim_params, count, period, delay, train_count,
                       train_period, mask);
}

int zk_tdc_get_start_sim_params(int handle, int* count, int* period, int* delay, int* train_count, int* train_period,
                                int* mask) {
    return with_device(handle, LogForm::T, [&](iSuperFacade& f) {
        // The facade call gives no result to pass on, so 0 is returned unless it raises. The six
        // pointers are not tested here.
        f.get_start_sim_params(count, period, delay, train_count, train_period, mask);
        return 0;
    });
}

int zk_dld_set_hardware_binning(int handle, const zk3du_t* binning) {
    // The binning is passed by reference, hence the null test ahead of the dereference.
    return with_device(handle, LogForm::L,
                       [&](iSuperFacade& f) { return binning ? f.set_hardware_binning(*binning) : kBadArguments; });
}

} // extern "C"
