/*
 * Exercises the timed condition wait, the counting semaphore and the scope guards built on
 * pthreads. Time-outs are reported as -17 and successful waits as 0.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/errors.h"
#include "core/mt.h"

namespace {

TEST(CondTimedWait, zero_time_times_out_without_a_signal) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    pthread_mutex_lock(&mutex);
    // A zero wait must still report a time-out rather than success, and must not block.
    EXPECT_EQ(cond_timedwait_ms(cond, mutex, 0), -17);
    EXPECT_EQ(cond_timedwait_ms(cond, mutex, 20), -17);
    pthread_mutex_unlock(&mutex); // the caller holds the mutex again after a time-out
    pthread_cond_destroy(&cond);
    EXPECT_EQ(mt::destroy_mutex(mutex), 0);
}

TEST(CondTimedWait, signal_wakes_with_zero_even_for_the_longest_wait) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    // Guarded by the mutex. It covers a signal sent before the wait begins as well as wake-ups
    // without a signal, which is why the wait sits in a loop.
    bool ready = false;
    std::thread signaller([&] {
        pthread_mutex_lock(&mutex);
        ready = true;
        pthread_cond_signal(&cond);
        pthread_mutex_unlock(&mutex);
    });
    pthread_mutex_lock(&mutex);
    int result = 0;
    while (!ready && result == 0) result = cond_timedwait_ms(cond, mutex, 0xFFFFFFFFu);
    pthread_mutex_unlock(&mutex);
    signaller.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(ready);
    pthread_cond_destroy(&cond);
}

TEST(Semaphore, used_as_mutex_second_wait_blocks_until_guard_ends) {
    auto semaphore = create_semaphore(1);
    EXPECT_EQ(semaphore->wait_ms(0), 0);
    // The single count was taken by the wait above, so this one can only time out.
    EXPECT_EQ(semaphore->wait_ms(10), -17);
    std::atomic<bool> taken{false};
    std::thread other;
    {
        mt::SemaphoreGuard guard(*semaphore); // gives back the count taken above
        other = std::thread([&] {
            semaphore->wait();
            taken = true;
            semaphore->release();
        });
        // Gives the other thread time to reach its wait. A slow start cannot fail the test, as
        // taken then simply stays false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(taken);
    }
    // Joining must come after the guard's scope: inside it, the other thread would still wait for
    // the count and both would block forever.
    other.join();
    EXPECT_TRUE(taken);
    // Succeeds only if the other thread's release brought the count back to 1.
    EXPECT_EQ(semaphore->wait_ms(1000), 0);
}

TEST(Semaphore, counts_items) {
    auto semaphore = create_semaphore(0);
    semaphore->release(3);
    EXPECT_TRUE(semaphore->try_wait());
    EXPECT_TRUE(semaphore->try_wait());
    EXPECT_TRUE(semaphore->try_wait());
    EXPECT_FALSE(semaphore->try_wait());
}

TEST(MutexGuard, unlocks_on_every_way_out) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    try {
        pthread_mutex_lock(&mutex);
        // The guard takes over a mutex that is already locked; it unlocks but does not lock.
        mt::MutexGuard guard(mutex);
        throw error::NotReady("ControlThread[150]: Not ready");
    } catch (const Exception&) {
    }
    // trylock returns 0 only if the guard released the mutex while the exception unwound the
    // block.
    EXPECT_EQ(pthread_mutex_trylock(&mutex), 0);
    pthread_mutex_unlock(&mutex);
    EXPECT_EQ(mt::MutexDestroy(mutex), 0);
}

} // namespace
