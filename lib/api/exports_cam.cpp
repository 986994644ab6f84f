// Camera exports.
#include <algorithm>
#include <cstring>
#include <string>

#include "api/FacadeRegistry.h"
#include "core/ReturnCodes.h"

using api::iSuperFacade;
using api::LogForm;
using api::with_device;

extern "C" {

int zk_tdc_cam_set_roi(int handle, unsigned x_min, unsigned x_max, unsigned y_min, unsigned y_max) {
    // The sensor's refusal (an inverted or negative region) reaches the
    // client; a region it did not take must not read as set.
    return with_device(handle, LogForm::T, &iSuperFacade::cam_set_roi, x_min, x_max, y_min, y_max);
}

// The pointers go to the facade unchecked, and its result comes back unchanged; the exports here
// that name a facade member directly all work this way.
int zk_tdc_cam_get_roi(int handle, int* x_min, int* x_max, int* y_min, int* y_max) {
    return with_device(handle, LogForm::T, &iSuperFacade::cam_get_roi, x_min, x_max, y_min, y_max);
}

int zk_tdc_cam_get_supported_features(int handle, int* features) {
    return with_device(handle, LogForm::T, &iSuperFacade::cam_get_supported_features, features);
}

int zk_tdc_cam_set_exposure(int handle, unsigned exposure_us, unsigned frames) {
    return with_device(handle, LogForm::T, &iSuperFacade::cam_set_exposure, exposure_us, frames);
}

int zk_tdc_cam_get_maxsize(int handle, int* width, int* height) {
    return with_device(handle, LogForm::T, &iSuperFacade::cam_get_maxsize, width, height);
}

int zk_tdc_cam_get_temperatures(int handle, double* first, double* second) {
    return with_device(handle, LogForm::T, &iSuperFacade::cam_get_temperatures, first, second);
}

int zk_tdc_cam_set_fanspeed(int handle, int speed) {
    return with_device(handle, LogForm::T, &iSuperFacade::cam_set_fanspeed, speed);
}

int zk_tdc_cam_get_properties(int handle, int type, void* out) {
    // Tested before the handle is looked up, so an unsupported type gives kNotImplemented even for
    // an unknown handle.
    if (type != 1 && type != 2) return kNotImplemented;
    return with_device(handle, LogForm::L, [&](iSuperFacade& f) {
        // Type 2 hands the pointer on as it is, null included.
        if (type == 2) return f.cam_get_properties(static_cast<int*>(out));
        // For type 1 the client's memory is an array of three ints, one for each output of the
        // facade. A null array is passed on as three null pointers, because element addresses must
        // not be formed from null.
        int* flags = static_cast<int*>(out);
        return flags ? f.cam_get_properties(&flags[0], &flags[1], &flags[2])
                     : f.cam_get_properties(nullptr, nullptr, nullptr);
    });
}

int zk_tdc_cam_set_parameter(int handle, const char* name, const char* value) {
    return with_device(handle, LogForm::T, [&](iSuperFacade& f) {
        // Both texts are required; either one being null gives kBadArguments without reaching the
        // facade.
        return name && value ? f.cam_set_parameter(name, value) : kBadArguments;
    });
}

int zk_tdc_cam_get_parameter(int handle, const char* name, char* buf, size_t* length) {
    return with_device(handle, LogForm::T, [&](iSuperFacade& f) {
        // Only the name is tested here; buf and length reach the facade as the client gave them.
        return name ? f.cam_get_parameter(name, buf, length) : kBadArguments;
    });
}

int zk_tdc_set_cmos_and_smoothers_params(int handle, const zk_CmosSmootherParameters* params) {
    return with_device(handle, LogForm::T, [&](iSuperFacade& f) {
        // The facade takes the record by reference, so null has to be refused before the
        // dereference. The setter for blob parameters follows the same rule.
        return params ? f.set_cmos_and_smoother_params(*params) : kBadArguments;
    });
}

int zk_tdc_get_cmos_and_smoothers_params(int handle, zk_CmosSmootherParameters* params) {
    return with_device(handle, LogForm::T, [&](iSuperFacade& f) {
        return params ? f.get_cmos_and_smoother_params(params) : kBadArguments;
    });
}

int zk_tdc_set_blob_parameters(int handle, const zk_BlobParameters* params) {
    return with_device(handle, LogForm::T,
                       [&](iSuperFacade& f) { return params ? f.set_blob_parameters(*params) : kBadArguments; });
}

int zk_tdc_get_blob_parameters(int handle, zk_BlobParameters* params) {
    return with_device(handle, LogForm::T,
                       [&](iSuperFacade& f) { return params ? f.get_blob_parameters(params) : kBadArguments; });
}

// A refused plug-in name is the message a client most often prints beside
// its own output: it ends its line, so that the next output does not run
// onto it.
int zk_tdc_set_blob(int handle, const char* name) {
    return with_device(handle, LogForm::L, [&](iSuperFacade& f) {
        if (!name) return kBadArguments;
        // The call yields no code of its own: a refusal arrives as an exception, which with_device
        // logs and maps to a code, so reaching the next line means success.
        f.set_blob(name);
        return 0;
    });
}

// Serves two uses: with a null buf it reports the room needed through out_len, and with a buffer
// it copies the name, cut to fit. A client can therefore call it twice, first for the size and
// then for the text.
int zk_tdc_get_blob(int handle, char* buf, size_t buf_len, size_t* out_len) {
    return with_device(handle, LogForm::T, [&](iSuperFacade& f) {
        const std::string name = f.get_blob();
        // One more than the characters, for the closing NUL: a name of 9 characters needs 10.
        const size_t needed = name.size() + 1;
        if (!buf) {
            // Size query: room needed for the name and its NUL.
            if (!out_len) return kBadArguments;
            *out_len = needed;
            return 0;
        }
        // Also protects the subtraction below, where 0 - 1 would wrap to the largest size_t.
        if (buf_len == 0) return kBadArguments;
        // The last byte stays free for the NUL, so the write to buf[copied] is within the buffer.
        // With a name of 9 characters and buf_len 5, four characters are copied and buf[4] ends
        // them. A cut name still returns 0.
        const size_t copied = std::min(needed, buf_len - 1);
        std::memcpy(buf, name.c_str(), copied);
        buf[copied] = '\0';
        if (out_len) *out_len = copied;
        return 0;
    });
}

} // extern "C"
