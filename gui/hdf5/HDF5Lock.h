#pragma once
// HDF5 is called from the recorder's worker, from the viewer's open and from
// the GUI thread. A build of the library without thread safety must never be
// entered by two threads at once, so then every HDF5 call of the program
// (object destruction included) runs under this one process-wide lock. With a
// thread-safe build the guard does nothing.

#include <atomic>
#include <cstdint>
#include <mutex>

class HDF5Lock {
public:
    HDF5Lock();
    ~HDF5Lock();
    HDF5Lock(const HDF5Lock&) = delete;
    HDF5Lock& operator=(const HDF5Lock&) = delete;

    // Whether the loaded HDF5 library needs the lock (it is not thread-safe).
    static bool needed();

    // For a long job that takes the lock in slices (the viewer's open of a
    // large recording), called between two slices, without the lock: a
    // thread waiting for the lock (the recorder's flush) has it before the
    // job goes on. Without this the thread that lets go mostly takes the
    // lock straight back, and the waiter waits for the whole job. Returns
    // at once when nobody waits for this lock; waits at most a few
    // milliseconds for a waiter that does not wake. With a thread-safe HDF5
    // it pauses for a tenth of a millisecond: call it once a slice, not
    // once a call.
    static void let_waiting_in();

private:
    static std::recursive_mutex& mutex();
    static std::atomic<int>& waiting();
    static std::atomic<uint64_t>& taken();
    bool locked_;
};
