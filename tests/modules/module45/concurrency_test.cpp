// Several threads on one device of module 45: register calls, resets and
// data reads interleave without losing or mixing up answers.
#include <atomic>
#include <thread>
#include <vector>

#include "Module45Fixture.h"

namespace {

using Concurrency = Module45Test;

// A reader loops on read_data while two threads work the registers of one board each and a fourth
// resets the device. Worker threads only count failures in an atomic; the main thread checks the
// count after the joins.
TEST_F(Concurrency, register_calls_resets_and_reads_from_several_threads_each_get_their_own_answers) {
    auto& boards = detector(2);
    boards.board(0).set_register(0x20, 0x1111);
    boards.board(1).set_register(0x20, 0x2222);
    auto device = open(2);
    ASSERT_EQ(device->result(), 0);
    for (int i = 0; i < 2; ++i) boards.board(i).queue_words(counting_words(200, i));

    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        std::vector<std::uint8_t> buffer(0x100000);
        // Two boards give at least two 8-byte headers, so 16 is the least good result, even once
        // the queued packets run out; error codes are negative and also count.
        while (!stop)
            if (device->read_data(buffer.data(), static_cast<unsigned>(buffer.size())) < 16) ++failures;
    });
    for (int board = 0; board < 2; ++board) {
        threads.emplace_back([&, board] {
            const unsigned expected = board == 0 ? 0x1111 : 0x2222;
            for (int i = 0; i < 30; ++i) {
                unsigned value = 0;
                // Board 1 is addressed as 0x120, and its differing value exposes a swapped answer.
                if (device->reg_get(0x20 + 0x100 * static_cast<unsigned>(board), &value) != 0 || value != expected)
                    ++failures;
                if (device->reg_set(0x80000021u + 0x100 * static_cast<unsigned>(board), static_cast<unsigned>(i)) !=
                    0)
                    ++failures;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 5; ++i)
            if (device->fpga_reset() != 0) ++failures;
    });
    // The reader, threads[0], ends only on stop, so joining it first would hang.
    for (size_t i = 1; i < threads.size(); ++i) threads[i].join();
    stop = true;
    threads[0].join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(boards.board(0).register_value(0x21), 29u);
    // The command word is the address's low 16 bits, board number included.
    EXPECT_EQ(boards.board(1).register_value(0x121), 29u);
}

} // namespace
