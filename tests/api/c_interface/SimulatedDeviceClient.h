/*
 * Writes a word file and an ini file, opens the simulated device they describe and tallies what
 * its callbacks report. The callbacks reach the object through the pointer registered with them
 * and change its counters and reason list under one mutex. The test starts measurements itself
 * through the public handle, then waits for completions and reads the counts under the same mutex.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedDevice.h"
#include "zkTDC1.h"

// A simulated device opened from a word file and an ini text, with a
// user-callbacks pipe that counts what the client hears: events, the start
// and end of measurements, and the final completion reasons. Closed with the
// object.
class CountingClient {
public:
    // `sections`: ini lines after the simulated device's own, each under its
    // section header; `device` the lines of [device] besides the count.
    CountingClient(const SimulatedDeviceFiles& files, const std::string& words, const std::string& sections,
                   const std::string& device = "det_type=TDC\n") {
        files.write("sim.txt", words);
        files.write("device.ini", "[TDC]\nConfVsn=1\nSimulationDataFile=" + files.path("sim.txt") +
                                      "\n[device]\ndev_count=1\n" + device + "[control]\nSimulation=1\n" + sections);
        handle = zk_tdc_init_inifile(files.path("device.ini").c_str());
        // A failed open leaves the negative code in handle and pipe at -1, with no callback
        // registered; the destructor then closes nothing.
        if (handle < 0) return;
        zk_pipe_user_callbacks_params_t params{};
        params.priv = this;
        params.start_of_measure = [](void* s) { of(s).add(of(s).measurements_); };
        params.end_of_measure = [](void* s) { of(s).add(of(s).ends_); };
        // One call may deliver several events, so the count grows by n: a batch of 3 adds 3. TDC
        // and DLD events share this counter.
        params.tdc_event = [](void* s, const zk_tdc_event*, uint64_t n) { of(s).add(of(s).events_, n); };
        params.dld_event = [](void* s, const zk_dld_event*, uint64_t n) { of(s).add(of(s).events_, n); };
        const zk_pipe_user_callbacks_params_t* record = &params;
        pipe = zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record);
        zk_tdc_set_complete_callback2(handle, this, &CountingClient::completion);
    }
    ~CountingClient() {
        // Closing in the destructor body comes before the members are destroyed, so a callback
        // during the close still finds the mutex and counters.
        if (handle >= 0) zk_tdc_deinit2(handle);
    }
    // The registered callbacks hold this object's address, and a copy would close the same handle
    // a second time.
    CountingClient(const CountingClient&) = delete;
    CountingClient& operator=(const CountingClient&) = delete;

    unsigned long events() const { return read(events_); }
    unsigned long measurements() const { return read(measurements_); }
    unsigned long ends() const { return read(ends_); }
    std::vector<int> reasons() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return reasons_;
    }

    // The limit only guards against hangs.
    bool wait_for_completions(size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count runs from construction, not from the call: after one completed measurement,
        // waiting for the next takes a count of 2.
        return cond_.wait_for(lock, limit, [&] { return reasons_.size() >= count; });
    }

    // 1 idle, 0 measuring, else the call's code.
    int status() const {
        int status = -1;
        const int result = zk_tdc_get_status2(handle, &status);
        return result == 0 ? status : result;
    }

    // Polls every 2 ms; an error code counts as not idle and is asked again until the limit.
    bool becomes_idle(std::chrono::seconds limit = std::chrono::seconds(5)) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (status() == 1) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    int handle = -1;
    int pipe = -1;

private:
    static CountingClient& of(void* s) { return *static_cast<CountingClient*>(s); }
    static void completion(void* s, int reason) {
        // This notice does not end the measurement; recording it would let a wait return too
        // early.
        if (reason == ZK_REASON_ACQUISITION_FINISHED) return;
        CountingClient& self = of(s);
        std::lock_guard<std::mutex> lock(self.mutex_);
        self.reasons_.push_back(reason);
        self.cond_.notify_all();
    }
    // The counter comes by reference, so its value is touched only once the lock is held.
    void add(unsigned long& counter, unsigned long n = 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        counter += n;
    }
    unsigned long read(const unsigned long& counter) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return counter;
    }

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    unsigned long events_ = 0;
    unsigned long measurements_ = 0;
    unsigned long ends_ = 0;
    std::vector<int> reasons_;
};
