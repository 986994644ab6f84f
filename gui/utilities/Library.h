#pragma once
// The program's exception classes and the run-time loader of the library's
// optional export.

#include <exception>
#include <memory>
#include <string>

class Exception : public std::exception {
public:
    Exception(std::string text, int code) : text_(std::move(text)), code_(code) {}
    const char* what() const noexcept override { return text_.c_str(); }
    int code() const { return code_; }

private:
    std::string text_;
    int code_;
};

namespace error {
class NoLibrary : public Exception {
public:
    explicit NoLibrary(std::string text) : Exception(std::move(text), -96) {}
};
} // namespace error

// One loaded shared library ("lib" + name + ".so"), released when the last
// holder lets go. Held through a shared pointer only.
class Library {
public:
    explicit Library(const std::string& name); // throws error::NoLibrary
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* get_symbol(const char* name) const; // null when absent

private:
    void* handle_;
};

// The library loaded a second time, once per process, for its optional
// export zk_tdc_cam_get_properties.
class OptionalExports {
public:
    static OptionalExports& instance();

    // -97 when the export could not be had.
    int cam_get_properties(int handle, int type, void* out) const;

private:
    using CamGetProperties = int (*)(int, int, void*);

    OptionalExports();
    bool try_load(const std::string& name);

    std::shared_ptr<Library> library_;
    CamGetProperties cam_get_properties_ = nullptr;
};
