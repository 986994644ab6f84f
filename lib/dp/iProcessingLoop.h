#pragma once

namespace dp {

// One processing loop of the data-processing thread, whichever kind: set up
// (and the activation reported) before it runs, then run once on the thread.
class iProcessingLoop {
public:
    virtual ~iProcessingLoop() = default;
    // Until the producer reports closed.
    virtual void run() = 0;
};

} // namespace dp
