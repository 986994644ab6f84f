// The temperature poller and the temperatures window against the fake
// library: when temperatures are read, how they are shown, and the fan speed
// across connects.

#include "camera/CamTemperatures.h"
#include "shell/AppMediator.h"
#include "tdc/Tdc.h"
#include "tdc/TemperatureProvider.h"

#include "gui/support/EventLog.h"
#include "FakeTdc.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <memory>

namespace {

using Names = std::vector<std::string>;

// Checks when the temperature provider asks the library for values, and how the window shows them
// and handles the fan speed. The controller and the provider belong to an AppMediator, and the
// controller's events are copied into a log. Helpers wait for an event by name and then let queued
// deliveries finish, so that provider and window are up to date before a check. Timer ticks are
// triggered by hand. Library calls are examined either since the last look or over the whole
// history.
class TemperaturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_tdc::reset();
        mediator = std::make_unique<AppMediator>();
        tdc = mediator->tdc();
        provider = tdc->temperature_provider();
        // A queued connection fills the log in the thread that owns it, whichever thread emits the
        // event.
        QObject::connect(tdc, &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
    }
    void TearDown() override {
        // The window was built on the mediator's pointer, so it goes first. The tests leave
        // devices connected, and the count of open devices can reach zero only once the mediator
        // has gone.
        window.reset();
        mediator.reset();
        EXPECT_EQ(fake_tdc::open_devices(), 0);
        fake_tdc::reset();
    }

    // Waits until the controller's event has reached every receiver.
    void wait_for(const QString& event) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.events.contains(event); }, 20000)) << event.toStdString();
        // The log may get the event before other receivers do, so one more pass delivers what is
        // still queued.
        QCoreApplication::processEvents();
        log.events.clear();
    }
    // Call this only while disconnected: the same request on a connected device would disconnect
    // it, and the wait for "Connected" would time out.
    void connect_device() {
        tdc->connection_requested();
        wait_for("Connected");
    }
    void disconnect_device() {
        tdc->connection_requested();
        wait_for("Disconnected");
    }
    void start_measuring() {
        tdc->start_requested(1000);
        wait_for("MeasurementStarted");
    }
    void finish_measuring() {
        // The handle is read anew because it changes with a reconnect: the first connect has 0,
        // the second 1. It must be present, or the dereference is undefined.
        fake_tdc::complete(*tdc->device_handle(), 1);
        wait_for("MeasurementFinished 1");
    }
    // A direct invocation has run the slot by the time it returns, so its calls and signals can be
    // counted at once.
    void tick() { QMetaObject::invokeMethod(provider, "timer_tick", Qt::DirectConnection); }

    // Calls of `name` since the last look.
    int new_calls(const std::string& name) {
        // The mark moves to the end of the list whatever the name, so calls of other names are
        // passed over too. With 10 calls seen and 12 recorded, only entries 10 and 11 are
        // compared.
        const auto names = fake_tdc::call_names();
        int n = 0;
        for (size_t i = seen_; i < names.size(); ++i) n += names[i] == name;
        seen_ = names.size();
        return n;
    }
    std::vector<fake_tdc::Call> calls_of(const std::string& name) {
        std::vector<fake_tdc::Call> found;
        for (auto& call : fake_tdc::calls())
            if (call.name == name) found.push_back(call);
        return found;
    }

    EventLog log;
    std::unique_ptr<AppMediator> mediator;
    Tdc* tdc = nullptr;
    TemperatureProvider* provider = nullptr;
    std::unique_ptr<CamTemperatures> window;
    size_t seen_ = 0;
};

const std::string read_temperatures = "zk_tdc_cam_get_temperatures";

TEST_F(TemperaturesTest, TemperaturesAreReadOnlyWhileConnectedAndNotMeasuring) {
    QSignalSpy values(provider, &TemperatureProvider::newValue);
    provider->start();
    EXPECT_TRUE(provider->timer_active());
    tick();
    EXPECT_EQ(new_calls(read_temperatures), 0);

    connect_device();
    tick();
    // The count covers the connect as well as the tick, so connecting alone reads nothing.
    EXPECT_EQ(new_calls(read_temperatures), 1);
    ASSERT_EQ(values.size(), 1);
    const auto value = values.at(0).at(0).value<Temperatures>();
    EXPECT_EQ(value.fpga, 40.5);
    EXPECT_EQ(value.cmos, 30.25);

    start_measuring();
    tick();
    tick();
    EXPECT_EQ(new_calls(read_temperatures), 0);
    // A measurement does not stop the timer; its ticks merely pass without a read.
    EXPECT_TRUE(provider->timer_active());

    finish_measuring();
    tick();
    EXPECT_EQ(new_calls(read_temperatures), 1);

    // The failed read is attempted but announces no value, so the spy stays at two: one from
    // before the measurement and one from after it.
    fake_tdc::script(read_temperatures, {-95});
    tick();
    EXPECT_EQ(new_calls(read_temperatures), 1);
    EXPECT_EQ(values.size(), 2);

    disconnect_device();
    tick();
    EXPECT_EQ(new_calls(read_temperatures), 0);
    provider->stop();
}

TEST_F(TemperaturesTest, FirstUserGetsAValueAtOnceWhenConnected) {
    connect_device();
    QSignalSpy values(provider, &TemperatureProvider::newValue);
    provider->start();
    // The value comes from within start(), with no tick and no event loop in between.
    EXPECT_EQ(values.size(), 1);
    // A second user waits for the timer like the first.
    provider->start();
    EXPECT_EQ(values.size(), 1);
    provider->stop();
    provider->stop();

    start_measuring();
    provider->start();
    // Still the one value from before: a first user who arrives during a measurement gets none at
    // once.
    EXPECT_EQ(values.size(), 1);
    provider->stop();
    finish_measuring();
}

TEST_F(TemperaturesTest, TimerRunsUntilTheLastUserStops) {
    EXPECT_FALSE(provider->timer_active());
    provider->start();
    provider->start();
    provider->stop();
    EXPECT_TRUE(provider->timer_active());
    EXPECT_EQ(provider->users(), 1);
    provider->stop();
    EXPECT_FALSE(provider->timer_active());
    // A stop too many counts nothing.
    provider->stop();
    EXPECT_EQ(provider->users(), 0);
    // Had the extra stop taken the count to -1, this start would only bring it to 0 and the timer
    // would stay off.
    provider->start();
    EXPECT_TRUE(provider->timer_active());
    provider->stop();
}

TEST_F(TemperaturesTest, WindowShowsOneDecimalAndDashesForZero) {
    window = std::make_unique<CamTemperatures>(mediator.get());
    EXPECT_EQ(window->windowTitle(), "Tessel2Vantorix Temperatures");
    // Dashes depend on the value itself and not on the rounded text: 0.04 shows as 0.0, while -0.0
    // equals zero and gives dashes. 30.26 rounds up to 30.3.
    const struct {
        Temperatures value;
        QString fpga, cmos;
    } cases[] = {
        {{40.5, 30.26}, "40.5 \u00B0C", "30.3 \u00B0C"},
        {{0.0, -5.0}, "---", "-5.0 \u00B0C"},
        {{12.0, 0.0}, "12.0 \u00B0C", "---"},
        {{0.04, -0.0}, "0.0 \u00B0C", "---"},
    };
    for (const auto& c : cases) {
        window->slotNewValues(c.value);
        EXPECT_EQ(window->fpga_edit().text(), c.fpga);
        EXPECT_EQ(window->cmos_edit().text(), c.cmos);
    }
}

TEST_F(TemperaturesTest, WindowOpenedWithoutDeviceTakesTheFanSpeedOfTheFirstConnect) {
    window = std::make_unique<CamTemperatures>(mediator.get());
    EXPECT_EQ(fake_tdc::call_names(), Names{});
    EXPECT_FALSE(window->set_button().isEnabled());
    EXPECT_EQ(window->fpga_edit().text(), "");
    EXPECT_EQ(window->cmos_edit().text(), "");
    EXPECT_EQ(window->fan_speed_edit().text(), "");
    EXPECT_EQ(window->fan_speed_box().value(), 255);
    EXPECT_EQ(provider->users(), 1);

    connect_device();
    // The first connect takes the speed from the device, 128, and does not send the 255 the box
    // held until then.
    EXPECT_EQ(window->fan_speed_box().value(), 128);
    EXPECT_EQ(window->fan_speed_edit().text(), "128");
    EXPECT_TRUE(window->set_button().isEnabled());
    EXPECT_TRUE(calls_of("zk_tdc_cam_set_fanspeed").empty());

    // Later connects get the speed chosen in the window.
    window->fan_speed_box().setValue(200);
    disconnect_device();
    connect_device();
    // Choosing 200 in the box sends nothing by itself. It goes out once, with the second connect,
    // whose handle is 1.
    const auto sent = calls_of("zk_tdc_cam_set_fanspeed");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, (std::vector<int64_t>{1, 200}));
    EXPECT_EQ(window->fan_speed_box().value(), 200);

    window.reset();
    // The window was the only user, so closing it also stops the timer.
    EXPECT_EQ(provider->users(), 0);
    EXPECT_FALSE(provider->timer_active());
}

TEST_F(TemperaturesTest, WindowOpenedWhileConnectedSendsItsSpeedOnReconnect) {
    connect_device();
    window = std::make_unique<CamTemperatures>(mediator.get());
    EXPECT_EQ(window->fan_speed_box().value(), 128);
    EXPECT_EQ(window->fan_speed_edit().text(), "128");
    EXPECT_TRUE(window->set_button().isEnabled());
    // Being the provider's first user, the window gets a temperature at once without a tick.
    EXPECT_EQ(window->fpga_edit().text(), "40.5 \u00B0C");

    disconnect_device();
    connect_device();
    // Opening the window already took 128 from the device, so the reconnect counts as a later one
    // and sends that speed.
    const auto sent = calls_of("zk_tdc_cam_set_fanspeed");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, (std::vector<int64_t>{1, 128}));
}

TEST_F(TemperaturesTest, SetSendsTheChosenSpeedAndIsOffDuringMeasurements) {
    connect_device();
    window = std::make_unique<CamTemperatures>(mediator.get());
    window->fan_speed_box().setValue(35);
    // Called only to move the mark, so that the reads counted below are those the click causes and
    // not those of opening the window.
    new_calls("");
    window->set_button().click();
    const auto sent = calls_of("zk_tdc_cam_set_fanspeed");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, (std::vector<int64_t>{0, 35}));
    EXPECT_EQ(new_calls("zk_tdc_cam_get_parameter"), 2);

    start_measuring();
    EXPECT_FALSE(window->set_button().isEnabled());
    finish_measuring();
    EXPECT_TRUE(window->set_button().isEnabled());
}

} // namespace
