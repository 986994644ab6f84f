// The device object's coordinate transformation: chosen by kind at
// construction, re-read at measurement starts with a debug level, and a
// correction grid that cannot be taken stops the device from coming up.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/errors.h"
#include "device/CdldTestSupport.h"
#include "device/iTransformation.h"
#include "dp/transform/Transformation.h"
#include "dp/transform/Transformation4Q.h"
#include "dp/transform/Transformation8S.h"
#include "support/ScratchCurrentDirectory.h"

using namespace cdld_test;

namespace {

// A failed assertion returns from this helper alone; the calling test carries on with its own
// checks.
void run_measurement(device::CDLD& device, CompletionRecorder& recorder, size_t count) {
    ASSERT_EQ(device.start_measure(10), 0);
    ASSERT_TRUE(recorder.wait_for(count));
    ASSERT_TRUE(wait_until_idle(device));
}

TEST(CdldTransformation, the_device_kind_chooses_the_transformation) {
    ScratchCurrentDirectory scratch;
    const struct {
        const char* det_type;
        const char* expected;
    } cases[] = {{"TDC", "plain"}, {"2DDLD", "plain"}, {"8SDLD", "segments"}, {"4QDLD", "quadrants"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.det_type);
        DeviceParts parts(sim_config({{"device:det_type", c.det_type}}));
        auto device = parts.open();
        device::iTransformation* t = &device->transformation();
        // The plain class is tried first, so a result of "segments" or "quadrants" also shows that
        // those classes do not derive from dp::Transformation.
        const std::string kind = dynamic_cast<dp::Transformation*>(t)     ? "plain"
                                 : dynamic_cast<dp::Transformation8S*>(t) ? "segments"
                                 : dynamic_cast<dp::Transformation4Q*>(t) ? "quadrants"
                                                                          : "other";
        EXPECT_EQ(kind, c.expected);
    }
}

// With a debug level the start re-reads the quadrant keys; without one the
// keys of the construction stay.
TEST(CdldTransformation, a_start_with_a_debug_level_reloads_the_transformation) {
    for (const char* level : {"1", "0"}) {
        SCOPED_TRACE(level);
        DeviceParts parts(sim_config({{"device:det_type", "4QDLD"}, {"control:DebugLevel", level}}));
        auto device = parts.open();
        auto* quadrants = dynamic_cast<dp::Transformation4Q*>(&device->transformation());
        // The pointer is taken before the measurement and read after it, so the reload has to
        // update this object in place for the new offset to show.
        ASSERT_NE(quadrants, nullptr);
        CompletionRecorder recorder;
        device->set_complete_callback(&recorder, &CompletionRecorder::callback);

        // The override comes after the device was opened, so construction cannot have seen it.
        // Level 1 must then yield 12.5 and level 0 must keep 0.0.
        parts.config->apply_overrides({{"4QDLD:Q2_x_offset", "12.5"}});
        run_measurement(*device, recorder, 1);
        EXPECT_EQ(quadrants->quadrants()[2].x_offset, std::string(level) == "0" ? 0.0 : 12.5);
    }
}

TEST(CdldTransformation, a_correction_grid_that_cannot_be_taken_refuses_the_device) {
    ScratchCurrentDirectory scratch;
    // The points span 0 to 1000000 with a smallest step of 1, which makes 1000001 nodes along an
    // axis although the file holds three points.
    std::ofstream("cal_xyt.txt") << "0 0 0 0\n1 1 0 0\n1000000 1000000 0 0\n";
    DeviceParts parts(sim_config({{"device:det_type", "2DDLD"}}));
    try {
        parts.open();
        // Reached only if opening succeeds. An exception of another type passes the handler and
        // fails the test as well.
        ADD_FAILURE() << "the device came up";
    } catch (const error::BadConfigurationFile& e) {
        EXPECT_EQ(e.code(), -9);
        // The message must name both the file and the computed lattice size, so that the user can
        // find the bad grid.
        EXPECT_NE(std::string(e.what()).find("cal_xyt.txt: lattice of 1000001 x 1000001 nodes is too large"),
                  std::string::npos)
            << e.what();
    }
    // A usable grid in its place lets the device come up.
    std::ofstream("cal_xyt.txt") << "0 0 1 1\n10 0 1 1\n0 10 1 1\n";
    // The same parts are opened a second time, so the refused attempt must leave them usable. The
    // new file has a step of 10 and an extent of 10, a lattice of 2 x 2 nodes.
    auto device = parts.open();
    auto* plain = dynamic_cast<dp::Transformation*>(&device->transformation());
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->grid().loaded());
}

} // namespace
