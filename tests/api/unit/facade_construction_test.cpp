/*
 * Checks how a facade comes to life, loses its device and is torn down. The hooks on_create and
 * on_destroy run test code while the fake device is being created or destroyed, which lets a test
 * inject a failure there or look at the order of events. The later tests cut the connection and
 * expect a placeholder to answer in the device's stead, also while another thread is calling.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeDevice.h"

namespace {

// A configuration that tells when it is destroyed.
class WatchedConfiguration : public IConfiguration {
public:
    // Keeps a reference to the caller's flag, which must therefore outlive the configuration. The
    // destructor sets it, so the flag can still be read once the object is gone.
    explicit WatchedConfiguration(bool& destroyed) : destroyed_(destroyed) {}
    ~WatchedConfiguration() override { destroyed_ = true; }

private:
    bool& destroyed_;
};

} // namespace

TEST_F(FacadeTest, device_count_must_be_exactly_one) {
    struct Case {
        const char* dev_count;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"", -10, "DeviceDescriptor[62]: No device:dev_count field in the inifile found"},
        {"0", -10, "DeviceDescriptor[62]: No device:dev_count field in the inifile found"},
        {"2", -9000, "DeviceDescriptor[66]: Compound device are not yet supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dev_count);
        const auto error = error_of([&] { open({{"device:dev_count", c.dev_count}}); });
        EXPECT_EQ(error.first, c.code);
        EXPECT_EQ(error.second, c.message);
    }
    // The count is checked before the factory is used, so a rejected configuration never creates a
    // device.
    EXPECT_EQ(parts.created, 0);
}

TEST_F(FacadeTest, a_failed_construction_destroys_the_configuration) {
    // The two values fail at different points: "0" is rejected before the device is created, "1"
    // gets as far as the hook that throws. The configuration has been moved into the constructor
    // and must be destroyed either way.
    for (const char* dev_count : {"0", "1"}) {
        SCOPED_TRACE(dev_count);
        bool destroyed = false;
        auto config = std::make_unique<WatchedConfiguration>(destroyed);
        config->insert_if_absent("device:dev_count", dev_count);
        parts.on_create = [](FakeDeviceParts&) -> void {
            throw error::FpgaInit("DLD[184]: Could not initialize CFPGA object");
        };
        EXPECT_NE(error_of([&] { api::DeviceDescriptor(std::move(config), parts.factory()); }).first, 0);
        EXPECT_TRUE(destroyed);
    }
    // The device's own error passes unchanged.
    const auto error = error_of([&] { open(); });
    // The throwing hook is still installed, so this open() fails in it too.
    EXPECT_EQ(error.first, -15);
    EXPECT_EQ(error.second, "DLD[184]: Could not initialize CFPGA object");
}

TEST_F(FacadeTest, the_device_object_goes_first_while_the_pipe_list_still_exists) {
    open();
    // Stays -1 if the hook does not run, so the final check for 0 also proves that it ran.
    int pipes_seen = -1;
    // Runs during the destruction of the device and uses the pipe list through p.output.
    // Destroying the list first would turn these calls into use of a dead object.
    parts.on_destroy = [&](FakeDeviceParts& p) {
        // The device's threads may still deliver to the pipe list.
        p.output->end_of_measurement();
        pipes_seen = static_cast<int>(static_cast<udps::BufferPipeList*>(p.output)->active_pipe_count());
    };
    facade.reset();
    EXPECT_EQ(parts.destroyed, 1);
    EXPECT_EQ(pipes_seen, 0);
}

TEST_F(FacadeTest, a_connection_lost_while_the_device_comes_up_stays_lost) {
    // The loss happens inside the creation of the device, before open() has returned. Finishing
    // the construction must not put the real device back in place of the placeholder.
    parts.on_create = [](FakeDeviceParts& p) { p.state_control->switch_to_placeholder(-90); };
    open();
    int status = 0;
    EXPECT_EQ(error_of([&] { facade->get_status(&status); }).first, -90);
}

TEST_F(FacadeTest, after_a_lost_connection_the_placeholder_answers) {
    open();
    int status = 0;
    EXPECT_EQ(facade->get_status(&status), 0);
    EXPECT_EQ(status, 1);

    parts.lose_connection();
    // Losses are reported in two ways: get_status and pipe_open throw -90, while interrupt,
    // get_binsize and pipe_read return it. The I2C read gives -70, the same code as a device
    // without a master.
    EXPECT_EQ(error_of([&] { facade->get_status(&status); }).first, -90);
    uint8_t byte = 0;
    EXPECT_EQ(facade->twi_read(0x50, &byte, 1, 1), -70);
    EXPECT_EQ(facade->interrupt(), -90);
    double bin = 0;
    EXPECT_EQ(facade->get_binsize(&bin), -90);
    EXPECT_EQ(error_of([&] { facade->pipe_open(ZK_PIPE_USED_MEM_CALLBACKS, nullptr); }).first, -90);
    void* buffer = nullptr;
    EXPECT_EQ(facade->pipe_read(0, &buffer, 0), -90);
}

TEST_F(FacadeTest, client_calls_stay_safe_while_the_connection_is_lost) {
    open();
    std::atomic<bool> done{false};
    // Calls without pause while the main thread cuts the connection. Each result must belong to
    // the device (0) or to the placeholder (-90). A failed ASSERT leaves only this lambda, so the
    // join below still returns.
    std::thread client([&] {
        while (!done.load()) {
            double bin = 0;
            const int result = facade->get_binsize(&bin);
            ASSERT_TRUE(result == 0 || result == -90) << result;
        }
    });
    // The pauses give the client time to call both before and after the loss.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    parts.lose_connection();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done.store(true);
    client.join();
    double bin = 0;
    EXPECT_EQ(facade->get_binsize(&bin), -90);
}
