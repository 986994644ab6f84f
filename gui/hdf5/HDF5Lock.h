#pragma once
// HDF5 is called from the recorder's worker and from the GUI thread. A build
// of the library without thread safety must never be entered by two threads
// at once, so then every HDF5 call of the program (object destruction
// included) runs under this one process-wide lock. With a thread-safe build
// the guard does nothing.

#include <mutex>

class HDF5Lock {
public:
    HDF5Lock();
    ~HDF5Lock();
    HDF5Lock(const HDF5Lock&) = delete;
    HDF5Lock& operator=(const HDF5Lock&) = delete;

    // Whether the loaded HDF5 library needs the lock (it is not thread-safe).
    static bool needed();

private:
    static std::recursive_mutex& mutex();
    bool locked_;
};
