#pragma once
// A device controller over the fake library, its events queued to a log,
// and a connection that both controller test files start the same way.

#include "tdc/Tdc.h"

#include "gui/support/EventLog.h"
#include "FakeTdc.h"

#include <gtest/gtest.h>

#include <memory>

class TdcFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fake_tdc::reset();
        fake_tdc::set_cam_roi(0, 10, 109, 20, 69);
        tdc = std::make_unique<Tdc>();
        QObject::connect(tdc.get(), &Tdc::cmd, &log, &EventLog::cmd, Qt::QueuedConnection);
    }
    void TearDown() override {
        tdc.reset();
        EXPECT_EQ(fake_tdc::open_devices(), 0);
        fake_tdc::reset();
    }

    // Connects and forgets the connection's events.
    void connect_device() {
        tdc->connection_requested();
        ASSERT_TRUE(log.wait_for(3));
        ASSERT_EQ(log.events.last(), "Connected");
        log.events.clear();
    }

    EventLog log;
    std::unique_ptr<Tdc> tdc;
};
