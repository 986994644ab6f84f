#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "zkTDC1.h"

namespace vocabulary {

// Flags, locks, the statistics block and a counter that the device facade,
// the device object and the device's processing threads share. A device
// object uses entry i of each flag array, i being the device index it was
// given.
//
// Every lock is created with default attributes by the constructor; when one
// cannot be created those already made are destroyed again and error::System
// -1000 "DLDCommonData[59]: Dld Common data creation failed" is raised. The
// destructor destroys each lock, repeating a destroy that finds it busy.
class DLDCommonData {
public:
    static constexpr int kDeviceSlots = 4;

    DLDCommonData();
    ~DLDCommonData();
    DLDCommonData(const DLDCommonData&) = delete;
    DLDCommonData& operator=(const DLDCommonData&) = delete;

    // Measurement active: set by a device's measurement start, cleared by
    // the processing when it hands the measurement over.
    std::atomic<uint8_t> flag{0};
    // Written by measurement starts and read by state queries of other
    // client threads and by the processing.
    std::array<std::atomic<uint8_t>, kDeviceSlots> first_flags{1, 1, 1, 1};
    std::array<std::atomic<uint8_t>, kDeviceSlots> second_flags{1, 1, 1, 1};
    std::array<std::atomic<uint8_t>, kDeviceSlots> third_flags{1, 1, 1, 1};
    pthread_cond_t conditions[2];
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    pthread_mutex_t mutexes[4];
    pthread_spinlock_t spin_lock;
    statistics_t statistics{};
    int32_t counter = 0;

private:
    // Destroys the locks whose creation is recorded, in reverse order.
    void destroy_created();

    // How many of the locks, counted in field order, exist.
    int created_ = 0;
};

} // namespace vocabulary
