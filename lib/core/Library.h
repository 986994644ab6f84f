#pragma once

#include <string>

// One loaded shared library, unloaded when the object goes.
//
// A bare name is given the platform's decoration ("lib" + name + ".so") and
// looked for first in the directory that holds this library's own code
// (libzkTDC1.so, or the program itself when the code is linked statically)
// and, when no such file is there, along the normal loader search path. The
// current directory is never searched. A name with a "/" is loaded as given.
class Library {
public:
    // error::NoLibrary "Library[45]: Could not load library <name>" when the
    // platform cannot load it.
    explicit Library(const char* name);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Address of the exported function, or null when there is none.
    void* get_symbol(const char* name) const;

    template <class Function>
    Function get_function(const char* name) const {
        return reinterpret_cast<Function>(get_symbol(name));
    }

private:
    void* handle_;
};

// Directory of the file that holds this library's code, without a trailing
// "/"; empty when it cannot be told.
std::string own_code_directory();
