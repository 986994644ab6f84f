#include "hdf5/HDF5Lock.h"

#include <hdf5.h>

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

// Recursive because a guarded writer operation calls other guarded helpers.
HDF5Lock::HDF5Lock() : locked_(needed()) {
    if (locked_) mutex().lock();
}

HDF5Lock::~HDF5Lock() {
    if (locked_) mutex().unlock();
}
