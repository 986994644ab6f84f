// Override sets through the C interface: ids are the lowest free ones, a
// client cannot open sets without bound, and sets may be created and closed
// from any thread.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zkTDC1.h"

namespace {

constexpr int kMaxOpenSets = 65536;
constexpr int kExhausted = -4;

TEST(CInterfaceOverrideSets, closed_ids_come_back_lowest_first) {
    for (int expected = 0; expected < 5; ++expected) ASSERT_EQ(zk_tdc_overrides_create(), expected);
    EXPECT_EQ(zk_tdc_overrides_close(3), 0);
    EXPECT_EQ(zk_tdc_overrides_close(1), 0);
    EXPECT_EQ(zk_tdc_overrides_create(), 1);
    EXPECT_EQ(zk_tdc_overrides_create(), 3);
    EXPECT_EQ(zk_tdc_overrides_create(), 5);
    for (int id : {4, 0, 2}) EXPECT_EQ(zk_tdc_overrides_close(id), 0);
    EXPECT_EQ(zk_tdc_overrides_create(), 0);
    EXPECT_EQ(zk_tdc_overrides_create(), 2);
    EXPECT_EQ(zk_tdc_overrides_create(), 4);
    for (int id = 0; id <= 5; ++id) EXPECT_EQ(zk_tdc_overrides_close(id), 0);
    EXPECT_EQ(zk_tdc_overrides_close(0), -99);
}

TEST(CInterfaceOverrideSets, open_sets_are_capped_and_a_closed_one_makes_room) {
    for (int expected = 0; expected < kMaxOpenSets; ++expected) ASSERT_EQ(zk_tdc_overrides_create(), expected);
    EXPECT_EQ(zk_tdc_overrides_create(), kExhausted);
    EXPECT_EQ(zk_tdc_overrides_create(), kExhausted);
    // The open ones still work.
    EXPECT_EQ(zk_tdc_overrides_add_entry(kMaxOpenSets - 1, "TDC", "ConfVsn", "1"), 0);

    EXPECT_EQ(zk_tdc_overrides_close(40000), 0);
    EXPECT_EQ(zk_tdc_overrides_create(), 40000);
    EXPECT_EQ(zk_tdc_overrides_create(), kExhausted);

    for (int id = 0; id < kMaxOpenSets; ++id) ASSERT_EQ(zk_tdc_overrides_close(id), 0);
    EXPECT_EQ(zk_tdc_overrides_create(), 0);
    EXPECT_EQ(zk_tdc_overrides_close(0), 0);
}

// Each thread keeps a few sets open at a time and closes them out of order.
// An id handed to two holders at once, or a close that finds its set gone,
// would show here.
TEST(CInterfaceOverrideSets, sets_created_and_closed_from_many_threads_stay_apart) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    constexpr int kHeld = 3;
    std::array<std::atomic<int>, kThreads * kHeld> holder{};
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string mark = std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                int ids[kHeld];
                for (int& id : ids) {
                    id = zk_tdc_overrides_create();
                    if (id < 0 || id >= static_cast<int>(holder.size()) || holder[id].exchange(t) != 0) {
                        ++faults;
                        return;
                    }
                    if (zk_tdc_overrides_add_entry(id, "thread", "mark", mark.c_str()) != 0) ++faults;
                }
                for (int i : {1, 0, 2}) {
                    holder[ids[i]].store(0);
                    if (zk_tdc_overrides_close(ids[i]) != 0) ++faults;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(zk_tdc_overrides_create(), 0); // none left open
    EXPECT_EQ(zk_tdc_overrides_close(0), 0);
}

} // namespace
