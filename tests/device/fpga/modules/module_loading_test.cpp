/*
 * Checks how a device class number becomes a loaded module: the name built from it, where a
 * library of that name is looked for, and how one load is shared and given up. Library opens the
 * shared object and looks up functions, load_device_class_library hands out shared references to
 * it, and the proxy from fpga_factory holds such a reference. The fake modules keep their own
 * counters, which start again with a new load. Since loads belong to the whole process, a test
 * that leaves a reference behind would upset later ones.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "FakeModules.h"
#include "core/errors.h"

namespace {

// The class number is written in decimal with a 0 digit after it, so 45 gives 450, and class 7
// gives the zkDeviceClass70 used for a missing module below.
TEST(ModuleName, IsClassNumberFollowedByZero) {
    EXPECT_EQ(device::device_class_module_name(45), "zkDeviceClass450");
    EXPECT_EQ(device::device_class_module_name(601), "zkDeviceClass6010");
    EXPECT_EQ(device::device_class_module_name(1), "zkDeviceClass10");
}

TEST(Library, MissingLibraryIsReportedWithItsName) {
    try {
        Library missing("zkDeviceClass70");
        FAIL() << "loaded a library that does not exist";
    } catch (const error::NoLibrary& failure) {
        EXPECT_EQ(failure.code(), -96);
        EXPECT_STREQ(failure.what(), "Library[45]: Could not load library zkDeviceClass70");
    }
}

TEST(Library, FindsABareNameBesideItsOwnCodeAndLooksUpFunctions) {
    // The test program holds the library's code and sits in bin/ with the
    // fakes, so no search path is needed.
    EXPECT_EQ(std::filesystem::path(own_code_directory()), std::filesystem::canonical(ZK_TEST_BIN_DIR));
    Library module(device::device_class_module_name(fake::kLikeModule45).c_str());
    EXPECT_NE(module.get_symbol("module_version"), nullptr);
    EXPECT_NE(module.get_symbol("module_entry1"), nullptr);
    // This module exports no such function. The lookup answers null instead of throwing, so a
    // caller can probe for optional tables.
    EXPECT_EQ(module.get_symbol("module_entry2"), nullptr);
    EXPECT_EQ(module.get_symbol(nullptr), nullptr);
}

TEST(Library, LoadsAPathAsGiven) {
    Library module(ZK_TEST_BIN_DIR "/libzkDeviceClass950.so");
    EXPECT_NE(module.get_symbol("module_entry"), nullptr);
}

TEST(Library, NeverSearchesTheCurrentDirectory) {
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("zk_module_cwd_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(scratch);
    // The copy gets a name that exists nowhere but in the scratch directory, so the lookup below
    // could succeed only through the current directory.
    std::filesystem::copy_file(ZK_TEST_BIN_DIR "/libzkDeviceClass950.so", scratch / "libzkOnlyInCwd.so",
                               std::filesystem::copy_options::overwrite_existing);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch);

    // EXPECT, not ASSERT: a failure must still reach the lines that restore the current directory,
    // which the whole process shares.
    EXPECT_THROW(Library("zkOnlyInCwd"), error::NoLibrary);

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(scratch);
}

TEST(ModuleCache, DevicesOfOneClassShareOneLoadWhichEndsWithTheLastOfThem) {
    // The counts below assume a fresh load, so a reference left by an earlier test has to stop
    // this one.
    ASSERT_FALSE(fake::is_loaded(fake::kLikeModule45));
    {
        auto first = device::fpga_factory(fake::kLikeModule45, "sn-a", "fw");
        auto second = device::fpga_factory(fake::kLikeModule45, "sn-b", "fw");
        EXPECT_TRUE(fake::is_loaded(fake::kLikeModule45));

        const auto module = device::load_device_class_library(fake::kLikeModule45);
        // The two proxies and this reference: one Library object.
        EXPECT_EQ(module.use_count(), 3);
        const auto seen = fake::counters(*module);
        EXPECT_EQ(seen.creates, 2); // both devices were opened in the same load
        EXPECT_EQ(seen.live, 2);

        first.reset();
        EXPECT_TRUE(fake::is_loaded(fake::kLikeModule45));
        // One of the two devices is gone, but the second device and this reference still hold the
        // load.
        EXPECT_EQ(fake::counters(*module).live, 1);
    }
    EXPECT_FALSE(fake::is_loaded(fake::kLikeModule45));

    // The next device of the class loads the module afresh.
    auto third = device::fpga_factory(fake::kLikeModule45, "sn-c", "fw");
    const auto module = device::load_device_class_library(fake::kLikeModule45);
    // The count would be 3 if the earlier load had survived, as two devices were created in it.
    EXPECT_EQ(fake::counters(*module).creates, 1);
}

TEST(ModuleCache, DifferentClassesAreDifferentModules) {
    const auto a = device::load_device_class_library(fake::kLikeModule45);
    const auto b = device::load_device_class_library(fake::kLikeModule601);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a.get(), device::load_device_class_library(fake::kLikeModule45).get());
}

TEST(ModuleCache, ConcurrentLookupsOfOneClassGetTheSameLoad) {
    // Devices may be built on several client threads at once. References
    // held at the same time must all name one load; each thread lets go now
    // and then so that loads and unloads interleave.
    constexpr int kThreads = 8;
    constexpr int kBatches = 20;
    constexpr int kBatchSize = 20;
    // Each thread writes its own element and the main thread reads after the joins, so no lock is
    // needed.
    std::vector<int> split_batches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&split_batches, t] {
            for (int batch = 0; batch < kBatches; ++batch) {
                std::vector<std::shared_ptr<Library>> held;
                for (int i = 0; i < kBatchSize; ++i)
                    held.push_back(device::load_device_class_library(fake::kLikeModule601));
                // References are compared within one batch only: between batches the module may be
                // unloaded, and a later load is rightly another object.
                for (const auto& module : held)
                    if (module != held.front()) ++split_batches[t];
            }
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(split_batches[t], 0) << "thread " << t;
}

TEST(FpgaFactory, MissingModuleFailsWithTheLoaderText) {
    try {
        device::fpga_factory(fake::kMissing, "sn", "fw");
        FAIL() << "opened a device without a module";
    } catch (const error::DeviceClassLoad& failure) {
        // The factory reports -12 where Library itself reports -96, but passes on the loader's
        // text.
        EXPECT_EQ(failure.code(), -12);
        EXPECT_STREQ(failure.what(), "Library[45]: Could not load library zkDeviceClass70");
    }
}

} // namespace
