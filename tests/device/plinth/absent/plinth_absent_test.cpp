#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "PlinthTestSupport.h"
#include "core/Library.h"
#include "device/plinth/PlinthLoader.h"

namespace {

// This program lies in a folder without plinth1, and the system has none.
class PlinthAbsent : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string beside = own_code_directory() + "/libplinth1.so";
        ASSERT_NE(access(beside.c_str(), F_OK), 0) << beside << " must not exist for these tests";
    }
};

TEST_F(PlinthAbsent, LoaderRaisesInitErrorEveryTime) {
    // A failed load is not remembered: each device tries again.
    EXPECT_THROW(device::PlinthLoader("SN1"), device::iPlinthLoader::InitError);
    EXPECT_THROW(device::PlinthLoader(""), device::iPlinthLoader::InitError);
}

TEST_F(PlinthAbsent, DeviceGoesOnWithoutItAndSaysSoAtInfo) {
    const std::string log = log_of([] {
        const TestConfiguration config{{"device:sn", "SN1"}, {"control:export_RAdj", "1"}};
        const auto loader = start_plinth(config, device::PlinthExports{});
        std::fprintf(stderr, "%s", loader ? "loader\n" : "no loader\n");
    });
    EXPECT_EQ(log, "(II): Could not initialize Plinth\nno loader\n");
}

} // namespace
