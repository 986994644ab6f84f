/*
 * Checks that a plinth1 library without the entry point makes the loader raise InitError, while
 * start_plinth logs the failure and returns no loader.
 */
#include <gtest/gtest.h>

#include <string>

#include "PlinthTestSupport.h"
#include "device/plinth/PlinthLoader.h"

namespace {

// Beside this program lies a plinth1 that loads but has no entry point.
TEST(PlinthWithoutEntryPoint, EveryDeviceGoesOnWithoutIt) {
    EXPECT_THROW(device::PlinthLoader("SN1"), device::iPlinthLoader::InitError);
    const std::string log = log_of([] {
        const TestConfiguration config{{"device:sn", "SN1"}};
        // The second pass shows that the first failure changes nothing: the same two lines appear
        // again.
        for (int device = 0; device < 2; ++device) {
            const auto loader = start_plinth(config, device::PlinthExports{});
            std::fprintf(stderr, "%s", loader ? "loader\n" : "no loader\n");
        }
    });
    EXPECT_EQ(log, "(II): Could not initialize Plinth\nno loader\n(II): Could not initialize Plinth\nno loader\n");
}

} // namespace
