#pragma once

#include <exception>
#include <new>
#include <utility>

#include "api/DeviceRegistry.h"
#include "core/Exception.h"
#include "core/Log1.h"

namespace api {

// How an export writes the message of an exception it catches: L ends it with
// a line end, T writes the text alone, M is L and also maps an exhausted
// allocation to -4 without a message.
enum class LogForm { L, T, M };

namespace export_guard {

inline void report(LogForm form, const char* message) {
    if (form == LogForm::T)
        log1().log_ee("%s", message);
    else
        log1().log_ee("%s\n", message);
}

// The code of the exception being handled, its message written in `form`:
// an `Exception` gives its code, an exhausted allocation -4, any other
// failure -1000. Called from a catch block only; it rethrows to tell the
// kinds apart, so that every export shares this one mapping.
inline int code_of_current_exception(LogForm form) noexcept {
    try {
        throw;
    } catch (const Exception& e) {
        report(form, e.what());
        return e.code();
    } catch (const std::bad_alloc&) {
        if (form != LogForm::M) report(form, "Could not allocate memory");
        return -4;
    } catch (const std::exception& e) {
        report(form, e.what());
        return -1000;
    } catch (...) {
        report(form, "Unknown failure");
        return -1000;
    }
}

} // namespace export_guard

// Runs an export's body; no exception leaves it.
template <class Body>
int guarded(LogForm form, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return export_guard::code_of_current_exception(form);
    }
}

} // namespace api
