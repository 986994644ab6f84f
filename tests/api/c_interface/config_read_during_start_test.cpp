// Clients reading a device's configuration from several threads while
// measurement starts reload the ini file (a debug level other than 0 makes
// every start re-read it).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CompletionRecorder.h"
#include "SimulatedDevice.h"
#include "zkTDC1.h"

namespace {

// Two threads poll a text key and a third polls the detector size, while the main thread
// alternates the ini file between two loads and starts a measurement after each rewrite. Readers
// only count mismatches in atomics, and the main thread checks the totals after joining them. A
// start must have completed and the device must report status 1 before the file is rewritten. The
// idle poll gives up after 20 seconds, and a failing status call ends it early, giving false
// unless status was already set to 1.
bool wait_until_idle(int h) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (zk_tdc_get_status2(h, &status) == 0 && status != 1) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status == 1;
}

struct Load {
    std::string text;
    int64_t det_size_t;
};

std::string ini_extra(const Load& load) {
    return "DebugLevel=1\n[DLD]\ndet_size_t=" + std::to_string(load.det_size_t) + "\n[extra]\ntext=" + load.text +
           "\n";
}

TEST(ConfigReadDuringStart, readers_see_the_old_or_the_new_file_whole_while_starts_reload_it) {
    // The texts differ in both letter and length, so a mixed or cut-off value equals neither; both
    // fit the 4096-byte buffers with their terminator.
    const Load loads[] = {{std::string(1500, 'a'), 1000}, {std::string(2500, 'b'), 2000}};
    SimulatedDeviceFiles files;
    const int h = zk_tdc_init_inifile(files.ini(ini_extra(loads[0]), "2DDLD").c_str());
    ASSERT_GE(h, 0);
    CompletionRecorder completions;
    ASSERT_EQ(zk_tdc_set_complete_callback2(h, &completions, CompletionRecorder::callback), 0);

    std::atomic<bool> done{false};
    std::atomic<int> bad_keys{0};
    std::atomic<int> bad_properties{0};
    std::vector<std::thread> readers;
    for (int n = 0; n < 2; ++n) {
        readers.emplace_back([&] {
            std::vector<char> buf(4096);
            do {
                const int rc = zk_tdc_config_get_key(h, "extra:text", buf.data(), buf.size(), "absent");
                if (rc != 0 || (buf.data() != loads[0].text && buf.data() != loads[1].text)) ++bad_keys;
            } while (!done);
        });
    }
    // One property reader: two at once would race on the device's cached bin
    // size, which is not what this test is about.
    readers.emplace_back([&] {
        do {
            zk_dld_properties_t properties{};
            const int rc = zk_tdc_get_device_properties2(h, ZK_DEVICE_PROPERTIES_DLD, &properties);
            if (rc != 0 ||
                (properties.det_size_t != loads[0].det_size_t && properties.det_size_t != loads[1].det_size_t))
                ++bad_properties;
        } while (!done);
    });

    constexpr int kStarts = 40;
    for (int n = 0; n < kStarts; ++n) {
        // The device opened with loads[0], so start 0 writes loads[1] and every start changes the
        // content; start 39 writes loads[0], which is loads[kStarts % 2].
        files.ini(ini_extra(loads[(n + 1) % 2]), "2DDLD");
        const int rc = zk_tdc_start_measure2(h, 1);
        EXPECT_EQ(rc, 0) << "start " << n;
        // Completions add up over the whole run, so start n waits for n + 1 of them.
        if (rc != 0 || !completions.wait_for(static_cast<size_t>(n) + 1) || !wait_until_idle(h)) {
            ADD_FAILURE() << "start " << n << " did not complete"; // hang guard only
            // Leaves only the loop, since returning with joinable threads would terminate the
            // process.
            break;
        }
    }
    done = true;
    for (auto& t : readers) t.join();

    EXPECT_EQ(bad_keys.load(), 0);
    EXPECT_EQ(bad_properties.load(), 0);
    // The last start read the file it was given.
    const Load& last = loads[kStarts % 2];
    std::vector<char> buf(4096);
    EXPECT_EQ(zk_tdc_config_get_key(h, "extra:text", buf.data(), buf.size(), "absent"), 0);
    EXPECT_EQ(std::string(buf.data()), last.text);
    EXPECT_EQ(zk_tdc_deinit2(h), 0);
}

} // namespace
