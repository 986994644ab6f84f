// Module 601 called from several threads: register calls while a FIFO read
// waits on an empty FIFO, and the handle table under creates, destroys and
// calls from many threads at once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Module601Fixture.h"

namespace {

using Concurrency = Module601Test;

constexpr unsigned kMiB = 1048576;
constexpr auto kHangGuard = std::chrono::seconds(60);

// Waits until `done` holds; false when the hang guard ran out first.
template <class Condition>
bool eventually(Condition done) {
    const auto give_up = std::chrono::steady_clock::now() + kHangGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The detector never answers a data request, and each empty read really
// waits, as a read on an empty FIFO does for its pipe time-out. The reader
// thread reads back to back; a register call must get the lock after the
// one read in progress, not after some later one.
TEST_F(Concurrency, register_calls_wait_for_the_fifo_read_in_progress_only) {
    scenario.set("device S1\nsilent\nempty_read_wait_ms 100\nregister 6 0x66666666");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<int> unexpected_reads{0};
    std::thread reader([&] {
        std::vector<unsigned char> buffer(kMiB);
        while (!stop) {
            ++started;
            if (device->read_data(buffer.data(), kMiB) != -3) ++unexpected_reads;
            ++ended;
        }
    });

    // Each call is made while a read is under way; it may wait for that
    // read, and for no later one (one more may end while the count is
    // looked at again).
    int most_reads_waited = 0;
    for (unsigned i = 0; i < 40; ++i) {
        ASSERT_TRUE(eventually([&] { return started > ended; }));
        // Well inside the read's wait by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int before = ended;
        unsigned value = 0;
        if (i % 2 == 0) {
            EXPECT_EQ(device->reg_get(6, &value), 0);
            EXPECT_EQ(value, 0x66666666u);
        } else {
            EXPECT_EQ(device->reg_set(7, i), 0);
        }
        most_reads_waited = std::max(most_reads_waited, ended - before);
    }
    stop = true;
    reader.join();
    EXPECT_LE(most_reads_waited, 2);
    EXPECT_EQ(unexpected_reads, 0);
}

TEST_F(Concurrency, creates_destroys_and_calls_from_many_threads_never_share_a_handle) {
    std::string devices;
    for (int i = 0; i < 16; ++i) devices += "device D" + std::to_string(i) + "\n";
    scenario.set(devices + "register 6 0x66666666");
    const FpgaIface& table = *module.handle_form;
    std::array<std::atomic<bool>, 16> live{};
    std::atomic<int> shared{0};
    std::atomic<int> unexpected{0};
    std::atomic<int> created{0};
    // Looks up every slot without touching the bus, so nothing but the
    // table orders its lookups against the creates and destroys.
    std::atomic<bool> stop{false};
    std::thread prober([&] {
        while (!stop)
            for (int handle = 0; handle < 16; ++handle) {
                const int size = table.buffer_size(handle);
                if (size != 1048576 && size != -2) ++unexpected;
            }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                const int handle = table.create("");
                if (handle < 0) {
                    // Busy devices: taken by another thread between its scan
                    // and its open, all taken, or all slots taken.
                    if (handle != -1 && handle != -10 && handle != -11) ++unexpected;
                    continue;
                }
                if (handle >= 16 || live[static_cast<size_t>(handle)].exchange(true)) {
                    ++shared;
                    continue;
                }
                ++created;
                unsigned value = 0;
                if (table.reg_get(handle, 6, &value) != 0 || value != 0x66666666u) ++unexpected;
                live[static_cast<size_t>(handle)] = false;
                if (table.destroy(handle) != 0) ++unexpected;
            }
        });
    for (auto& thread : threads) thread.join();
    stop = true;
    prober.join();
    EXPECT_EQ(shared, 0);
    EXPECT_EQ(unexpected, 0);
    EXPECT_GT(created, 0);
    // Every slot is free again.
    EXPECT_EQ(table.create(""), 0);
    EXPECT_EQ(table.destroy(0), 0);
}

TEST_F(Concurrency, a_destroy_during_calls_on_the_same_handle_lets_the_calls_end) {
    scenario.set("device S1\nregister 6 0x66666666");
    const FpgaIface& table = *module.handle_form;
    const int handle = table.create("");
    ASSERT_EQ(handle, 0);
    std::atomic<int> calls{0};
    std::atomic<int> unexpected{0};
    std::thread caller([&] {
        for (;;) {
            unsigned value = 0;
            const int result = table.reg_get(handle, 6, &value);
            if (result == -2) return;
            if (result != 0 || value != 0x66666666u) ++unexpected;
            ++calls;
        }
    });
    ASSERT_TRUE(eventually([&] { return calls > 10; }));
    EXPECT_EQ(table.destroy(handle), 0);
    caller.join();
    EXPECT_EQ(unexpected, 0);
}

struct Counter {
    std::atomic<int> events{0};
    static void count(void* context, int) { ++static_cast<Counter*>(context)->events; }
};

TEST_F(Concurrency, the_callback_may_be_replaced_while_reads_raise_events) {
    scenario.set("device S1\nregister 12 0x70000000\nfifo 1");
    const auto device = open();
    ASSERT_EQ(device->result(), 0);
    Counter first, second;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<unsigned char> buffer(4096);
        while (!stop) device->read_data(buffer.data(), 4096);
    });
    for (int i = 0; i < 200; ++i) {
        Counter& next = i % 2 ? first : second;
        EXPECT_EQ(module.status_form->set_callback(device->get(), &next, &Counter::count, 0), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    reader.join();
    EXPECT_GT(first.events + second.events, 0);
}

} // namespace
