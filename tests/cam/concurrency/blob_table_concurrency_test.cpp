// Lookups in the blob-position table while another thread binds other
// plug-ins and changes the upscaling, as the data processing reads it while
// a client sets blob parameters.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <utility>

#include "cam/BlobTable.h"
#include "config/IConfiguration.h"

namespace {

IConfiguration config_of(const ConfigMap& entries) {
    IConfiguration config;
    config.apply_overrides(entries);
    return config;
}

unsigned code_of(unsigned top, unsigned a, unsigned b, unsigned bottom) {
    return top << 18 | a << 12 | b << 6 | bottom;
}

TEST(BlobTableConcurrency, lookups_see_whole_tables_while_plugin_and_upscaling_change) {
    // Holders that keep trel30's tables for both factors built, so that the
    // switching below swaps tables instead of tabulating each time.
    const cam::BlobTable by_2{config_of({{"CMOS:BlobAlgo", ZK_TREL30_PATH}, {"CMOS:Unbinning", "2"}})};
    const cam::BlobTable by_4{config_of({{"CMOS:BlobAlgo", ZK_TREL30_PATH}, {"CMOS:Unbinning", "4"}})};
    cam::BlobTable blobs{IConfiguration{}};

    // What a lookup may see: the built-in function's values, or trel30's at
    // factor 2 or 4; calc_blob computes with whichever plug-in is bound.
    const unsigned big = code_of(0, 20, 20, 0);
    const unsigned empty = code_of(0, 0, 0, 0);
    const unsigned right = code_of(0, 63, 0, 0);
    const std::set<int> z_values{0, 19}; // amplitude 20 against 1.0 with trel30
    const std::set<int> shifts{0, 1, 2};
    const std::set<std::pair<double, double>> positions{{0.0, 1.0}, {0.5, 31.5}, {-0.5, 2.0}};
    const std::set<int> exponents{0, 1, 2};

    std::atomic<bool> stop{false};
    std::atomic<long> lookups{0};
    std::atomic<long> wrong{0};
    auto reader = [&] {
        while (!stop.load()) {
            bool ok = z_values.count(blobs.z(big, empty)) == 1;
            ok = ok && shifts.count(blobs.shift(right)) == 1;
            ok = ok && blobs.third_value(right) == 0.5;
            ok = ok && positions.count(blobs.calc_blob(right)) == 1;
            ok = ok && exponents.count(blobs.exponent()) == 1;
            if (!ok) wrong.fetch_add(1);
            lookups.fetch_add(1);
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    for (int round = 0; round < 40; ++round) {
        // The plug-in that calc_blob may be running in is let go here.
        blobs.set_blob_plugin(ZK_FLAT_BLOB_PATH);
        blobs.set_blob_plugin(ZK_TREL30_PATH);
        blobs.build_blob_table(round % 2 ? 2 : 4);
        blobs.set_z_scale_factor(round % 2 ? 1.0 : 1.0 + 1e-9);
    }
    blobs.set_blob_plugin(ZK_FLAT_BLOB_PATH);
    // Let the readers see the last state too before they stop.
    const long seen = lookups.load();
    while (lookups.load() < seen + 10) std::this_thread::yield();
    stop.store(true);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(blobs.shift(right), 1);
    EXPECT_EQ(blobs.calc_blob(right), (std::pair<double, double>(-0.5, 2.0)));
    EXPECT_EQ(blobs.name(), ZK_FLAT_BLOB_PATH);
}

} // namespace
