// How the simulated device behaves where a measurement has nothing more to
// deliver, and how fast it still is where it has: for each case a start on
// the simulated device through the C interface, then
//  - the events and start-of-measurement callbacks the client got,
//  - the process's CPU time (user + system) over one second of waiting
//    while the measurement runs,
//  - the time from zk_tdc_interrupt2 until the status reads idle,
// and, for starts that end by themselves, the time they take. Data
// processing one on device class 1 writes its trace "cesys.txt"; its size
// after the run is printed for that case. Not a test: run it by hand on a
// Release build; the figures depend on the machine and its load.
//
//   sim_waiting_figures [seconds of waiting, default 1]

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zkTDC1.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string words(const std::vector<uint32_t>& values, size_t repeat = 1) {
    std::string text;
    char token[16];
    for (size_t k = 0; k < repeat; ++k)
        for (uint32_t v : values) {
            std::snprintf(token, sizeof token, "%08X\n", v);
            text += token;
        }
    return text;
}

// `count` hits on channels 0 to 3, then the given words.
std::vector<uint32_t> measurement(size_t hits, std::vector<uint32_t> ends) {
    std::vector<uint32_t> values{0xFFFFFFFC};
    for (uint32_t k = 0; k < hits; ++k) values.push_back(((k % 4) << 28) | (0x100 + k));
    values.insert(values.end(), ends.begin(), ends.end());
    return values;
}

struct Case {
    const char* name;
    std::string words;
    // Lines of [TDC] and [control].
    std::string tdc;
    std::string control;
    unsigned iterations;
    // The start ends by itself: time it instead of waiting and interrupting.
    bool ends_by_itself;
};

struct Client {
    std::atomic<long> events{0};
    std::atomic<long> measurements{0};
    std::atomic<int> reason{0};
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int status_of(int handle) {
    int status = -1;
    return zk_tdc_get_status2(handle, &status) == 0 ? status : -1;
}

void run(const Case& c, const fs::path& folder, double wait_s) {
    std::ofstream(folder / "sim.txt") << c.words;
    std::ofstream(folder / "device.ini")
        << "[TDC]\nConfVsn=1\nSimulationDataFile=" << (folder / "sim.txt").string() << "\n"
        << c.tdc << "[device]\ndev_count=1\ndet_type=TDC\n[control]\nSimulation=1\n"
        << c.control;
    const int handle = zk_tdc_init_inifile((folder / "device.ini").c_str());
    if (handle < 0) {
        std::printf("%-58s  init failed: %d\n", c.name, handle);
        return;
    }
    Client client;
    zk_pipe_user_callbacks_params_t params{};
    params.priv = &client;
    params.start_of_measure = [](void* p) { ++static_cast<Client*>(p)->measurements; };
    params.tdc_event = [](void* p, const zk_tdc_event*, uint64_t n) {
        static_cast<Client*>(p)->events += static_cast<long>(n);
    };
    const zk_pipe_user_callbacks_params_t* record = &params;
    zk_pipe_open2(handle, ZK_PIPE_USER_CALLBACKS, &record);
    zk_tdc_set_complete_callback2(handle, &client, [](void* p, int reason) {
        if (reason != ZK_REASON_ACQUISITION_FINISHED) static_cast<Client*>(p)->reason = reason;
    });
    const int set = zk_tdc_set_iteration_number2(handle, c.iterations);

    const auto started = Clock::now();
    zk_tdc_start_measure2(handle, 600000);
    if (c.ends_by_itself) {
        while (client.reason == 0 && seconds_since(started) < 60)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::printf("%-58s  set %d; ended by itself in %.3f s (reason %d), %ld events, %ld measurements\n", c.name,
                    set, seconds_since(started), client.reason.load(), client.events.load(),
                    client.measurements.load());
    } else {
        // Past the start-up and whatever the device delivers at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long events_before = client.events;
        const double cpu_before = cpu_seconds();
        const auto wall_before = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(wait_s));
        const double cpu = cpu_seconds() - cpu_before;
        const double wall = seconds_since(wall_before);
        const long events_while_waiting = client.events - events_before;
        const int status_before = status_of(handle);

        const auto interrupted = Clock::now();
        const int stopped = zk_tdc_interrupt2(handle);
        while (status_of(handle) != 1 && seconds_since(interrupted) < 30)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        const double to_idle = seconds_since(interrupted);
        while (client.reason == 0 && seconds_since(interrupted) < 30)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        std::printf(
            "%-58s  set %d; status %d; CPU %.3f s in %.3f s (%.0f %% of a core); %ld events while waiting, %ld in "
            "all, %ld measurements; interrupt %d, idle %.3f s later, reason %d\n",
            c.name, set, status_before, cpu, wall, 100.0 * cpu / wall, events_while_waiting, client.events.load(),
            client.measurements.load(), stopped, to_idle, client.reason.load());
    }
    zk_tdc_deinit2(handle);
    if (fs::exists(folder / "cesys.txt"))
        std::printf("%-58s  cesys.txt: %ju bytes\n", "", static_cast<uintmax_t>(fs::file_size(folder / "cesys.txt")));
    fs::remove(folder / "cesys.txt");
}

} // namespace

int main(int argc, char** argv) {
    const double wait_s = argc > 1 ? std::atof(argv[1]) : 1.0;
    char pattern[] = "/tmp/zk_sim_waiting_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    // Data processing one's trace goes to the working folder.
    fs::current_path(folder);

    const std::string plain = words(measurement(2, {0xFFFFFFF0}));
    const std::string all_ones_end = words(measurement(2, {0xFFFFFFFF}));
    const std::string no_end = words(measurement(2, {}));
    const Case cases[] = {
        {"iterations 0", plain, "", "", 0, false},
        {"only end all ones, new signs, 1 iteration", all_ones_end, "NewSigns=Y\n", "", 1, false},
        {"only end all ones, new signs, 30000 iterations", all_ones_end, "NewSigns=Y\n", "", 30000, false},
        {"no end sign (a continuous measurement)", no_end, "", "", 1, false},
        {"no end sign, dp1 on class 1", no_end, "", "dpType=1\n", 1, false},
        {"1000 hits a measurement, 2000 iterations", words(measurement(1000, {0xFFFFFFF0})), "", "", 2000, true},
        {"1000 hits a measurement, 30000 iterations", words(measurement(1000, {0xFFFFFFF0})), "", "", 30000, true},
        {"8 hits and two ends in a row, 1000 iterations", words(measurement(8, {0xFFFFFFF0, 0xFFFFFFF0})), "", "",
         1000, true},
        {"8 hits and two ends in a row, 30000 iterations", words(measurement(8, {0xFFFFFFF0, 0xFFFFFFF0})), "", "",
         30000, true},
    };
    std::printf("waiting %.1f s a case; %u cores\n", wait_s, std::thread::hardware_concurrency());
    for (const Case& c : cases) run(c, folder, wait_s);
    fs::current_path("/");
    fs::remove_all(folder);
    return 0;
}
