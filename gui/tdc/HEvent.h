/*
 * Carries each device event as an immutable object behind a shared pointer, so one emit can reach
 * several receivers, also through queued signals, without copying the event itself. A receiver
 * passes itself to accept(), and the event calls back the one handler that belongs to its class,
 * so no receiver needs a type test or a cast. A new event needs its class, a handler in
 * iHEventAcceptor and an empty body in HEventAcceptorBase.
 */
#pragma once
// Device events: what happens to the device, told by the device controller
// to windows and panels, handled by double dispatch.

#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <cstdint>
#include <memory>

// Statistics block of a finished measurement, copy-on-write; zeros when
// default-made.
class StatData {
public:
    static constexpr int block_bytes = 88;
    StatData();
    // Reading through the const pointer does not detach, so copies go on sharing one block; the
    // address holds only as long as a StatData keeps that block alive.
    const unsigned char* bytes() const { return d_->bytes; }

private:
    // QSharedData supplies the atomic reference count that QSharedDataPointer works with.
    struct Block : QSharedData {
        unsigned char bytes[block_bytes] = {};
    };
    QSharedDataPointer<Block> d_;
};

class iHEventAcceptor;

class iHEvent {
public:
    virtual ~iHEvent() = default;
    virtual void accept(iHEventAcceptor& acceptor) const = 0;
};

using pHEvent = std::shared_ptr<iHEvent>;

class HEventCameraROIChanged;
class HEventInitFailed;
class HEventDeinitializing;
class HEventInitializing;
class HEventIdle;
class HEventMeasurementFinished;
class HEventMeasurementStarted;
class HEventDisconnected;
class HEventConnected;
class HEventError;

// Every handler is pure virtual, so a class that implements this directly fails to compile until
// it handles a newly added event.
class iHEventAcceptor {
public:
    virtual ~iHEventAcceptor() = default;
    virtual void on_camera_roi_changed(const HEventCameraROIChanged& event) = 0;
    virtual void on_init_failed(const HEventInitFailed& event) = 0;
    virtual void on_deinitializing(const HEventDeinitializing& event) = 0;
    virtual void on_initializing(const HEventInitializing& event) = 0;
    virtual void on_idle(const HEventIdle& event) = 0;
    virtual void on_measurement_finished(const HEventMeasurementFinished& event) = 0;
    virtual void on_measurement_started(const HEventMeasurementStarted& event) = 0;
    virtual void on_disconnected(const HEventDisconnected& event) = 0;
    virtual void on_connected(const HEventConnected& event) = 0;
    virtual void on_error(const HEventError& event) = 0;
};

// For receivers that want only some events.
class HEventAcceptorBase : public iHEventAcceptor {
public:
    void on_camera_roi_changed(const HEventCameraROIChanged&) override {}
    void on_init_failed(const HEventInitFailed&) override {}
    void on_deinitializing(const HEventDeinitializing&) override {}
    void on_initializing(const HEventInitializing&) override {}
    void on_idle(const HEventIdle&) override {}
    void on_measurement_finished(const HEventMeasurementFinished&) override {}
    void on_measurement_started(const HEventMeasurementStarted&) override {}
    void on_disconnected(const HEventDisconnected&) override {}
    void on_connected(const HEventConnected&) override {}
    void on_error(const HEventError&) override {}
};

// Has to be expanded inside each event class: only there does *this have the concrete type that
// the handler's parameter asks for.
#define ZK_HEVENT_ACCEPT(handler) \
    void accept(iHEventAcceptor& acceptor) const override { acceptor.handler(*this); }

class HEventCameraROIChanged : public iHEvent {
public:
    // Takes sizes, not maxima: xmin 0 with xsize 4096 stands for columns 0..4095.
    HEventCameraROIChanged(int32_t xmin, int32_t xsize, int32_t ymin, int32_t ysize)
        : xmin(xmin), xsize(xsize), ymin(ymin), ysize(ysize) {}
    ZK_HEVENT_ACCEPT(on_camera_roi_changed)
    const int32_t xmin, xsize, ymin, ysize;
};

class HEventInitFailed : public iHEvent {
public:
    ZK_HEVENT_ACCEPT(on_init_failed)
};

class HEventDeinitializing : public iHEvent {
public:
    ZK_HEVENT_ACCEPT(on_deinitializing)
};

class HEventInitializing : public iHEvent {
public:
    ZK_HEVENT_ACCEPT(on_initializing)
};

class HEventIdle : public iHEvent {
public:
    ZK_HEVENT_ACCEPT(on_idle)
};

class HEventMeasurementFinished : public iHEvent {
public:
    // Tdc passes on the library's completion reason here, which is 1, 2 or 3.
    HEventMeasurementFinished(int completion_type, const StatData& stat)
        : completion_type(completion_type), stat(stat) {}
    ZK_HEVENT_ACCEPT(on_measurement_finished)
    const int completion_type;
    const StatData stat;
};

class HEventMeasurementStarted : public iHEvent {
public:
    ZK_HEVENT_ACCEPT(on_measurement_started)
};

class HEventDisconnected : public iHEvent {
public:
    ZK_HEVENT_ACCEPT(on_disconnected)
};

class HEventConnected : public iHEvent {
public:
    ZK_HEVENT_ACCEPT(on_connected)
};

class HEventError : public iHEvent {
public:
    HEventError(const QString& title, const QString& text) : title(title), text(text) {}
    ZK_HEVENT_ACCEPT(on_error)
    const QString title;
    const QString text;
};

#undef ZK_HEVENT_ACCEPT

// Makes the types known to Qt's meta-type system; the Tdc constructor also registers them by name
// for queued connections.
Q_DECLARE_METATYPE(pHEvent)
Q_DECLARE_METATYPE(StatData)
