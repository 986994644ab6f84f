/*
 * Reads the device temperatures once a second while somebody wants them, a device is connected and
 * no measurement runs, and emits each successful reading as newValue. start() and stop() count the
 * users, while the device events arriving through cmd() keep the two flags that timer_tick()
 * checks.
 */
#include "tdc/TemperatureProvider.h"

TemperatureProvider::TemperatureProvider(iTemperatureHost& host, QObject* parent)
    : QObject(parent), host_(host), timer_(new QTimer(this)) {
    qRegisterMetaType<Temperatures>("Temperatures");
    connect(timer_, &QTimer::timeout, this, &TemperatureProvider::timer_tick);
}

void TemperatureProvider::start() {
    // Only the first user starts the timer, with an immediate reading where allowed; each start()
    // needs its own stop().
    if (users_++ > 0) return;
    if (connected_ && !measuring_) read();
    timer_->start(1000);
}

void TemperatureProvider::stop() {
    if (users_ <= 0) return;
    if (--users_ == 0) timer_->stop();
}

void TemperatureProvider::cmd(pHEvent event) { event->accept(*this); }

void TemperatureProvider::timer_tick() {
    // The timer goes on during a measurement; only the reads pause, so that
    // they do not disturb it.
    if (measuring_ || !connected_) return;
    read();
}

void TemperatureProvider::read() {
    // A failed read emits nothing, so receivers keep their last value.
    if (const auto value = host_.get_temperatures()) emit newValue(*value);
}

void TemperatureProvider::on_connected(const HEventConnected&) {
    connected_ = true;
    measuring_ = false;
}

void TemperatureProvider::on_disconnected(const HEventDisconnected&) {
    connected_ = false;
    measuring_ = false;
}

void TemperatureProvider::on_measurement_started(const HEventMeasurementStarted&) { measuring_ = true; }

void TemperatureProvider::on_measurement_finished(const HEventMeasurementFinished&) { measuring_ = false; }
