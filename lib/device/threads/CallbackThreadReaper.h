#pragma once

#include <memory>

namespace device {

class CbfThread;

// Takes over a callback thread whose device was closed from inside the
// thread's own completion callback: that thread cannot join itself, and its
// object must outlive the callback that is still running on it. One
// process-wide owner keeps such threads until wait_for_reaped_callback_threads
// joins them, or at the latest until the library is unloaded or the process
// ends.
//
// The thread must have been told to stop.
void reap_callback_thread(std::unique_ptr<CbfThread> thread);

// Joins and destroys every callback thread handed over so far, waiting for
// callbacks still running on them. Does nothing on a callback thread, so that
// one callback never waits for another.
void wait_for_reaped_callback_threads();

} // namespace device
