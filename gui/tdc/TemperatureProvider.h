#pragma once
// Polls the camera head's temperatures once a second while somebody wants
// them, the device is connected and no measurement runs.

#include "tdc/HEvent.h"
#include "tdc/iTemperatureHost.h"
#include "tdc/Temperatures.h"

#include <QObject>
#include <QTimer>

class TemperatureProvider : public QObject, public HEventAcceptorBase {
    Q_OBJECT
public:
    TemperatureProvider(iTemperatureHost& host, QObject* parent);

    // Counted: the timer runs from the first start to the matching last stop.
    void start();
    void stop();

    int users() const { return users_; }
    bool timer_active() const { return timer_->isActive(); }

signals:
    void newValue(Temperatures value);

public slots:
    // The device events; whoever makes the poller feeds them, queued.
    void cmd(pHEvent event);

private slots:
    void timer_tick();

private:
    void on_connected(const HEventConnected& event) override;
    void on_disconnected(const HEventDisconnected& event) override;
    void on_measurement_started(const HEventMeasurementStarted& event) override;
    void on_measurement_finished(const HEventMeasurementFinished& event) override;
    void read();

    iTemperatureHost& host_;
    bool measuring_ = false;
    bool connected_ = false;
    int users_ = 0;
    QTimer* timer_;
};
