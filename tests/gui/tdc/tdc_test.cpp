// The device controller against the fake library: the events it announces,
// in order and with their texts, and the library calls behind them.

#include "image/PipeImage2d.h"

#include "TdcFixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <thread>

namespace {

using Names = std::vector<std::string>;

// Sends the device controller connect, start and stop requests and compares the events it
// announces, and the calls the fake library records, with what each case expects. The same
// connection request connects when no device is held and disconnects when one is. Events collect
// in a log, so a test waits for a number of them, compares the list and clears it before the next
// step. Codes scripted for a library call are used up one per call, and after them the call
// succeeds again.
class TdcTest : public TdcFixture {
protected:
    // Needs a connected device and an empty log, because the start event must be the only entry. A
    // failing ASSERT leaves only this helper, not the test that called it.
    void start_measuring() {
        tdc->start_requested(1000);
        ASSERT_TRUE(log.wait_for(1));
        ASSERT_EQ(log.events, QStringList{"MeasurementStarted"});
        log.events.clear();
    }

    // Counts over all recorded calls, so a test that looks at one step subtracts the count taken
    // before it.
    static int count(const std::string& name) {
        int n = 0;
        for (const auto& call : fake_tdc::call_names()) n += call == name;
        return n;
    }
};

TEST_F(TdcTest, ConnectAnnouncesTheRegionAndOpensTheUsedMemoryPipe) {
    tdc->connection_requested();
    ASSERT_TRUE(log.wait_for(3));
    EXPECT_EQ(log.events, (QStringList{"Initializing", "CameraROIChanged 10 100 20 50", "Connected"}));
    EXPECT_EQ(fake_tdc::call_names(),
              (Names{"zk_tdc_init_inifile", "zk_tdc_get_binsize2", "zk_tdc_set_complete_callback2",
                     "zk_tdc_cam_get_properties", "zk_tdc_cam_get_roi", "zk_pipe_open2"}));
    const auto calls = fake_tdc::calls();
    EXPECT_EQ(std::string(calls[0].record.begin(), calls[0].record.end()), "tdc_gpx3.ini");
    // Entry 5 is the pipe call, the sixth name in the list above, and its first argument is the
    // device handle.
    EXPECT_EQ(calls[5].args, (std::vector<int64_t>{0, 100}));
    // Handle 0 is a valid device, so whether a handle is held is checked apart from its value and
    // before it is dereferenced.
    ASSERT_TRUE(tdc->device_handle());
    EXPECT_EQ(*tdc->device_handle(), 0);
    EXPECT_DOUBLE_EQ(tdc->bin_size(), 0.0125);

    QSignalSpy used(tdc.get(), &Tdc::used_mem_value);
    fake_tdc::used_mem(0, 1234);
    ASSERT_TRUE(used.wait(20000));
    EXPECT_EQ(used.at(0).at(0).toUInt(), 1234u);
}

TEST_F(TdcTest, CameraFlagsFollowThePropertyRecord) {
    // A flag of 7 counts as set just like 1. With a negative result both flags stay off, although
    // the record says 1 for both.
    const struct {
        int result, blob, srm;
        bool blob_supported, srm_supported;
    } table[] = {
        {0, 1, 0, true, false}, {0, 0, 7, false, true}, {-97, 1, 1, false, false}, {-9000, 1, 1, false, false}};
    for (const auto& row : table) {
        fake_tdc::set_cam_properties(row.result, row.blob, row.srm, 1);
        connect_device();
        EXPECT_EQ(tdc->blob_supported(), row.blob_supported) << row.result;
        EXPECT_EQ(tdc->blob_srm_supported(), row.srm_supported) << row.result;
        // Disconnects again, so that the next row makes a new connect and reads its own property
        // record.
        tdc->connection_requested();
        ASSERT_TRUE(log.wait_for(2));
        log.events.clear();
    }
}

TEST_F(TdcTest, FailedConnectReportsTheStepsCodeAndReleasesTheHandle) {
    const struct {
        const char* call;
        int code;
    } table[] = {{"zk_tdc_init_inifile", -9}, {"zk_tdc_get_binsize2", -5}, {"zk_tdc_set_complete_callback2", -3}};
    for (const auto& row : table) {
        fake_tdc::reset();
        fake_tdc::script(row.call, {row.code});
        log.events.clear();
        tdc->connection_requested();
        ASSERT_TRUE(log.wait_for(3));
        // QString::arg fills both places marked %1, so code -9 gives "Code: -9" and "text of -9".
        EXPECT_EQ(log.events, (QStringList{"Initializing",
                                           QString("Error Device: Could not initialize device\nCode: %1\n"
                                                   "Description: text of %1")
                                               .arg(row.code),
                                           "InitFailed"}))
            << row.call;
        EXPECT_FALSE(tdc->device_handle());
        // In the second and third rows the init call has already succeeded, so zero open devices
        // means that the handle was given back.
        EXPECT_EQ(fake_tdc::open_devices(), 0) << row.call;
    }
}

TEST_F(TdcTest, OverlappingConnectsKeepOnlyTheDeviceStoredLast) {
    // The gate holds both connects under way at once. Without it the first could finish early, and
    // the second request would then be a disconnect.
    fake_tdc::close_gate();
    tdc->connection_requested();
    tdc->connection_requested();
    fake_tdc::wait_at_gate(2);
    fake_tdc::open_gate();
    // Each connect announces three events, which makes six. The two may interleave, so the events
    // are counted below instead of compared as a list.
    ASSERT_TRUE(log.wait_for(6));
    EXPECT_EQ(log.events.count("Initializing"), 2);
    EXPECT_EQ(log.events.count("Connected"), 2);
    EXPECT_EQ(log.events.last(), "Connected");
    EXPECT_EQ(count("zk_tdc_deinit2"), 1);
    EXPECT_EQ(fake_tdc::open_devices(), 1);
    ASSERT_TRUE(tdc->device_handle());
    const auto calls = fake_tdc::calls();
    // The one closed handle must not be the kept one, or the controller would go on with a dead
    // device.
    for (const auto& call : calls) {
        if (call.name == "zk_tdc_deinit2") {
            EXPECT_NE(call.args[0], *tdc->device_handle());
        }
    }
}

TEST_F(TdcTest, DisconnectAnnouncesItsStartAndEnd) {
    connect_device();
    tdc->connection_requested();
    ASSERT_TRUE(log.wait_for(2));
    EXPECT_EQ(log.events, (QStringList{"Deinitializing", "Disconnected"}));
    EXPECT_FALSE(tdc->device_handle());
    EXPECT_EQ(fake_tdc::open_devices(), 0);
}

TEST_F(TdcTest, StartWithoutDeviceIsAnError) {
    tdc->start_requested(1000);
    ASSERT_TRUE(log.wait_for(1));
    // Unlike a refusal by the library, this text has no Code and Description lines.
    EXPECT_EQ(log.events, QStringList{"Error Device: Could not start acquisition\nDevice is not initialized"});
}

TEST_F(TdcTest, StartRetriesTenTimes) {
    connect_device();
    // Ten refusals use up the attempts and give a single error event. In the second row three
    // codes fail, -5 being retried like -11, and the fourth call succeeds without a word about the
    // failures.
    const struct {
        std::vector<int> results;
        int calls;
        QStringList events;
        bool measuring;
    } table[] = {
        {std::vector<int>(10, -11),
         10,
         {"Error Device: Could not start acquisition\nCode: -11\nDescription: text of -11"},
         false},
        {{-11, -11, -5}, 4, {"MeasurementStarted"}, true},
    };
    for (const auto& row : table) {
        fake_tdc::script("zk_tdc_start_measure2", row.results);
        const int before = count("zk_tdc_start_measure2");
        tdc->start_requested(1000);
        ASSERT_TRUE(log.wait_for(1));
        EXPECT_EQ(log.events, row.events);
        EXPECT_EQ(count("zk_tdc_start_measure2") - before, row.calls);
        EXPECT_EQ(tdc->is_measuring(), row.measuring);
        log.events.clear();
    }
    // Measuring already: nothing is called and nothing announced.
    const int before = count("zk_tdc_start_measure2");
    tdc->start_requested(1000);
    // There is no event to wait for, so the event loop runs for a while to let a wrong one arrive.
    QTest::qWait(50);
    EXPECT_EQ(count("zk_tdc_start_measure2"), before);
    EXPECT_TRUE(log.events.isEmpty());
}

TEST_F(TdcTest, StopCallsTheLibraryOnlyWhileMeasuringAndToleratesMinus11) {
    connect_device();
    tdc->stop_requested();
    EXPECT_EQ(count("zk_tdc_interrupt2"), 0);
    start_measuring();
    // The first stop gets -11 and stays silent, the second gets -5 and reports it. That both reach
    // the library shows that a failed stop can be repeated.
    fake_tdc::script("zk_tdc_interrupt2", {-11, -5});
    tdc->stop_requested();
    tdc->stop_requested();
    ASSERT_TRUE(log.wait_for(1));
    EXPECT_EQ(log.events, QStringList{"Error Device: Could not stop acquisition\nCode: -5\nDescription: text of -5"});
    EXPECT_EQ(count("zk_tdc_interrupt2"), 2);
    EXPECT_TRUE(tdc->is_measuring()); // only the completion ends it
}

TEST_F(TdcTest, CompletionReasonsBecomeEvents) {
    connect_device();
    // The events listed are those of the reason alone, without the marker's "Idle". Reasons 4 and
    // -90 leave the measurement running.
    const struct {
        int reason;
        QStringList events;
        bool measuring;
    } table[] = {
        {1, {"MeasurementFinished 1"}, false},
        {2, {"MeasurementFinished 2", "Idle"}, false},
        {3, {"MeasurementFinished 3", "Idle"}, false},
        {4, {"Idle"}, true},
        {-90, {}, true},
    };
    for (const auto& row : table) {
        start_measuring();
        fake_tdc::complete(0, row.reason);
        // A reason 4 after it marks the end of what the reason caused.
        fake_tdc::complete(0, 4);
        // The extra one is the marker: reason 2 waits for three events, reason -90 for the
        // marker's "Idle" alone.
        ASSERT_TRUE(log.wait_for(row.events.size() + 1));
        QStringList expected = row.events;
        expected << "Idle";
        EXPECT_EQ(log.events, expected) << row.reason;
        EXPECT_EQ(tdc->is_measuring(), row.measuring) << row.reason;
        log.events.clear();
        // A measurement still running is ended here, because a start while measuring announces
        // nothing and start_measuring in the next row would wait in vain.
        if (row.measuring) {
            fake_tdc::complete(0, 1);
            ASSERT_TRUE(log.wait_for(1));
            log.events.clear();
        }
    }
}

TEST_F(TdcTest, CompletionDuringDisconnectNeitherDeadlocksNorIsLost) {
    connect_device();
    start_measuring();
    // The library delivers a user interrupt while it closes the device.
    fake_tdc::complete_on_deinit(2);
    // The completion arrives inside the closing call. A controller that held a lock there which
    // its completion handling also takes would hang, and the wait for four events would fail.
    tdc->connection_requested();
    ASSERT_TRUE(log.wait_for(4));
    EXPECT_EQ(log.events, (QStringList{"Deinitializing", "MeasurementFinished 2", "Idle", "Disconnected"}));
    EXPECT_FALSE(tdc->is_measuring());
}

TEST_F(TdcTest, DestructionWaitsForAConnectAndClosesTheDevice) {
    fake_tdc::close_gate();
    tdc->connection_requested();
    fake_tdc::wait_at_gate(1);
    // Another thread opens the gate because the destructor blocks this one until the connect is
    // through.
    std::thread opener([] { fake_tdc::open_gate(); });
    tdc.reset();
    // A std::thread destroyed without being joined would end the program.
    opener.join();
    EXPECT_EQ(count("zk_tdc_deinit2"), 1);
    EXPECT_EQ(fake_tdc::open_devices(), 0);
}

TEST_F(TdcTest, DestructionClosesAConnectedDevice) {
    connect_device();
    tdc.reset();
    EXPECT_EQ(count("zk_tdc_deinit2"), 1);
}

TEST_F(TdcTest, ImagePipeNeedsADeviceAndReportsARefusal) {
    int error = 0;
    EXPECT_EQ(create_image_pipe(tdc->device_handle(), PipeImage2dParams(PipeImage2dParamsPOD()), &error), nullptr);
    EXPECT_EQ(error, -10);
    connect_device();
    fake_tdc::script("zk_pipe_open2", {-7});
    // With a device present the library's own code comes back through error, in place of the -10
    // above.
    EXPECT_EQ(create_image_pipe(tdc->device_handle(), PipeImage2dParams(PipeImage2dParamsPOD()), &error), nullptr);
    EXPECT_EQ(error, -7);
    PipeImage2dParamsPOD small;
    small.xsize = small.ysize = 8;
    // The one scripted refusal is used up, so this open succeeds. The pipe is a local object and
    // is gone before the fixture is torn down.
    std::unique_ptr<PipeImage2d> thread(create_image_pipe(tdc->device_handle(), PipeImage2dParams(small), &error));
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->isRunning());
}

} // namespace
