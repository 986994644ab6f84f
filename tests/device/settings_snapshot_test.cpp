// Which settings a measurement start writes again, from the snapshots of the
// previous start and the new one.
#include <gtest/gtest.h>

#include <functional>

#include "device/SettingsSnapshot.h"

namespace {

struct Case {
    const char* name;
    std::function<void(SettingsSnapshot&)> change;
    bool rw_timing;
    bool start_divider;
    bool windows;
};

TEST(SettingsSnapshotChanges, only_what_differs_is_written_again) {
    const Case cases[] = {
        {"nothing", [](SettingsSnapshot&) {}, false, false, false},
        {"a read word", [](SettingsSnapshot& s) { s.rw_timing.rdn2_stop = 9; }, true, false, false},
        {"a write word", [](SettingsSnapshot& s) { s.rw_timing.wrn1_start = 7; }, true, false, false},
        {"the start divider", [](SettingsSnapshot& s) { s.start_divider = 4; }, false, true, false},
        {"window 0", [](SettingsSnapshot& s) { s.window.sum_dif_max = 100; }, false, false, true},
        {"a quadrant window", [](SettingsSnapshot& s) { s.quadrant_windows[3].timeout = 5; }, false, false, true},
        // Written at every start whatever changed, or not written at all.
        {"the simulated starts", [](SettingsSnapshot& s) { s.sim_start.start_count = 3; }, false, false, false},
        {"the shifts", [](SettingsSnapshot& s) { s.shift_x = 20; }, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsSnapshot before;
        SettingsSnapshot after;
        c.change(after);
        const SnapshotChanges changed = changes(before, after);
        EXPECT_EQ(changed.rw_timing, c.rw_timing);
        EXPECT_EQ(changed.start_divider, c.start_divider);
        EXPECT_EQ(changed.windows, c.windows);
    }
}

TEST(SettingsSnapshotChanges, with_no_previous_start_everything_is_written) {
    const SnapshotChanges first;
    EXPECT_TRUE(first.rw_timing);
    EXPECT_TRUE(first.start_divider);
    EXPECT_TRUE(first.windows);
}

} // namespace
