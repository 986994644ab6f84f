/*
 * Creates the shared locks in a fixed order and counts each success in created_, so that a failed
 * construction and the destructor can share one teardown that touches only what exists.
 */
#include "vocabulary/shared/DLDCommonData.h"

#include <cerrno>

#include "core/errors.h"

namespace vocabulary {

namespace {

// Lock creation order: conditions[0..1], mutex, condition, mutexes[0..3],
// spin_lock.
constexpr int kLockCount = 9;

// Spins without sleeping while the condition is busy; any other result, an error included, ends
// the loop.
void destroy_cond(pthread_cond_t& condition) {
    while (pthread_cond_destroy(&condition) == EBUSY) {
    }
}

void destroy_mutex(pthread_mutex_t& mutex) {
    while (pthread_mutex_destroy(&mutex) == EBUSY) {
    }
}

void destroy_spin(pthread_spinlock_t& lock) {
    while (pthread_spin_destroy(&lock) == EBUSY) {
    }
}

} // namespace

DLDCommonData::DLDCommonData() {
    auto create = [this](int result) {
        if (result != 0) {
            // A throwing constructor never gets its destructor run, so the cleanup has to happen
            // here. If the sixth creation fails, created_ is 5 and indexes 4 down to 0 are
            // destroyed.
            destroy_created();
            throw error::System("DLDCommonData[59]: Dld Common data creation failed");
        }
        ++created_;
    };
    create(pthread_cond_init(&conditions[0], nullptr));
    create(pthread_cond_init(&conditions[1], nullptr));
    create(pthread_mutex_init(&mutex, nullptr));
    create(pthread_cond_init(&condition, nullptr));
    for (auto& m : mutexes) create(pthread_mutex_init(&m, nullptr));
    create(pthread_spin_init(&spin_lock, PTHREAD_PROCESS_PRIVATE));
}

DLDCommonData::~DLDCommonData() { destroy_created(); }

void DLDCommonData::destroy_created() {
    static_assert(kLockCount == 9, "one entry per lock");
    for (int index = created_ - 1; index >= 0; --index) {
        switch (index) {
        case 0: destroy_cond(conditions[0]); break;
        case 1: destroy_cond(conditions[1]); break;
        case 2: destroy_mutex(mutex); break;
        case 3: destroy_cond(condition); break;
        case 4:
        case 5:
        case 6:
        // Indexes 4 to 7 are mutexes[0] to mutexes[3].
        case 7: destroy_mutex(mutexes[index - 4]); break;
        case 8: destroy_spin(spin_lock); break;
        default: break;
        }
    }
    created_ = 0;
}

} // namespace vocabulary
