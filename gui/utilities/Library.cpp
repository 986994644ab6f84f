/*
 * Loads shared libraries at run time and calls one optional function through a pointer. The first
 * call of instance() tries two library names in turn; where neither loads or the symbol is absent,
 * the pointer stays null and cam_get_properties returns -97.
 */
#include "utilities/Library.h"

#include <dlfcn.h>

#include <cstdio>

Library::Library(const std::string& name) : handle_(dlopen(("lib" + name + ".so").c_str(), RTLD_NOW)) {
    // After a throw from the constructor the destructor does not run, so dlclose gets no null
    // handle.
    if (!handle_) throw error::NoLibrary("Utilities/Library(50): Could not load library " + name);
}

Library::~Library() { dlclose(handle_); }

void* Library::get_symbol(const char* name) const { return dlsym(handle_, name); }

OptionalExports& OptionalExports::instance() {
    static OptionalExports exports;
    return exports;
}

OptionalExports::OptionalExports() {
    if (try_load("zkTDC") || try_load("zkTDC1")) {
        cam_get_properties_ = reinterpret_cast<CamGetProperties>(library_->get_symbol("zk_tdc_cam_get_properties"));
    } else {
        std::fputs("zkTDC library not found at runtime (opt. features not available)\n", stderr);
    }
}

bool OptionalExports::try_load(const std::string& name) {
    try {
        library_ = std::make_shared<Library>(name);
        return true;
    } catch (const error::NoLibrary&) {
        return false;
    }
}

int OptionalExports::cam_get_properties(int handle, int type, void* out) const {
    if (!cam_get_properties_) return -97;
    return cam_get_properties_(handle, type, out);
}
