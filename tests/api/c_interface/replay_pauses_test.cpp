// How the simulated device delivers a start, seen through the C interface:
// a start of no iterations delivers nothing; a file whose only end the data
// processing does not take stops after its iteration count (and at most one
// further pass of the file) and waits for the interrupt; a file without end
// signs streams on as one measurement until the interrupt. Each ends at the
// interrupt with the user-interrupt reason, and the next start behaves the
// same. How much CPU such a wait costs and how soon the device is idle
// after the interrupt are figures of benchmarks/sim_waiting_figures, not
// checked here; the waits below only guard against hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedDevice.h"
#include "SimulatedDeviceClient.h"
#include "WordFileText.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace {

using std::chrono::milliseconds;

struct Processing {
    const char* name;
    // ini lines after [control]'s own
    std::string sections;
    std::string device = "det_type=TDC\n";
};

// Data processing zero, and one on both unit sizes (class 1 pairs 16-bit
// units into words, class 2 reads whole words).
const Processing kTdcProcessings[] = {
    {"dp0", "dpType=0\n"},
    {"dp1, class 1", "dpType=1\n"},
    {"dp1, class 2", "dpType=1\n", "det_type=TDC\ndev_class=2\n"},
};

std::string words32(const std::vector<uint32_t>& values) {
    std::string text;
    for (uint32_t v : values) text += word_text::word(v);
    return text;
}

constexpr uint32_t kStart = 0xFFFFFFFC;
constexpr uint32_t kEnd = 0xFFFFFFF0;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;
// Two hits of the default TDC word (channel in the top 4 bits).
constexpr uint32_t kHitA = 0x10000123;
constexpr uint32_t kHitB = 0x20000456;
// What the device replays past its count for a processing that looks ahead.
constexpr unsigned long kHeldBackWords = (320u << 10) / 4;

// Interrupts a running start and checks that it ends with reason 2 and the
// device goes idle: the `round`th completion.
void interrupt_and_expect_the_end(CountingClient& client, size_t round) {
    EXPECT_EQ(client.status(), 0) << "ended before the interrupt";
    EXPECT_EQ(client.reasons().size(), round - 1) << "ended before the interrupt";
    ASSERT_EQ(zk_tdc_interrupt2(client.handle), 0);
    ASSERT_TRUE(client.wait_for_completions(round)) << "the interrupt did not end the start";
    EXPECT_EQ(client.reasons().back(), ZK_REASON_USER_INTERRUPT);
    EXPECT_TRUE(client.becomes_idle());
    EXPECT_EQ(zk_tdc_interrupt2(client.handle), -11) << "nothing is left to stop";
}

// The events a client has heard once the stream stopped bringing more: the
// count once it has stayed the same over a stretch of time, taken when the
// start should long have stopped. Gives up (returning the last count) after
// a generous limit.
unsigned long settled_events(const CountingClient& client) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    unsigned long before = client.events();
    for (;;) {
        std::this_thread::sleep_for(milliseconds(150));
        const unsigned long now = client.events();
        if (now == before || std::chrono::steady_clock::now() > limit) return now;
        before = now;
    }
}

// A start of no iterations: the device delivers nothing at all; only the
// interrupt ends it.
TEST(ReplayPauses, no_iterations_deliver_nothing_and_the_start_ends_at_the_interrupt) {
    const std::string file = words32({kStart, kHitA, kHitB, kEnd});
    const std::string file64 = word_text::word64(0xFFFFFFFFFFFFFFFCull) + word_text::word64(kHitA) +
                               word_text::word64(0xFFFFFFFFFFFFFFF0ull);
    std::vector<std::pair<Processing, std::string>> runs;
    for (const Processing& p : kTdcProcessings) runs.push_back({p, file});
    runs.push_back({{"dp0, 64-bit", "dpType=0\n[TDC]\nTimeTag=1\nNewSigns=Y\n"}, file64});
    for (const auto& [p, words] : runs) {
        SCOPED_TRACE(p.name);
        ScratchCurrentDirectory scratch; // data processing one's trace
        SimulatedDeviceFiles files;
        CountingClient client(files, words, p.sections, p.device);
        ASSERT_GE(client.handle, 0);
        ASSERT_GE(client.pipe, 0);
        ASSERT_EQ(zk_tdc_set_iteration_number2(client.handle, 0), 1);
        for (size_t round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_EQ(zk_tdc_start_measure2(client.handle, 600000), 0);
            std::this_thread::sleep_for(milliseconds(300));
            interrupt_and_expect_the_end(client, round);
            EXPECT_EQ(client.events(), 0u);
            EXPECT_EQ(client.measurements(), 0u) << "start-of-measurement callbacks";
        }
    }
}

// The word of all ones ends a 32-bit iteration for the device, but with the
// new signs the processing ignores it: the measurement never ends by itself.
// The stream stops after the count, one further pass of the file and what a
// processing may hold back to look ahead (320 KiB, a hit a word at most),
// and the start waits for the interrupt.
TEST(ReplayPauses, a_file_whose_only_end_the_processing_does_not_take_stops_and_waits_for_the_interrupt) {
    const std::string file = words32({kStart, kHitA, kHitB, kAllOnes});
    for (const Processing& p : kTdcProcessings) {
        for (const unsigned iterations : {1u, 1000u}) {
            SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(iterations) + " iterations");
            ScratchCurrentDirectory scratch;
            SimulatedDeviceFiles files;
            CountingClient client(files, file, p.sections + "[TDC]\nNewSigns=Y\n", p.device);
            ASSERT_GE(client.handle, 0);
            ASSERT_EQ(zk_tdc_set_iteration_number2(client.handle, iterations), 1);
            unsigned long before = 0;
            for (size_t round = 1; round <= 2; ++round) {
                SCOPED_TRACE("round " + std::to_string(round));
                ASSERT_EQ(zk_tdc_start_measure2(client.handle, 600000), 0);
                // Events reach the client in batches, the last one with the
                // measurement's end: count them after the interrupt.
                const unsigned long settled = settled_events(client);
                std::this_thread::sleep_for(milliseconds(200));
                EXPECT_EQ(client.events(), settled) << "the stream goes on";
                interrupt_and_expect_the_end(client, round);
                const unsigned long events = client.events() - before;
                EXPECT_GT(events, 0u);
                EXPECT_LE(events, 2u * (iterations + 1) + kHeldBackWords) << "too much past the count";
                before = client.events();
            }
        }
    }
}

// Without any end sign the file is one continuous measurement: events keep
// coming until the interrupt.
TEST(ReplayPauses, a_file_without_end_signs_streams_on_until_the_interrupt) {
    const std::string file = words32({kStart, kHitA, kHitB});
    for (const Processing& p : kTdcProcessings) {
        SCOPED_TRACE(p.name);
        ScratchCurrentDirectory scratch;
        SimulatedDeviceFiles files;
        CountingClient client(files, file, p.sections, p.device);
        ASSERT_GE(client.handle, 0);
        ASSERT_EQ(zk_tdc_set_iteration_number2(client.handle, 1), 1);
        for (size_t round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_EQ(zk_tdc_start_measure2(client.handle, 600000), 0);
            std::this_thread::sleep_for(milliseconds(200));
            unsigned long last = client.events();
            for (int look = 0; look < 3; ++look) {
                // More events come; the limit only guards against a stream
                // that stopped (a sanitizer build under load is slow).
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (client.events() == last && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(milliseconds(20));
                EXPECT_GT(client.events(), last) << "the stream stopped, look " << look;
                last = client.events();
            }
            interrupt_and_expect_the_end(client, round);
        }
    }
}

// Data processing one on class 1 traces every 16-bit unit to "cesys.txt" in
// the working folder; an endless replay writes hundreds of MB a second. The
// trace stops at its limit (16 MiB) with one line saying so.
TEST(ReplayPauses, an_endless_replay_keeps_the_unit_trace_bounded) {
    constexpr uintmax_t kLimit = uintmax_t{16} << 20;
    const std::string stopped = "trace stopped: size limit reached\n";
    ScratchCurrentDirectory scratch;
    const std::filesystem::path trace = scratch.path() / "cesys.txt";
    {
        SimulatedDeviceFiles files;
        CountingClient client(files, words32({kStart, kHitA, kHitB}), "dpType=1\n");
        ASSERT_GE(client.handle, 0);
        ASSERT_EQ(zk_tdc_start_measure2(client.handle, 600000), 0);
        // Until the trace is past its limit or has stopped growing.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        uintmax_t size = 0;
        for (;;) {
            std::this_thread::sleep_for(milliseconds(200));
            const uintmax_t now = std::filesystem::exists(trace) ? std::filesystem::file_size(trace) : 0;
            if (now > kLimit || (now == size && now != 0) || std::chrono::steady_clock::now() > limit) break;
            size = now;
        }
        std::this_thread::sleep_for(milliseconds(300));
        ASSERT_EQ(zk_tdc_interrupt2(client.handle), 0);
        ASSERT_TRUE(client.wait_for_completions(1));
        EXPECT_GT(client.events(), 0u);
    }
    ASSERT_TRUE(std::filesystem::exists(trace));
    const uintmax_t size = std::filesystem::file_size(trace);
    EXPECT_LE(size, kLimit + stopped.size());
    EXPECT_GT(size, kLimit / 2) << "the stream should have run long enough";
    std::ifstream in(trace, std::ios::binary);
    in.seekg(-static_cast<std::streamoff>(stopped.size()), std::ios::end);
    const std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tail, stopped);
}

} // namespace
