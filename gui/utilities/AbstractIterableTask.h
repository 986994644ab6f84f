// A long job cut into short steps, so that the GUI thread can run it step by
// step between its events (IterableTaskRunnerDlg).
#pragma once

#include <string>

class AbstractIterableTask {
public:
    virtual ~AbstractIterableTask() = default;
    // The number of steps, the progress maximum.
    virtual int nr_steps() = 0;
    // Prepares the job; a failure shows up in the first step.
    virtual void init() = 0;
    // Abandons the job and closes what init opened.
    virtual void cancel() = 0;
    // One step: true while more steps remain, false when the job has ended,
    // well or not.
    virtual bool step() = 0;
    // Empty when the job succeeded, otherwise the reason of its failure.
    virtual std::string error_text() = 0;
};
