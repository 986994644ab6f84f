#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Library.h"
#include "device/plinth/PlinthLoader.h"

namespace fs = std::filesystem;

namespace {

// plinth1 appears beside this program after a first device found none.
// This program holds this one test alone, so nothing else sees the file.
class PlinthAppearing : public ::testing::Test {
protected:
    const fs::path beside = fs::path(own_code_directory()) / "libplinth1.so";
    void SetUp() override { fs::remove(beside); }
    void TearDown() override { fs::remove(beside); }
};

TEST_F(PlinthAppearing, ALaterDeviceLoadsWhatAnEarlierOneMissed) {
    EXPECT_THROW(device::PlinthLoader("SN1"), device::iPlinthLoader::InitError);
    fs::copy_file(ZK_FAKE_PLINTH, beside);
    EXPECT_NO_THROW(device::PlinthLoader("SN2"));
}

} // namespace
