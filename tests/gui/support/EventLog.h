#pragma once
// Collects the device events that reach a receiver on the GUI thread as
// short texts, the way a window would see them.

#include "tdc/HEvent.h"

#include <QObject>
#include <QStringList>
#include <QTest>

class EventLog : public QObject, public iHEventAcceptor {
    Q_OBJECT
public:
    QStringList events;

    // Waits (generously; only a hang fails) until `count` events arrived.
    bool wait_for(int count) {
        return QTest::qWaitFor([&] { return events.size() >= count; }, 20000);
    }

public slots:
    void cmd(pHEvent event) { event->accept(*this); }

public:
    void on_camera_roi_changed(const HEventCameraROIChanged& e) override {
        events << QString("CameraROIChanged %1 %2 %3 %4").arg(e.xmin).arg(e.xsize).arg(e.ymin).arg(e.ysize);
    }
    void on_init_failed(const HEventInitFailed&) override { events << "InitFailed"; }
    void on_deinitializing(const HEventDeinitializing&) override { events << "Deinitializing"; }
    void on_initializing(const HEventInitializing&) override { events << "Initializing"; }
    void on_idle(const HEventIdle&) override { events << "Idle"; }
    void on_measurement_finished(const HEventMeasurementFinished& e) override {
        events << QString("MeasurementFinished %1").arg(e.completion_type);
    }
    void on_measurement_started(const HEventMeasurementStarted&) override { events << "MeasurementStarted"; }
    void on_disconnected(const HEventDisconnected&) override { events << "Disconnected"; }
    void on_connected(const HEventConnected&) override { events << "Connected"; }
    void on_error(const HEventError& e) override { events << "Error " + e.title + ": " + e.text; }
};
