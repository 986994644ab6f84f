/*
 * Runs the loader and start_plinth against a fake plinth1 and checks what its registrar is asked
 * to do, in which order and under which keys. The tests look up the fake's state in the loaded
 * library, set its answers, start a loader and compare the recorded calls. That state is shared by
 * the whole process, so it is reset around each test, and answers must be set before the loader is
 * created.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakePlinth.h"
#include "PlinthTestSupport.h"
#include "device/FakeFpga.h"
#include "device/i2c/I2C.h"
#include "device/plinth/IICAdapterForExternal.h"
#include "core/Library.h"
#include "device/plinth/PlinthLoader.h"

namespace {

// The fake plinth1 beside this program, as the loader finds it.
std::string fake_path() { return own_code_directory() + "/libplinth1.so"; }

bool plinth_loaded() {
    // RTLD_NOLOAD only finds a library already loaded; the handle is given
    // back at once so that it does not keep the library in memory itself.
    void* handle = dlopen(fake_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Works only after a loader has brought the library in; otherwise it throws. The reference stays
// valid after dlclose because that handle was only an extra one.
FakePlinthState& fake_plinth() {
    void* handle = dlopen(fake_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) throw std::runtime_error("the fake plinth1 is not loaded");
    const auto state = reinterpret_cast<FakePlinthStateFunction>(dlsym(handle, "fake_plinth_state"));
    dlclose(handle); // the loader keeps it loaded
    if (!state) throw std::runtime_error("the fake plinth1 has no state");
    return *state();
}

// A recorded call without its registrar number, so that expected lists can be written as plain
// values and compared in order.
struct Call {
    std::string name;
    std::string key;
    const void* view;
    bool operator==(const Call& other) const { return name == other.name && key == other.key && view == other.view; }
};

// GoogleTest prints failed comparisons with this; the quotes make an empty key visible.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << "{" << call.name << ", \"" << call.key << "\", " << call.view << "}";
}

// Numbers start at 1 again after each reset, so calls_of(1) means the first registrar made since
// then.
std::vector<Call> calls_of(int registrar) {
    std::vector<Call> result;
    for (const auto& call : fake_plinth().calls)
        if (call.registrar == registrar) result.push_back({call.name, call.key, call.view});
    return result;
}

Call complete() { return {"registrations_complete", "", nullptr}; }
Call release() { return {"release", "", nullptr}; }
Call deleted() { return {"deleted", "", nullptr}; }

// The values mix 1, yes and Y, which all have to switch an export on.
const TestConfiguration kAllExports{{"device:sn", "SN7"},
                                    {"control:export_i2c", "1"},
                                    {"control:export_RAdj", "yes"},
                                    {"control:export_ChannelShifts", "Y"},
                                    {"control:export_RWValues", "1"}};

class PlinthPresent : public ::testing::Test {
protected:
    void SetUp() override {
        // The library loads with the first loader; the records start after it.
        { device::PlinthLoader first("warm-up"); }
        // Drops the calls of the warm-up loader and sets the registrar count back to 0.
        fake_plinth().reset();
    }
    // Later tests in this process get the fake's default answers.
    void TearDown() override { fake_plinth().reset(); }

    // The views a device would offer.
    std::shared_ptr<FakeFpga> fpga = std::make_shared<FakeFpga>();
    device::IICAdapterForExternal i2c{std::make_shared<device::CI2C>(fpga)};
    StubRAdj radj;
    StubChannels channels;
    StubRWValues rw_values;
    // Holds the addresses of the members above; the tests compare these pointers with the ones the
    // registrar received.
    device::PlinthExports exports{&i2c, &radj, &channels, &rw_values};
};

TEST_F(PlinthPresent, LoadedOnceForSeveralDevicesAndKeptLoaded) {
    {
        const TestConfiguration first{{"device:sn", "A1"}};
        const TestConfiguration second{{"device:sn", "B2"}};
        const auto a = start_plinth(first, exports);
        const auto b = start_plinth(second, exports);
        ASSERT_TRUE(a && b);
        // Both loaders are alive at this point, and each has a registrar of its own.
        EXPECT_EQ(fake_plinth().registrars_made, 2);
        EXPECT_EQ(calls_of(1), (std::vector<Call>{{"register_i2c", "fpga:A1", &i2c}, complete()}));
        EXPECT_EQ(calls_of(2), (std::vector<Call>{{"register_i2c", "fpga:B2", &i2c}, complete()}));
    }
    EXPECT_TRUE(plinth_loaded());
    // Both devices are gone, yet a new loader must not run the library's initialiser again. The
    // count covers the whole process, so it stays at 1 whichever tests ran before.
    const auto again = std::make_unique<device::PlinthLoader>("C3");
    const char* loads = std::getenv(kFakePlinthLoads);
    ASSERT_NE(loads, nullptr);
    EXPECT_STREQ(loads, "1");
}

TEST_F(PlinthPresent, VersionTwoGetsEveryEnabledViewUnderTheSerialThenReleaseAndDelete) {
    auto loader = start_plinth(kAllExports, exports);
    ASSERT_TRUE(loader);
    EXPECT_EQ(calls_of(1), (std::vector<Call>{{"register_i2c", "fpga:SN7", &i2c},
                                              {"register_radj", "RAdj:SN7", &radj},
                                              {"register_channel_shifts", "ChannelShifts:SN7", &channels},
                                              {"register_rw_values", "RWValues:SN7", &rw_values},
                                              complete()}));
    // Clears the calls but not the registrar count, so the same registrar is still number 1 below.
    fake_plinth().calls.clear();
    loader.reset();
    EXPECT_EQ(calls_of(1), (std::vector<Call>{release(), deleted()}));
}

// The bus is exported unless switched off, at every version tried here; the other views need their
// key set and version 2 exactly. An absent or empty serial becomes no-serial.
TEST_F(PlinthPresent, ExportKeysChooseWhatIsRegistered) {
    struct Case {
        const char* what;
        TestConfiguration config;
        unsigned version;
        std::vector<std::string> registered;
    };
    const std::vector<Case> cases = {
        {"defaults: the bus only, under no-serial", {}, 2, {"register_i2c fpga:no-serial"}},
        {"empty serial", {{"device:sn", ""}}, 2, {"register_i2c fpga:no-serial"}},
        {"bus switched off",
         {{"control:export_i2c", "0"}, {"control:export_RAdj", "1"}},
         2,
         {"register_radj RAdj:no-serial"}},
        {"one view",
         {{"device:sn", "X"}, {"control:export_ChannelShifts", "1"}},
         2,
         {"register_i2c fpga:X", "register_channel_shifts ChannelShifts:X"}},
        {"version 1: no views even when asked", kAllExports, 1, {"register_i2c fpga:SN7"}},
        {"version 3: no views either", kAllExports, 3, {"register_i2c fpga:SN7"}},
        {"version 1 without the bus", {{"control:export_i2c", "no"}, {"control:export_RWValues", "1"}}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_plinth().reset();
        // Has to stand between the reset, which would undo it, and the start, where the registrar
        // copies it.
        fake_plinth().version = c.version;
        const auto loader = start_plinth(c.config, exports);
        ASSERT_TRUE(loader);
        std::vector<std::string> registered;
        bool completed = false;
        for (const auto& call : calls_of(1)) {
            // Completion is kept out of the list because it is expected in every case, even the
            // one that registers nothing.
            if (call.name == "registrations_complete")
                completed = true;
            else
                registered.push_back(call.name + " " + call.key);
        }
        EXPECT_EQ(registered, c.registered);
        EXPECT_TRUE(completed);
    }
}

TEST_F(PlinthPresent, PartsTheDeviceLacksAreNotRegistered) {
    // All exports are switched on, but the device offers no views, so only the completion call
    // remains.
    const auto loader = start_plinth(kAllExports, device::PlinthExports{});
    ASSERT_TRUE(loader);
    EXPECT_EQ(calls_of(1), (std::vector<Call>{complete()}));
}

TEST_F(PlinthPresent, NoRegistrarMeansNoPlinthAndAnInfoLine) {
    fake_plinth().give_registrar = false;
    EXPECT_THROW(device::PlinthLoader("SN7"), device::iPlinthLoader::InitError);
    // The forked child inherits the setting above, and what it does to the fake's state stays in
    // the child.
    const std::string log = log_of([&] {
        const auto loader = start_plinth(kAllExports, exports);
        std::fprintf(stderr, "%s", loader ? "loader\n" : "no loader\n");
    });
    EXPECT_EQ(log, "(II): Could not initialize Plinth\nno loader\n");
    EXPECT_TRUE(fake_plinth().calls.empty());
}

TEST_F(PlinthPresent, InfoLinesOfASuccessfulStart) {
    fake_plinth().version = 1;
    const std::string log = log_of([&] { start_plinth(kAllExports, exports); });
    EXPECT_EQ(log, "(II): ext lib iface version 1\n(II): Plinth activated\n");
}

// The failure at the second view ends the start: neither the remaining views nor the completion
// follow, but release and deletion do.
TEST_F(PlinthPresent, RegistrarErrorsPassToTheDeviceAndTheRegistrarIsStillReleased) {
    fake_plinth().failing_call = "register_radj";
    EXPECT_THROW(start_plinth(kAllExports, exports), std::runtime_error);
    EXPECT_EQ(calls_of(1),
              (std::vector<Call>{
                  {"register_i2c", "fpga:SN7", &i2c}, {"register_radj", "RAdj:SN7", &radj}, release(), deleted()}));
}

TEST_F(PlinthPresent, RegistrarFailingOnReleaseIsStillDeleted) {
    fake_plinth().failing_call = "release";
    // The destructor has to swallow the exception from release and still go on to delete the
    // registrar.
    EXPECT_NO_THROW(std::make_unique<device::PlinthLoader>("SN7").reset());
    EXPECT_EQ(calls_of(1), (std::vector<Call>{release(), deleted()}));
}

} // namespace
