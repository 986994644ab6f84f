// The four-quadrant transformation: per-quadrant scale and offset from the
// keys 4QDLD:Q<n>_..., by stream kind, out-of-range quadrants, and reloads
// while events are transformed.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "TransformTestSupport.h"
#include "config/IConfiguration.h"
#include "dp/transform/Transformation4Q.h"

namespace {

using namespace transform_test;

// Gathers the results of many dither draws for one quadrant. apply changes the position in place,
// so each draw works on its own copy.
Outcomes run(dp::Transformation4Q& t, const dp::DelayLineSettings& dld, int x, int y, int quadrant) {
    return outcomes(x, y, [&](int& tx, int& ty) { t.apply(dld, tx, ty, false, quadrant); });
}

// Leaves many keys out on purpose of the defaults: a missing scale counts as 1 and a missing
// offset as 0. Quadrant 2 has no key at all and so passes positions through.
IConfiguration quadrant_keys() {
    IConfiguration config;
    config.insert_if_absent("4QDLD:Q0_x_scale", "2");
    config.insert_if_absent("4QDLD:Q0_y_scale", "3");
    config.insert_if_absent("4QDLD:Q1_x_offset", "100");
    config.insert_if_absent("4QDLD:Q1_y_offset", "-50");
    config.insert_if_absent("4QDLD:Q3_x_scale", "0.5");
    config.insert_if_absent("4QDLD:Q3_x_offset", "7");
    return config;
}

TEST(Transformation4Q, reads_the_sixteen_keys_with_their_defaults) {
    const IConfiguration config = quadrant_keys();
    dp::Transformation4Q t(config, true);
    // Four quadrants with two scales and two offsets each. Quadrant 2 is checked in full because
    // all its values are defaults.
    const dp::Transformation4Q::Table q = t.quadrants();
    EXPECT_EQ(q[0].x_scale, 2.0);
    EXPECT_EQ(q[0].y_scale, 3.0);
    EXPECT_EQ(q[0].x_offset, 0.0);
    EXPECT_EQ(q[1].x_offset, 100.0);
    EXPECT_EQ(q[1].y_offset, -50.0);
    EXPECT_EQ(q[1].x_scale, 1.0);
    EXPECT_EQ(q[2].x_offset, 0.0);
    EXPECT_EQ(q[2].x_scale, 1.0);
    EXPECT_EQ(q[2].y_offset, 0.0);
    EXPECT_EQ(q[2].y_scale, 1.0);
    EXPECT_EQ(q[3].x_scale, 0.5);
    EXPECT_EQ(q[3].x_offset, 7.0);
}

TEST(Transformation4Q, scales_and_offsets_each_quadrant_by_stream_kind) {
    const IConfiguration config = quadrant_keys();
    dp::Transformation4Q dld_stream(config, true);
    dp::Transformation4Q tdc_stream(config, false);
    // Binning shifts 2 (x) and 1 (y): a TDC stream's offsets count 4 and 2
    // times.
    const dp::DelayLineSettings dld = dld_block({{"DLD:HardwareBinningX", "4"}, {"DLD:HardwareBinningY", "2"}});
    // The dither, in [0, 1), is added before the scale: quadrant 0 takes x from [10, 11) to [20,
    // 22) and y from [20, 21) to [60, 63), which gives the six pairs. Quadrant 3 gives 10 x 0.5 +
    // 7 = 12. On the TDC stream its offset becomes 7 x 4 = 28, so x is 33, and quadrant 1 gives 10
    // + 400 and 20 - 100.
    const struct {
        const char* name;
        dp::Transformation4Q& t;
        int quadrant;
        Outcomes expected;
    } cases[] = {
        {"dld_q0", dld_stream, 0, {{20, 60}, {20, 61}, {20, 62}, {21, 60}, {21, 61}, {21, 62}}},
        {"dld_q1", dld_stream, 1, {{110, -30}}},
        {"dld_q2", dld_stream, 2, {{10, 20}}},
        {"dld_q3", dld_stream, 3, {{12, 20}}},
        {"tdc_q1", tdc_stream, 1, {{410, -80}}},
        {"tdc_q3", tdc_stream, 3, {{33, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcomes seen = run(c.t, dld, 10, 20, c.quadrant);
        // Asks only that each outcome seen is an expected one, not that every expected one was
        // drawn.
        for (const auto& xy : seen) EXPECT_EQ(c.expected.count(xy), 1u) << xy.first << "," << xy.second;
    }
}

TEST(Transformation4Q, a_quadrant_out_of_range_leaves_the_position) {
    const IConfiguration config = quadrant_keys();
    dp::Transformation4Q t(config, true);
    const dp::DelayLineSettings dld = dld_block();
    // Besides the near misses on both sides, 1 << 30 is listed because four values per quadrant
    // make its index 2^32, which wraps to 0 in 32 bits and would pass for quadrant 0.
    for (int quadrant : {4, 5, -1, 1 << 30, -(1 << 30)}) {
        SCOPED_TRACE(quadrant);
        int x = 10;
        int y = 20;
        t.apply(dld, x, y, false, quadrant);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 20);
    }
}

TEST(Transformation4Q, reload_takes_the_changed_keys) {
    IConfiguration config = quadrant_keys();
    dp::Transformation4Q t(config, true);
    config.apply_overrides({{"4QDLD:Q2_y_offset", "5"}, {"4QDLD:Q0_x_scale", "1"}});
    // Changing the configuration alone has no effect: the object works from the values it last
    // read until reload() is called.
    EXPECT_EQ(t.quadrants()[2].y_offset, 0.0);
    t.reload();
    EXPECT_EQ(t.quadrants()[2].y_offset, 5.0);
    EXPECT_EQ(t.quadrants()[0].x_scale, 1.0);
    // A key that was not overridden keeps its value through the reload.
    EXPECT_EQ(t.quadrants()[1].x_offset, 100.0);
}

// The processing thread transforms events while starts reload the keys:
// every event sees the four quadrants of one reading.
TEST(Transformation4Q, events_see_whole_key_sets_while_reloads_publish_new_ones) {
    // With no keys set, every quadrant starts as the identity, so (10, 20) is a valid result from
    // the first event on.
    IConfiguration config;
    dp::Transformation4Q t(config, true);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    // This thread touches only the transformation and the two atomics. The configuration is
    // changed and read by the main thread alone.
    std::thread processing([&] {
        const dp::DelayLineSettings dld{};
        while (!done.load()) {
            for (int q = 0; q < 4; ++q) {
                int x = 10;
                int y = 20;
                t.apply(dld, x, y, false, q);
                // Offsets 0 or 1000 on both axes, set together.
                const bool old_set = x == 10 && y == 20;
                const bool new_set = x == 1010 && y == 1020;
                // A mixture such as x = 1010 with y = 20 means that the event saw parts of two
                // readings.
                if (!old_set && !new_set) ++bad;
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        // Alternates so that each reload changes all eight offsets, from 0 to 1000 or back.
        const std::string offset = round % 2 == 0 ? "1000" : "0";
        ConfigMap keys;
        for (int q = 0; q < 4; ++q) {
            keys["4QDLD:Q" + std::to_string(q) + "_x_offset"] = offset;
            keys["4QDLD:Q" + std::to_string(q) + "_y_offset"] = offset;
        }
        // All keys change before reload() reads them, so each reading is a consistent set.
        config.apply_overrides(keys);
        t.reload();
    }
    // The thread loops until this is set. It must be joined before `bad` is read and before the
    // objects it refers to go away; destroying a joinable std::thread ends the program.
    done = true;
    processing.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
