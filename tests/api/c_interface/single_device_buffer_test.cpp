// The library-owned event buffer of the single-device interface
// (zk_tdc_alloc_buffer) with the simulated device.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/CommandOutput.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

// VmSize of this process in bytes; 0 when it cannot be read.
unsigned long long address_space_in_use() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

// Run in a fresh copy of this program, so that the memory checkers can be
// told to let a failed allocation return null: opens the device named by
// ZK_BUFFER_FAILURE_INI, takes a small buffer, limits the address space to
// 1 GiB above what is in use and asks for a buffer of INT_MAX 32-bit words.
const int buffer_failure_case = [] {
    const char* ini = std::getenv("ZK_BUFFER_FAILURE_INI");
    if (!ini) return 0;
    const int handle = zk_tdc_init(ini);
    void* small = nullptr;
    const int small_result = zk_tdc_alloc_buffer(16, &small);
    const unsigned long long in_use = address_space_in_use();
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = in_use + (1ull << 30);
    const bool limited = in_use != 0 && setrlimit(RLIMIT_AS, &limit) == 0;
    void* huge = small;
    const int huge_result = zk_tdc_alloc_buffer(INT_MAX, &huge);
    int count = -1;
    const int count_result = zk_tdc_get_events_count(&count);
    std::printf("[init %d small %d limited %d huge %d kept %d count %d %d]\n", handle, small_result, limited ? 1 : 0,
                huge_result, huge == small ? 1 : 0, count_result, count);
    std::fflush(stdout);
    std::_Exit(0);
}();

std::string output_of_buffer_failure_case(const std::string& ini) {
    const auto with_may_return_null = [](const char* name) {
        const char* current = std::getenv(name);
        return std::string(name) + "='" + (current ? std::string(current) + ":" : "") +
               "allocator_may_return_null=1' ";
    };
    const std::string command = "ZK_BUFFER_FAILURE_INI='" + ini + "' " + with_may_return_null("ASAN_OPTIONS") +
                                with_may_return_null("TSAN_OPTIONS") + "/proc/" + std::to_string(getpid()) +
                                "/exe 2>&1";
    return command_output(command);
}

// 8 GiB cannot be had under the limit: the call answers -4, the caller's
// pointer is left alone and the buffer taken before stays in use.
TEST(SingleDeviceBuffer, failing_allocation_gives_minus_4_and_keeps_the_previous_buffer) {
    SimulatedDeviceFiles files;
    const std::string out = output_of_buffer_failure_case(files.ini());
    EXPECT_NE(out.find("[init 0 small 0 limited 1 huge -4 kept 1 count 0 0]"), std::string::npos) << out;
}

} // namespace
