// Settings the outside library changes through its views: queued until the
// next measurement start drains them, except the channel-mask bits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/DeferredSettings.h"
#include "device/plinth/PlinthConfigViews.h"

namespace {

using ::testing::ElementsAre;

// Each lambda captures i by value, so 0, 1, 2 in applied shows first-in, first-out order. The
// second drain must change nothing: a setting left in the queue after running would append its
// number again.
TEST(DeferredSettings, DrainRunsInOrderAndEmpties) {
    device::DeferredSettings queue;
    std::vector<int> applied;
    for (int i = 0; i < 3; ++i) queue.push([&applied, i] { applied.push_back(i); });
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(queue.size(), 3u);
    queue.drain();
    EXPECT_THAT(applied, ElementsAre(0, 1, 2));
    EXPECT_EQ(queue.size(), 0u);
    queue.drain();
    EXPECT_THAT(applied, ElementsAre(0, 1, 2));
}

// The raising setting counts as consumed. Of three queued, the first runs, the second throws, and
// size 1 means that only the third is left, so the next drain does not hit the same error again.
TEST(DeferredSettings, RaisingSettingLeavesTheRestForTheNextDrain) {
    device::DeferredSettings queue;
    std::vector<int> applied;
    queue.push([&] { applied.push_back(1); });
    queue.push([] { throw std::runtime_error("refused"); });
    queue.push([&] { applied.push_back(3); });
    EXPECT_THROW(queue.drain(), std::runtime_error);
    EXPECT_THAT(applied, ElementsAre(1));
    EXPECT_EQ(queue.size(), 1u);
    queue.drain(); // the lock was released by the failed drain
    EXPECT_THAT(applied, ElementsAre(1, 3));
}

// Four producers push 500 settings each while this thread drains, so pushes and drains overlap. No
// setting may be lost or run twice, which makes the total exactly 4 * 500 = 2000.
TEST(DeferredSettings, PushesFromOtherThreadsWhileDraining) {
    device::DeferredSettings queue;
    int applied = 0; // only written by drain, under the lock
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) queue.push([&applied] { ++applied; });
        });
    for (int i = 0; i < 50; ++i) queue.drain();
    for (auto& p : producers) p.join();
    // No push can arrive after the joins, so this drain takes whatever the fifty overlapping ones
    // missed. Without it the total would depend on timing.
    queue.drain();
    EXPECT_EQ(applied, 2000);
}

// What a view reported.
class Result : public device::plinth::iResult {
public:
    // Stays "nothing" until a callback runs, so a view that reports nothing cannot be mistaken for
    // one that confirmed.
    std::string outcome = "nothing";
    // Getters and setters share this callback: a getter passes a value, which is kept as decimal
    // text, and a setter passes none, which becomes "done".
    void done(std::optional<int> value) override { outcome = value ? std::to_string(*value) : "done"; }
    void out_of_range() override { outcome = "out of range"; }
};

class Views : public ::testing::Test {
protected:
    // Sixteen channels need two mask bytes. The 0x02 in the second byte is channel 9, since 8 + 1
    // = 9, and it is the one bit set at the start.
    Views() {
        tdc.channel_count = 16;
        tdc.channel_shifts.assign(16, 0);
        tdc.channel_masks = {0x00, 0x02};
        tdc.common_shift = 5;
    }

    // Uses a new Result for each call, so an outcome left from an earlier call cannot satisfy a
    // check. It fits the view methods that take just one unsigned argument.
    std::string outcome_of(void (device::PlinthConfigViews::*op)(unsigned, device::plinth::iResult&), unsigned arg) {
        Result r;
        (views.*op)(arg, r);
        return r.outcome;
    }

    // The order of these members matters: views is built from tdc and deferred, so both must be
    // declared before it. The constructor body fills tdc afterwards, and views sees those values
    // because it works on this same object.
    device::TdcParams tdc;
    device::DeferredSettings deferred;
    device::PlinthConfigViews views{tdc, deferred};
    Result result;
};

// Six setters are called and six settings must wait in the queue. The getters read the live
// parameters, so until the drain they report the old values even though the setters have
// confirmed.
TEST_F(Views, SettersConfirmAtOnceButApplyAtTheNextDrain) {
    views.set_r_adj0(0x620621, result);
    EXPECT_EQ(result.outcome, "done");
    views.set_r_adj1(-1, result);
    views.set_rdn1_start(0x12345, result);
    views.set_wrn2_stop(-2, result);
    views.set_common_shift(-40, result);
    views.set_channel_shift(15, 77, result);
    EXPECT_EQ(result.outcome, "done");
    EXPECT_EQ(deferred.size(), 6u);

    // Still the old values.
    views.get_common_shift(result);
    EXPECT_EQ(result.outcome, "5");
    views.get_channel_shift(15, result);
    EXPECT_EQ(result.outcome, "0");
    EXPECT_EQ(tdc.r_adj[0], 0u);

    deferred.drain();
    EXPECT_EQ(tdc.r_adj[0], 0x620621u);
    EXPECT_EQ(tdc.r_adj[1], 0xFFFFFFFFu);
    // The timing words keep the low 16 bits of the int given: 0x12345 becomes 0x2345 and -2
    // becomes 0xFFFE. The r_adj words keep 32 bits, so -1 above becomes 0xFFFFFFFF.
    EXPECT_EQ(tdc.rw_timing.rdn1_start, 0x2345);
    EXPECT_EQ(tdc.rw_timing.wrn2_stop, 0xFFFE);
    EXPECT_EQ(tdc.rw_timing.rdn1_stop, 0);
    views.get_common_shift(result);
    EXPECT_EQ(result.outcome, "-40");
    views.get_channel_shift(15, result);
    EXPECT_EQ(result.outcome, "77");
}

// The setters get the values 1 to 8 in the order in which the fields are read back, so a setter
// that wrote to another's word would show as a wrong or missing number.
TEST_F(Views, EveryTimingWordHasItsOwnSetter) {
    using Setter = void (device::PlinthConfigViews::*)(int, device::plinth::iResult&);
    const std::vector<Setter> setters = {
        &device::PlinthConfigViews::set_rdn1_start, &device::PlinthConfigViews::set_rdn1_stop,
        &device::PlinthConfigViews::set_rdn2_start, &device::PlinthConfigViews::set_rdn2_stop,
        &device::PlinthConfigViews::set_wrn1_start, &device::PlinthConfigViews::set_wrn1_stop,
        &device::PlinthConfigViews::set_wrn2_start, &device::PlinthConfigViews::set_wrn2_stop};
    int value = 0;
    for (const Setter setter : setters) (views.*setter)(++value, result);
    deferred.drain();
    const device::GpxTimingWords& w = tdc.rw_timing;
    EXPECT_THAT((std::vector<int>{w.rdn1_start, w.rdn1_stop, w.rdn2_start, w.rdn2_stop, w.wrn1_start, w.wrn1_stop,
                                  w.wrn2_start, w.wrn2_stop}),
                ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
}

// Index 16 is the first one past a list of 16, and 0xFFFFFFFF is what -1 becomes as unsigned. The
// setter refuses when called, not at the drain, so the queue stays empty.
TEST_F(Views, ChannelShiftIndexOutsideTheListIsRefusedAndNotQueued) {
    views.set_channel_shift(16, 1, result);
    EXPECT_EQ(result.outcome, "out of range");
    EXPECT_EQ(deferred.size(), 0u);
    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::get_channel_shift, 16), "out of range");
    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::get_channel_shift, 0xFFFFFFFFu), "out of range");
    EXPECT_EQ(views.channel_count(), 16);
}

// Index 12 is valid when it is queued, but the list has only 4 entries when the setting runs. The
// index therefore has to be checked again at the drain, or the write would land past the end.
TEST_F(Views, QueuedShiftForAListThatShrankIsDropped) {
    views.set_channel_shift(12, 9, result);
    tdc.channel_shifts.assign(4, 0);
    deferred.drain();
    EXPECT_THAT(tdc.channel_shifts, ElementsAre(0, 0, 0, 0));
    // The channel count says 16 but the list holds 4: reads stay inside it.
    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::get_channel_shift, 12), "out of range");
}

// Channel n is bit n % 8 of byte n / 8. Setting 15 gives 0x80 in byte 1, clearing 9 removes the
// 0x02 there, and setting 0 gives 0x01 in byte 0, hence {0x01, 0x80}.
TEST_F(Views, ChannelMaskBitsChangeAtOnce) {
    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::get_channel_mask_bit, 9), "1");
    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::get_channel_mask_bit, 8), "0");
    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::get_channel_mask_bit, 16), "out of range");

    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::set_channel_mask_bit, 15), "done");
    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::clear_channel_mask_bit, 9), "done");
    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::set_channel_mask_bit, 0), "done");
    EXPECT_THAT(tdc.channel_masks, ElementsAre(0x01, 0x80));
    EXPECT_EQ(deferred.size(), 0u);

    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::set_channel_mask_bit, 16), "out of range");
    EXPECT_EQ(outcome_of(&device::PlinthConfigViews::clear_channel_mask_bit, 0xFFFFFFFFu), "out of range");
    EXPECT_THAT(tdc.channel_masks, ElementsAre(0x01, 0x80));
}

// The thread sets bits 0 to 47, the range of the longest list used here, 6 bytes. Which bits
// survive depends on timing, so only the size is checked at the end.
TEST_F(Views, MaskChangesMeetARebuildOfTheListUnderTheDeviceLock) {
    std::thread plinth([&] {
        Result r;
        for (int i = 0; i < 2000; ++i) views.set_channel_mask_bit(static_cast<unsigned>(i % 48), r);
    });
    // The list changes between 1 and 6 bytes, and growing it can move its storage. The bounds
    // check and the write of a mask bit must therefore happen under the same lock as this assign.
    for (int i = 0; i < 200; ++i)
        deferred.locked([&] { tdc.channel_masks.assign(static_cast<size_t>(1 + i % 6), 0); });
    plinth.join();
    EXPECT_LE(tdc.channel_masks.size(), 6u);
}

} // namespace
