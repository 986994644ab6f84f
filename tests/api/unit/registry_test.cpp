/*
 * Tests the two registries behind the C interface: one maps integer handles to facades, the other
 * maps ids to sets of configuration overrides. find_device hands out a shared_ptr, so a facade can
 * still be in use when its handle is unregistered. Unregistering therefore goes in steps: lookups
 * start to fail, waiting reads are aborted, the last user lets go, the facade is destroyed, and
 * only then does the handle become free. FakeFacade records aborts and destruction so that the
 * tests can check this order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "api/DeviceRegistry.h"
#include "api/OverridesRegistry.h"

namespace {

using api::Handle;
using api::HandleRegistry;
using api::kNoDevice;
using api::OverridesRegistry;

// The counters are atomic because the unregistering thread changes them while the test thread
// polls them.
struct FakeFacade {
    explicit FakeFacade(std::atomic<int>* destroyed = nullptr) : destroyed(destroyed) {}
    ~FakeFacade() {
        // Runs before the destruction is counted, so a test can reach the registry from the middle
        // of a shutdown.
        if (on_destroy) on_destroy();
        if (destroyed) ++*destroyed;
    }
    void abort_reads() { ++reads_aborted; }
    // Points outside the object because the count is read after the facade is gone; null means
    // nobody counts.
    std::atomic<int>* destroyed;
    std::atomic<int> reads_aborted{0};
    std::function<void()> on_destroy;
};

using Registry = HandleRegistry<FakeFacade>;

TEST(DeviceRegistry, handles_count_up_and_freed_ones_return_most_recent_first) {
    Registry registry;
    EXPECT_EQ(registry.register_device(std::make_unique<FakeFacade>()), 0);
    EXPECT_EQ(registry.register_device(std::make_unique<FakeFacade>()), 1);
    EXPECT_EQ(registry.register_device(std::make_unique<FakeFacade>()), 2);
    EXPECT_TRUE(registry.unregister_device(1));
    EXPECT_TRUE(registry.unregister_device(0));
    // Freed in the order 1, 0, so 0 comes back first, then 1; with no freed handle left, counting
    // goes on at 3.
    EXPECT_EQ(registry.register_device(std::make_unique<FakeFacade>()), 0);
    EXPECT_EQ(registry.register_device(std::make_unique<FakeFacade>()), 1);
    EXPECT_EQ(registry.register_device(std::make_unique<FakeFacade>()), 3);
}

TEST(DeviceRegistry, unknown_or_freed_handle_is_refused_and_changes_nothing) {
    Registry registry;
    std::atomic<int> destroyed{0};
    EXPECT_EQ(registry.register_device(std::make_unique<FakeFacade>(&destroyed)), 0);
    EXPECT_FALSE(registry.unregister_device(5));
    // Negative numbers can arrive here when a client passes on the error code of a failed init.
    EXPECT_FALSE(registry.unregister_device(-10));
    EXPECT_TRUE(registry.unregister_device(0));
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(registry.unregister_device(0));
    EXPECT_EQ(registry.find_device(0), nullptr);
    // The freed handle is given once, not twice.
    EXPECT_EQ(registry.register_device(std::make_unique<FakeFacade>()), 0);
    EXPECT_EQ(registry.register_device(std::make_unique<FakeFacade>()), 1);
}

TEST(DeviceRegistry, unregister_waits_for_a_call_in_progress_and_then_destroys) {
    Registry registry;
    std::atomic<int> destroyed{0};
    const Handle handle = registry.register_device(std::make_unique<FakeFacade>(&destroyed));

    auto in_call = registry.find_device(handle); // a client thread inside an export
    ASSERT_NE(in_call, nullptr);

    std::atomic<bool> unregistered{false};
    // Needs its own thread: unregister_device blocks until in_call is released, and this thread
    // holds it.
    std::thread deinit([&] { unregistered = registry.unregister_device(handle); });
    for (int i = 0; i < 1000 && registry.find_device(handle); ++i) sleep_ms(1);
    EXPECT_EQ(registry.find_device(handle), nullptr); // new lookups already fail
    for (int i = 0; i < 1000 && in_call->reads_aborted == 0; ++i) sleep_ms(1);
    EXPECT_EQ(in_call->reads_aborted, 1); // a call waiting in a read is woken
    // Gives unregister_device time to finish too early, which the next two checks would catch.
    sleep_ms(20);
    EXPECT_EQ(destroyed, 0); // but the facade in use is still alive
    EXPECT_FALSE(unregistered);

    // Must come before the join, which would otherwise wait forever.
    in_call.reset(); // the call ends
    deinit.join();
    EXPECT_TRUE(unregistered);
    EXPECT_EQ(destroyed, 1);
}

TEST(DeviceRegistry, device_is_destroyed_outside_the_lock_before_its_handle_is_freed) {
    Registry registry;
    const Handle handle = registry.register_device(std::make_unique<FakeFacade>());
    // What a completion callback may do while its device shuts down: reach
    // the registry. The freed handle is not given out yet.
    std::shared_ptr<FakeFacade> found_while_closing = std::make_shared<FakeFacade>();
    Handle registered_while_closing = kNoDevice;
    // The temporary shared_ptr ends with this statement, so unregister_device has no other user to
    // wait for.
    registry.find_device(handle)->on_destroy = [&] {
        found_while_closing = registry.find_device(handle);
        // Runs inside the facade's destructor. If the registry still held its lock, this call
        // would block; if handle 0 were already free, it would be returned here instead of 1.
        registered_while_closing = registry.register_device(std::make_unique<FakeFacade>());
    };
    EXPECT_TRUE(registry.unregister_device(handle));
    EXPECT_EQ(found_while_closing, nullptr);
    EXPECT_EQ(registered_while_closing, 1);
    EXPECT_EQ(registry.register_device(std::make_unique<FakeFacade>()), 0);
}

TEST(OverridesRegistry, ids_are_lowest_free_and_entries_replace_earlier_values) {
    OverridesRegistry registry;
    EXPECT_EQ(registry.create(), 0);
    EXPECT_EQ(registry.create(), 1);
    EXPECT_EQ(registry.close(0), 0);
    EXPECT_EQ(registry.create(), 0);
    EXPECT_EQ(registry.create(), 2);

    EXPECT_EQ(registry.add_entry(1, "TDC", "ConfVsn", "1"), 0);
    // Section and key together identify an entry, so the second value replaces the first and the
    // set keeps size 1.
    EXPECT_EQ(registry.add_entry(1, "TDC", "ConfVsn", "2"), 0);
    auto set = registry.copy(1);
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->size(), 1u);
    EXPECT_EQ(set->at("TDC:ConfVsn"), "2");
}

TEST(OverridesRegistry, unknown_ids_and_null_texts_are_refused) {
    OverridesRegistry registry;
    const int id = registry.create();
    EXPECT_EQ(registry.add_entry(7, "a", "b", "c"), -99);
    EXPECT_EQ(registry.add_entry(id, nullptr, "b", "c"), -51);
    EXPECT_EQ(registry.add_entry(id, "a", nullptr, "c"), -51);
    EXPECT_EQ(registry.add_entry(id, "a", "b", nullptr), -51);
    EXPECT_EQ(registry.close(7), -99);
    EXPECT_FALSE(registry.copy(7).has_value());
    // The id itself is valid, and the refused entries above left nothing in its set.
    EXPECT_TRUE(registry.copy(id)->empty());
}

} // namespace
