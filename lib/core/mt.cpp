/*
 * Implements the semaphore, mutex and timed-wait helpers on POSIX calls. Both timed waits turn a
 * relative time into an absolute deadline first, and both report a time-out as -17.
 */
#include "core/mt.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "core/errors.h"

namespace {

// Absolute calendar time `milliseconds` from now, at millisecond resolution.
timespec calendar_deadline_ms(unsigned milliseconds) {
    timespec now{};
    // The semaphore wait, and a condition variable with default attributes, measure against this
    // clock, so setting the system time shortens or lengthens a running wait.
    clock_gettime(CLOCK_REALTIME, &now);
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec = (now.tv_nsec / 1000000L + static_cast<long>(milliseconds % 1000)) * 1000000L;
    // The POSIX waits reject nanoseconds of a full second or more. At 10.700 s, 1500 ms first
    // gives 11 s and 1200000000 ns, which becomes 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

namespace mt {

Semaphore::Semaphore(unsigned initial_count) {
    if (sem_init(&sem_, 0, initial_count) != 0) throw error::System("v2\\MT[74]: not enough system resources");
}

Semaphore::~Semaphore() { sem_destroy(&sem_); }

void Semaphore::wait() {
    while (sem_wait(&sem_) != 0 && errno == EINTR) {
    }
}

int Semaphore::wait_ms(unsigned milliseconds) {
    // Computed once, so retries after a signal do not extend the total wait.
    const timespec deadline = calendar_deadline_ms(milliseconds);
    for (;;) {
        if (sem_timedwait(&sem_, &deadline) == 0) return 0;
        if (errno == ETIMEDOUT) return -17;
        if (errno != EINTR) return -1;
    }
}

bool Semaphore::try_wait() { return sem_trywait(&sem_) == 0; }

void Semaphore::release(unsigned count) {
    for (unsigned i = 0; i < count; ++i) sem_post(&sem_);
}

int destroy_mutex(pthread_mutex_t& mutex) {
    int result;
    // Spins without sleeping, so the holder must unlock soon.
    while ((result = pthread_mutex_destroy(&mutex)) == EBUSY) {
    }
    return result;
}

int MutexDestroy(pthread_mutex_t& mutex) { return pthread_mutex_destroy(&mutex); }

} // namespace mt

std::unique_ptr<mt::Semaphore> create_semaphore(unsigned initial_count) {
    return std::make_unique<mt::Semaphore>(initial_count);
}

int cond_timedwait_ms(pthread_cond_t& condition, pthread_mutex_t& mutex, unsigned milliseconds) {
    const timespec deadline = calendar_deadline_ms(milliseconds);
    // May also wake without a signal, so callers must test their condition again after a 0.
    const int result = pthread_cond_timedwait(&condition, &mutex, &deadline);
    if (result == 0) return 0;
    if (result == ETIMEDOUT) return -17;
    return -1;
}

void sleep_ms(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
