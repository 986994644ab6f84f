#pragma once

// Where the data processing reports the end of a measurement: called once
// for every end-of-measurement element of the stream, after that
// measurement's statistics have reached the pipes. Called on the
// data-processing thread; an implementation must not block it.
class EOMAcceptor {
public:
    virtual ~EOMAcceptor() = default;
    virtual void end_of_measure() = 0;
};
