#include "hdf5/HDF5Lock.h"

#include <hdf5.h>

#include <chrono>
#include <thread>

bool HDF5Lock::needed() {
    static const bool need = [] {
        hbool_t safe = 0;
        return H5is_library_threadsafe(&safe) < 0 || !safe;
    }();
    return need;
}

std::recursive_mutex& HDF5Lock::mutex() {
    // Never destroyed: HDF5 objects of static storage are closed at exit,
    // possibly after this file's statics are gone.
    static auto* m = new std::recursive_mutex;
    return *m;
}

std::atomic<int>& HDF5Lock::waiting() {
    static std::atomic<int> threads{0};
    return threads;
}

std::atomic<uint64_t>& HDF5Lock::taken() {
    static std::atomic<uint64_t> times{0};
    return times;
}

// Recursive because a guarded writer operation calls other guarded helpers.
HDF5Lock::HDF5Lock() : locked_(needed()) {
    if (!locked_) return;
    if (!mutex().try_lock()) {
        waiting().fetch_add(1);
        mutex().lock();
        waiting().fetch_sub(1);
    }
    taken().fetch_add(1);
}

HDF5Lock::~HDF5Lock() {
    if (locked_) mutex().unlock();
}

void HDF5Lock::let_waiting_in() {
    // A thread-safe HDF5 serialises its calls with a lock of its own, whose
    // waiters cannot be seen from here: a short pause lets one that was
    // woken as the last call returned take the library.
    if (!needed()) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        return;
    }
    if (waiting().load() == 0) return;
    const uint64_t before = taken().load();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (waiting().load() != 0 && taken().load() == before && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
}
