#pragma once

namespace vocabulary {

// Where the data processing reports the end of a measurement. Called on the
// data-processing thread; an implementation must not block it.
class EOMAcceptor {
public:
    virtual ~EOMAcceptor() = default;
    // Called once for every end-of-measurement element of the stream, after
    // that measurement's statistics have reached the pipes. True when it was
    // the running start's last measurement: nothing more of that start may
    // reach the pipes.
    virtual bool end_of_measure() = 0;
    // The processing ended the running start where it stood, without an end
    // of the stream's own (after a stop whose end did not come in time). Any
    // measurement it had open was handed over before.
    virtual void start_ended_without_end() {}
};

} // namespace vocabulary
