#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <memory>

// Threading helpers shared by every subsystem: counting semaphores with timed
// waits, scope guards and a calendar-clock condition wait.
namespace mt {

// Unnamed counting semaphore (maximum count 0x7fffffff). With an initial
// count of 1 it serves as a mutex.
class Semaphore {
public:
    explicit Semaphore(unsigned initial_count);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void wait();
    // 0 when a count was taken, -17 when the time ran out.
    int wait_ms(unsigned milliseconds);
    bool try_wait();
    void release(unsigned count = 1);

private:
    sem_t sem_;
};

// Gives one count back to the semaphore when the scope ends.
class SemaphoreGuard {
public:
    explicit SemaphoreGuard(Semaphore& semaphore) : semaphore_(semaphore) {}
    ~SemaphoreGuard() { semaphore_.release(); }
    SemaphoreGuard(const SemaphoreGuard&) = delete;
    SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

private:
    Semaphore& semaphore_;
};

// Unlocks a POSIX mutex when the scope ends.
class MutexGuard {
public:
    explicit MutexGuard(pthread_mutex_t& mutex) : mutex_(mutex) {}
    ~MutexGuard() { pthread_mutex_unlock(&mutex_); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    pthread_mutex_t& mutex_;
};

// Destroys the mutex, retrying while another thread still holds it.
int destroy_mutex(pthread_mutex_t& mutex);
// Destroys the mutex once, for constructors that fail half-way.
int MutexDestroy(pthread_mutex_t& mutex);

} // namespace mt

// Raises error::System when the platform has no semaphore to give.
std::unique_ptr<mt::Semaphore> create_semaphore(unsigned initial_count);

// Waits on `condition` with `mutex` held by the caller, up to `milliseconds`
// measured on the calendar clock. 0 when woken (for whatever reason), -17 on
// time-out, -1 on any other failure.
int cond_timedwait_ms(pthread_cond_t& condition, pthread_mutex_t& mutex, unsigned milliseconds);

void sleep_ms(unsigned milliseconds);
