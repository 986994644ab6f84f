#include "core/Library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "core/Log1.h"
#include "core/errors.h"

namespace {

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string platform_file_name(const std::string& name) {
    return ends_with(name, ".so") ? name : "lib" + name + ".so";
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string executable_path() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<size_t>(length));
}

void* open_library(const std::string& name) {
    const int flags = RTLD_NOW | RTLD_LOCAL;
    if (name.find('/') != std::string::npos) return dlopen(name.c_str(), flags);
    const std::string file = platform_file_name(name);
    const std::string directory = own_code_directory();
    if (!directory.empty()) {
        const std::string beside = directory + "/" + file;
        // A file beside the library is taken or refused as it is; the search
        // path is only asked when there is none.
        if (access(beside.c_str(), F_OK) == 0) return dlopen(beside.c_str(), flags);
    }
    return dlopen(file.c_str(), flags);
}

} // namespace

std::string own_code_directory() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&own_code_directory), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0)
        return {};
    // The program itself has an empty name in its link map; ask the kernel
    // where it lives rather than trusting how it was started.
    const std::string path = (map && map->l_name && map->l_name[0] != '\0') ? map->l_name : executable_path();
    return directory_of(path);
}

Library::Library(const char* name) : handle_(nullptr) {
    const std::string text = name ? name : "";
    if (!text.empty()) handle_ = open_library(text);
    if (!handle_) {
        const char* reason = dlerror();
        log1().log_d1("Library: %s\n", reason ? reason : "no file name");
        throw error::NoLibrary("Library[45]: Could not load library " + text);
    }
}

Library::~Library() { dlclose(handle_); }

void* Library::get_symbol(const char* name) const {
    if (!name) return nullptr;
    return dlsym(handle_, name);
}
