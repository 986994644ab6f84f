#pragma once

#include "vocabulary/contracts/EOMAcceptor.h"

namespace device {

// The measurement state of one device as its users see it: end notices from
// the data processing and the transport module, and start and stop requests
// from client threads. The floors above reach the device's control thread
// only through here.
class iControlRunningIdle : public vocabulary::EOMAcceptor {
public:
    // Reasons of stop().
    static constexpr int kStopByUser = 0;
    static constexpr int kStopBufferFull = 1;

    // Acquisition end reported by the transport module; never blocks.
    virtual void acquisition_finished() = 0;
    // Ends the thread even while a measurement runs; never blocks.
    virtual void terminate() = 0;
    // error::NotReady -11 "ControlThread[150]: Not ready" exactly when
    // is_busy; returns 0 once the start has been handed to the reader.
    virtual int start_measure(int ms) = 0;
    // error::NotReady -11 "ControlThread[173]: Not ready" while no start runs.
    virtual void stop(int reason) = 0;
    // Acquisitions per start, from the next start on.
    virtual void set_iterations(int count) = 0;
    // True from a start's acceptance while a measurement runs or data-stream
    // ends are outstanding: the device's status.
    virtual bool is_busy() const = 0;
    virtual void start_thread() = 0;
    virtual void join() = 0;
};

} // namespace device
