#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "ClientRecorder.h"
#include "StartPlan.h"

namespace start_slices {

// How long the runner waits before it calls something a hang. Only guards:
// nothing is asserted about how long anything takes.
struct Guards {
    // A start that delivers no new end of a measurement for this long is
    // taken to be one the stream no longer ends.
    std::chrono::milliseconds quiet;
    // A start never runs longer than this.
    std::chrono::milliseconds longest;
    // Waits for the status to read idle, for a start to be made, for a
    // completion after an interrupt.
    std::chrono::milliseconds wait;
};

// What became of one start of a plan.
struct StartOutcome {
    PlannedStart plan;
    int set_result = 0;       // of zk_tdc_set_iteration_number2
    bool made = false;        // zk_tdc_start_measure2 was called
    bool idle_before = false; // the status read idle before that call
    int start_result = 0;     // its result
    size_t segment = 0;       // of the recorder's notes after the client's mark before the call
    bool retried = false;     // refused where the plan put it, made again by the main thread
    int retry_result = 0;
    size_t retry_segment = 0;
    bool interrupted = false; // the client interrupted it as planned
    int interrupt_result = 0;
    // An interrupt the plan made for an earlier start was accepted after
    // this start was made: the client names no start, so it may have
    // stopped this one.
    bool stray_interrupt = false;
    bool completed = false;  // a completion came within the guards
    bool forced = false;     // the guards ran out: the runner interrupted it
    bool idle_after = false; // the status read idle after its completion
};

// Everything a run of a plan on one freshly opened device gave.
struct RunRecord {
    int handle = -1;                  // of the open, negative when refused
    std::vector<StartOutcome> starts; // those the runner got to
    std::vector<ClientRecorder::Note> notes;
    std::vector<ClientRecorder::Tally> tallies;
    std::vector<statistics_t> blocks;   // the first statistics blocks, whole
    bool stuck = false;                 // a start was never made, or did not complete even after an interrupt
    unsigned long long trace_bytes = 0; // of "cesys.txt" after the run
};

// Opens a simulated device from `ini`, runs `plan` on it (each start made by
// the thread the plan names, interrupted when the plan says, waited for within
// the guards) and closes it again. Runs in the current directory, where data
// processing one on a board of 16-bit units writes its trace, which the run
// measures and removes. Keeps notes as a ClientRecorder of these limits.
RunRecord run_plan(const std::string& ini, const StartPlan& plan, const Guards& guards, size_t note_limit,
                   size_t total_note_limit);

} // namespace start_slices
