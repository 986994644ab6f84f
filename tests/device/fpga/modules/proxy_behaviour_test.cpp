/*
 * Runs the proxies against fake modules and checks what a caller sees: error texts and codes,
 * register and data access, locking, events and status. The init text given at opening steers the
 * fake, for example "sn:read=-20:readok=2" makes reads fail after two good ones. Calls go through
 * the common device interface to the proxy and on to the module's function table. Events come back
 * during read_data, so those tests set a register, read, and then look at the log. Counters belong
 * to a module load, so tests that compare them hold a reference to keep that load alive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "FakeModules.h"
#include "core/errors.h"
#include "device/fpga/ModuleErrorText.h"

namespace {

using fake::Form;

// The two tables differ at -15 alone among the codes tried here. Codes without an entry, zero and
// positive ones included, get a fallback text that is not the text of -1.
TEST(ModuleErrorText, KnownCodesAndTheStatusInfoCode) {
    const std::pair<int, const char*> common[] = {
        {-1, "unknown error"},
        {-2, "entity is not initialized"},
        {-3, "fpga init stage1 failed"},
        {-4, "fpga init stage2 failed"},
        {-5, "fpga init stage3 failed"},
        {-6, "fpga reset failed"},
        {-7, "could not write fpga register"},
        {-8, "could not read fpga register"},
        {-9, "device is already open"},
        {-10, "device with a given serial is not found"},
        {-11, "descriptor table is full. no device could be opened"},
        {-12, "communication timeout"},
        {-13, "low level library 1"},
        {-14, "low level library 2"},
        {-20, "connection to the device lost"},
        {-16, "unkown error"},
        {0, "unkown error"},
        {7, "unkown error"},
    };
    for (const auto& [code, text] : common) {
        EXPECT_STREQ(module_error_text(code, device::ModuleErrorTable::Basic), text) << code;
        EXPECT_STREQ(module_error_text(code, device::ModuleErrorTable::WithStatusInfo), text) << code;
    }
    EXPECT_STREQ(module_error_text(-15, device::ModuleErrorTable::Basic), "unkown error");
    EXPECT_STREQ(module_error_text(-15, device::ModuleErrorTable::WithStatusInfo),
                 "selected status info not supported");
}

// One failing creation: the class number decides which proxy the factory builds, and the init text
// makes the module's create call return the wanted code.
struct CreateFailure {
    int class_number;
    const char* module_init;
    int code;
    const char* message;
};

TEST(ProxyConstruction, CreateFailureNamesTheModuleCode) {
    // The proxy's own error code differs from the module's: -14 for the handle form, -98 for the
    // two object forms. The module's code shows only as text. Module code -15 has a text of its
    // own in FpgaProxy2, while FpgaProxy1 gives the fallback.
    const CreateFailure cases[] = {
        {fake::kHandleForm, "create=-10", -14,
         "FpgaProxy[158]: could not initialize module iface: device with a given serial is not found"},
        {fake::kLikeModule45, "create=-15", -98, "FpgaProxy1[158]: could not initialize module iface: unkown error"},
        {fake::kLikeModule601, "create=-15", -98,
         "FpgaProxy2[150]: could not initialize module iface: selected status info not supported"},
        {fake::kLikeModule601, "sn:create=-10", -98,
         "FpgaProxy2[150]: could not initialize module iface: device with a given serial is not found"},
        {fake::kLikeModule45, "create=-20", -98,
         "FpgaProxy1[158]: could not initialize module iface: connection to the device lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            device::fpga_factory(c.class_number, c.module_init, "fw");
            FAIL() << "device opened";
        } catch (const Exception& failure) {
            EXPECT_EQ(failure.code(), c.code);
            EXPECT_STREQ(failure.what(), c.message);
        }
    }
}

TEST(ProxyConstruction, HandleTableFullIsACreateFailure) {
    std::vector<std::unique_ptr<device::CFPGA>> open;
    // The vector keeps the devices open. Sixteen fill the module's table, so the next creation is
    // refused.
    for (int i = 0; i < 16; ++i) open.push_back(fake::open(Form::Proxy, fake::kHandleForm));
    try {
        fake::open(Form::Proxy, fake::kHandleForm);
        FAIL() << "a seventeenth device opened";
    } catch (const error::DeviceClassInit& failure) {
        EXPECT_STREQ(
            failure.what(),
            "FpgaProxy[158]: could not initialize module iface: descriptor table is full. no device could be "
            "opened");
    }
    // A freed handle is used again.
    open.erase(open.begin() + 5);
    // Erasing element 5 closed its device and freed one handle, so the count goes from 15 back to
    // 16 without an error.
    EXPECT_NO_THROW(open.push_back(fake::open(Form::Proxy, fake::kHandleForm)));
}

// Creation succeeds here and the init step after it fails. A constructor that throws never gets
// its own destructor run, so the proxy has to give the created device back on this path, exactly
// once.
TEST(ProxyConstruction, FailedFpgaInitDestroysTheDeviceOnce) {
    const std::pair<Form, const char*> cases[] = {
        {Form::Proxy, "FpgaProxy[169]: Could not initialize fpga"},
        {Form::Proxy1, "FpgaProxy1[168]: Could not initialize fpga"},
        {Form::Proxy2, "FpgaProxy2[160]: Could not initialize fpga"},
    };
    for (const auto& [form, message] : cases) {
        SCOPED_TRACE(fake::form_name(form));
        // Class 601 offers the tables of all three forms. Holding the module also keeps its
        // counters: without this reference the failed open would drop the last one, and the counts
        // would be lost with the load.
        const auto module = device::load_device_class_library(fake::kLikeModule601);
        const auto before = fake::counters(*module);
        try {
            fake::open(form, fake::kLikeModule601, "sn:init=-3");
            FAIL() << "device opened";
        } catch (const error::FpgaInit& failure) {
            EXPECT_EQ(failure.code(), -15);
            EXPECT_STREQ(failure.what(), message);
        }
        const auto after = fake::counters(*module);
        EXPECT_EQ(after.creates - before.creates, 1);
        // A difference of 0 would be a leaked device, 2 a double destroy.
        EXPECT_EQ(after.destroys - before.destroys, 1);
        EXPECT_EQ(after.live, before.live);
    }
}

// Index 0 is the first text passed to the factory and index 1 the second. Colons, equals signs and
// spaces must arrive as they were given.
TEST(ProxyConstruction, InitTextsReachTheModuleUnchanged) {
    const auto device = device::fpga_factory(fake::kLikeModule601, "DEBUG2:serial=A1B2", "fw 7.1");
    const auto module = device::load_device_class_library(fake::kLikeModule601);
    EXPECT_EQ(fake::last_init_text(*module, 0), "DEBUG2:serial=A1B2");
    EXPECT_EQ(fake::last_init_text(*module, 1), "fw 7.1");
}

TEST(ProxyDestruction, ClosesTheDevice) {
    // Taken before the device is opened, so the module and its counters outlive the device and can
    // be read after it is closed.
    const auto module = device::load_device_class_library(fake::kLikeModule601);
    const auto before = fake::counters(*module);
    auto device = fake::open(Form::Proxy2, fake::kLikeModule601);
    EXPECT_EQ(fake::counters(*module).live, before.live + 1);
    device.reset();
    const auto after = fake::counters(*module);
    EXPECT_EQ(after.live, before.live);
    EXPECT_EQ(after.destroys, before.destroys + 1);
}

// The same behaviour over the three proxies.
class EveryProxy : public ::testing::TestWithParam<std::pair<Form, int>> {
protected:
    // Opens the form under test on the module class paired with it. Tests append settings after
    // "sn" to make the fake fail or wait.
    std::unique_ptr<device::CFPGA> open(const char* module_init = "sn") {
        return fake::open(GetParam().first, GetParam().second, module_init);
    }
};

TEST_P(EveryProxy, RegistersPassThroughWithTheirAddressForms) {
    const auto device = open();
    EXPECT_TRUE(device->reg_set(0x80000105u, 0xDEADBEEFu)); // write to board 1, register 5
    EXPECT_TRUE(device->reg_set(7, 42));
    // Starts at a value that none of the reads below returns, so a read that left it alone would
    // be noticed.
    uint32_t value = 1;
    EXPECT_TRUE(device->reg_get(0x80000105u, value));
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_TRUE(device->reg_get(0x105u, value)); // read form of board 1, register 5: another address
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(device->reg_get_checked(value, 7), 42u);
    EXPECT_EQ(device->buffer_size(), 0x100000);
    EXPECT_TRUE(device->fpga_reset());
    EXPECT_EQ(device->reg_get_checked(value, 1), 0u);
}

// The module's code -7 reaches the caller as a plain false. A failed read also clears the output,
// here from 99 to 0, so no stale value is taken for a register's content. The checked variant
// throws instead, with the same text for each form.
TEST_P(EveryProxy, RefusedRegisterAccessReportsFalse) {
    const auto device = open("sn:reg=-7");
    EXPECT_FALSE(device->reg_set(3, 1));
    uint32_t value = 99;
    EXPECT_FALSE(device->reg_get(3, value));
    EXPECT_EQ(value, 0u);
    try {
        device->reg_get_checked(value, 3);
        FAIL() << "no error";
    } catch (const error::ConnectionLost& failure) {
        EXPECT_STREQ(failure.what(), "FPGA[69]: Could not get fpga register");
    }
}

TEST_P(EveryProxy, ReadDataDeliversTheModulesBytes) {
    const auto device = open();
    std::array<uint8_t, 32> buffer{};
    // The fake serves a counting byte stream, at most 16 bytes per call here. Asking for 32
    // returns 16 with bytes 0 to 15, and the result is the number of bytes delivered.
    ASSERT_EQ(device->read_data(buffer.data(), static_cast<int>(buffer.size())), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], i);
    EXPECT_EQ(buffer[16], 0);
    ASSERT_EQ(device->read_data(buffer.data(), 4), 4);
    // The stream goes on where the last read ended: byte 16 follows byte 15.
    EXPECT_EQ(buffer[0], 16);
    // A negative size reaches the module as nothing to read.
    buffer.fill(0xAA);
    EXPECT_EQ(device->read_data(buffer.data(), -1), 0);
    // The fill pattern is still there, so nothing was written for the negative size.
    EXPECT_EQ(buffer[0], 0xAA);
}

TEST_P(EveryProxy, FailedReadIsReturnedUnchanged) {
    // The reader thread takes a negative result as the lost connection.
    const auto device = open("sn:read=-20:readok=2");
    std::array<uint8_t, 16> buffer{};
    EXPECT_EQ(device->read_data(buffer.data(), 16), 16);
    EXPECT_EQ(device->read_data(buffer.data(), 16), 16);
    // The first two reads are let through by readok=2. From the third on the module's own code
    // comes back, and the failure lasts.
    EXPECT_EQ(device->read_data(buffer.data(), 16), -20);
    EXPECT_EQ(device->read_data(buffer.data(), 16), -20);
}

// The fake counts calls that run inside it at the same time. One thread makes 300 reads while two
// others make 300 set and get pairs each, on registers 20 and 21, so a proxy that does not
// serialise its calls would very likely raise the count.
TEST_P(EveryProxy, RegisterAndDataCallsNeverOverlap) {
    const auto device = open();
    const auto module = device::load_device_class_library(GetParam().second);
    // The counter belongs to the load and may already hold a value, so the test compares against
    // this start.
    const int overlaps_before = fake::counters(*module).overlaps;

    constexpr int kCalls = 300;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        std::array<uint8_t, 16> buffer{};
        for (int i = 0; i < kCalls; ++i) device->read_data(buffer.data(), 16);
    });
    for (uint32_t t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            uint32_t value = 0;
            for (uint32_t i = 0; i < kCalls; ++i) {
                device->reg_set(20 + t, i);
                device->reg_get(20 + t, value);
            }
        });
    for (auto& thread : threads) thread.join();

    // Read after the joins, when no call can still be running.
    EXPECT_EQ(fake::counters(*module).overlaps, overlaps_before);
}

// A read that blocks in the module (an empty FIFO) holds the device; a
// register call that queues up meanwhile is served after that read, not
// after the reader thread's next ones.
TEST_P(EveryProxy, RegisterCallsWaitForTheReadInProgressOnly) {
    // The wait setting makes reads stay in the module for a while, so the register calls below
    // usually find the device busy.
    const auto device = open("sn:readwait=20");
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        std::array<uint8_t, 16> buffer{};
        while (!stop) {
            device->read_data(buffer.data(), 16);
            ++reads;
        }
    });
    int worst = 0;
    for (uint32_t i = 0; i < 10; ++i) {
        // Reads finished before the register call starts. The difference after it is the number of
        // reads that were served ahead of the call or alongside it.
        const int before = reads;
        EXPECT_TRUE(device->reg_set(20, i));
        worst = std::max(worst, reads - before);
    }
    // The reader loops until it sees this, so it has to be set before the join.
    stop = true;
    reader.join();
    // The read in progress accounts for one. A second is allowed because the reader may finish or
    // start a read between the sampling of the count and the queuing of the call. A lock that let
    // the reader take the device again and again would give a larger number.
    EXPECT_LE(worst, 2);
}

// Each form is paired with a module class that exports the table it needs. The form's name becomes
// the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Forms, EveryProxy,
                         ::testing::Values(std::make_pair(Form::Proxy, fake::kHandleForm),
                                           std::make_pair(Form::Proxy1, fake::kLikeModule45),
                                           std::make_pair(Form::Proxy2, fake::kLikeModule601)),
                         [](const auto& info) { return std::string(fake::form_name(info.param.first)); });

// Records the events a module delivers, with the context it was given.
struct EventLog {
    std::vector<int> events;
    std::vector<void*> contexts;

    // Static, so that it fits the plain function pointer of the callback. The log is found again
    // through the context pointer, which therefore has to be the address of an EventLog.
    static void record(void* context, int event) {
        auto* log = static_cast<EventLog*>(context);
        log->events.push_back(event);
        log->contexts.push_back(context);
    }

    // Hands over the events so far and leaves the list empty, so each check sees what came since
    // the last one. The contexts are kept and pile up over the whole test.
    std::vector<int> take() { return std::exchange(events, {}); }
};

// The test framework builds a new fixture for each test, so each starts with its own freshly
// opened device and no callback set.
class EventChannel : public ::testing::TestWithParam<std::pair<Form, int>> {
protected:
    std::unique_ptr<device::CFPGA> device = fake::open(GetParam().first, GetParam().second);
    std::array<uint8_t, 16> buffer{};

    // The fake delivers its events from within the read. The ASSERT ends this helper, not the
    // calling test.
    void read() { ASSERT_GE(device->read_data(buffer.data(), 16), 0); }
};

TEST_P(EventChannel, EventsOfTheModuleReachTheCallbackWithItsContext) {
    EventLog log;
    ASSERT_EQ(device->set_callback(&log, &EventLog::record, 0), 0);

    read();
    EXPECT_TRUE(log.take().empty());

    device->reg_set(12, 0x70000000u); // acquisition state
    read();
    EXPECT_EQ(log.take(), std::vector<int>{device::FPGA_EVENT_ACQ_STATE});

    device->reg_set(12, 0x00000005u); // new data
    read();
    EXPECT_EQ(log.take(), std::vector<int>{device::FPGA_EVENT_NEW_DATA});
    // The register still holds 5, but the new data event was already reported and does not come a
    // second time.
    read();
    EXPECT_TRUE(log.take().empty());

    for (void* context : log.contexts) EXPECT_EQ(context, &log);
}

TEST_P(EventChannel, RefusedFlagsKeepTheEarlierCallbackAndALaterOneReplacesIt) {
    EventLog first, second;
    ASSERT_EQ(device->set_callback(&first, &EventLog::record, 0), 0);
    // Flags of 1 are refused with -1, and the refused call must not disturb the callback already
    // set.
    EXPECT_EQ(device->set_callback(&second, &EventLog::record, 1), -1);
    device->reg_set(12, 0x70000000u);
    read();
    EXPECT_EQ(first.take(), std::vector<int>{device::FPGA_EVENT_ACQ_STATE});
    EXPECT_TRUE(second.events.empty());

    ASSERT_EQ(device->set_callback(&second, &EventLog::record, 0), 0);
    // Register 12 is not written again; the event that this read brings goes to the new callback,
    // and the replaced one hears nothing.
    read();
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(second.take(), std::vector<int>{device::FPGA_EVENT_ACQ_STATE});
}

TEST_P(EventChannel, AFailingCallbackDoesNotUnwindIntoTheModule) {
    // The module is plain C: an exception crossing it would end the process.
    static std::atomic<int> calls{0};
    // The counter is static so that the lambda needs no capture, without which it could not turn
    // into a function pointer. It outlives the test, which runs once for each form, so it has to
    // be reset.
    calls = 0;
    const device::FpgaCbf throwing = [](void*, int) {
        ++calls;
        throw error::ConnectionLost("callback failure");
    };
    ASSERT_EQ(device->set_callback(nullptr, throwing, 0), 0);
    device->reg_set(12, 0x70000005u); // both events in one read
    std::array<uint8_t, 16> data{};
    EXPECT_EQ(device->read_data(data.data(), 16), 16);
    // The first exception did not keep the second event from being delivered.
    EXPECT_EQ(calls, 2);
    // The device goes on working.
    uint32_t value = 0;
    EXPECT_TRUE(device->reg_get(12, value));
    EXPECT_EQ(value, 0x70000005u);
}

// The handle form is left out because it refuses callbacks, as the next test shows.
INSTANTIATE_TEST_SUITE_P(Forms, EventChannel,
                         ::testing::Values(std::make_pair(Form::Proxy1, fake::kLikeModule45),
                                           std::make_pair(Form::Proxy2, fake::kLikeModule601)),
                         [](const auto& info) { return std::string(fake::form_name(info.param.first)); });

TEST(ProxyCallback, HandleFormHasNoEventChannel) {
    // This same module delivers events through FpgaProxy1 above, so the refusal comes from the
    // form. Its -9000 is distinct from the -1 of the object forms.
    const auto device = fake::open(Form::Proxy, fake::kLikeModule45);
    EventLog log;
    EXPECT_EQ(device->set_callback(&log, &EventLog::record, 0), -9000);
}

// A module may leave this entry out of its table. The proxies then answer -1, the same value as
// for refused flags, so a caller cannot tell the two cases apart.
TEST(ProxyCallback, TableWithoutSetCallbackRefuses) {
    for (Form form : {Form::Proxy1, Form::Proxy2}) {
        SCOPED_TRACE(fake::form_name(form));
        const auto device = fake::open(form, fake::kNoOptionalEntries);
        EventLog log;
        EXPECT_EQ(device->set_callback(&log, &EventLog::record, 0), -1);
    }
}

TEST(ProxyStatusInfo, ReportsTheFifoCountOfTheLastRead) {
    const auto device = fake::open(Form::Proxy2, fake::kLikeModule601);
    EXPECT_EQ(device->status_info(), 0);
    device->reg_set(13, 77);
    // The count is taken over during a read, so a register change alone does not show.
    EXPECT_EQ(device->status_info(), 0); // not read yet
    std::array<uint8_t, 16> buffer{};
    device->read_data(buffer.data(), 16);
    EXPECT_EQ(device->status_info(), 77);
}

TEST(ProxyStatusInfo, IsZeroWithoutAStatusEntry) {
    std::array<uint8_t, 16> buffer{};
    // Setting the register to 77 and reading would give 77 with the status entry, as in the test
    // before. Zero here therefore means that the form or the table has no such entry, not that the
    // count was zero.
    const std::pair<Form, int> cases[] = {
        {Form::Proxy, fake::kLikeModule601},
        {Form::Proxy1, fake::kLikeModule601},
        {Form::Proxy2, fake::kNoOptionalEntries},
    };
    for (const auto& [form, class_number] : cases) {
        SCOPED_TRACE(fake::form_name(form));
        const auto device = fake::open(form, class_number);
        device->reg_set(13, 77);
        device->read_data(buffer.data(), 16);
        EXPECT_EQ(device->status_info(), 0);
    }
}

} // namespace
