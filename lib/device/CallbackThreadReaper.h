#pragma once

#include <memory>

class CbfThread;

// Ends a callback thread whose device was closed from inside the thread's
// own completion callback: that thread cannot join itself, and its object
// must outlive the callback that is still running on it. A helper thread
// joins it once the callback has returned, then destroys it.
//
// The thread must have been told to stop.
void reap_callback_thread(std::unique_ptr<CbfThread> thread);

// Waits until every callback thread handed over so far has been joined and
// destroyed.
void wait_for_reaped_callback_threads();
