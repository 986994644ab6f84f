/*
 * Judges each start from its own outcome and recorded callbacks, without comparing it to the long
 * run, and returns one line of text a violation. counts_in_effect works out the iteration count
 * that check_start takes as `count`, which may differ from the planned one. check_start returns
 * early where there is nothing further to judge and otherwise gathers violations side by side, so
 * one start can yield several lines. check_marks is a separate pass over the events kept inside
 * measurements.
 */
#include "StartChecks.h"

#include "DataMarks.h"

namespace start_slices {
namespace {

std::string count_of(size_t n, const char* what) { return std::to_string(n) + " " + what; }

} // namespace

// Gives one entry a start, made or not, so indices match `starts`. A count that was not taken
// leaves the earlier one in force: plans of 5, 7 and 3 with set results 1, 0 and 1 give 5, 5 and
// 3.
std::vector<unsigned> counts_in_effect(const std::vector<StartOutcome>& starts) {
    std::vector<unsigned> counts;
    unsigned count = 1;
    for (const StartOutcome& s : starts) {
        if (s.set_result == 1) count = s.plan.iterations;
        counts.push_back(count);
    }
    return counts;
}

std::vector<std::string> check_start(const StartOutcome& start, const HeardStart& heard, unsigned count,
                                     bool long_run_ended) {
    std::vector<std::string> v;
    if (!start.made) return v;
    if (start.start_result != 0) {
        v.push_back("refused with " + std::to_string(start.start_result) +
                    (start.idle_before ? " although the status read idle" : "; the status never read idle"));
        // The refusal stays reported even when the retry was accepted, but only an accepted retry
        // leaves a run whose callbacks can be judged.
        if (!start.retried || start.retry_result != 0) return v;
    }
    // The checks below read the first reason, so an empty list has to return here.
    if (heard.reasons.empty()) {
        v.push_back(start.forced ? "no completion, even after the runner's interrupt" : "no completion");
        return v;
    }
    if (heard.reasons.size() > 1) v.push_back(count_of(heard.reasons.size(), "completions"));
    const int reason = heard.reasons[0];
    // An interrupt that was refused does not count: it can neither explain reason 2 nor excuse a
    // start that had to be forced.
    const bool client_interrupted = start.interrupted && start.interrupt_result == 0;
    if (reason != ZK_REASON_MEASUREMENT_COMPLETE && reason != ZK_REASON_USER_INTERRUPT)
        v.push_back("completion reason " + std::to_string(reason));
    // Reason 2 has three valid explanations: the client's accepted interrupt, the runner's own, or
    // one aimed at an earlier start that may have hit this one.
    if (reason == ZK_REASON_USER_INTERRUPT && !client_interrupted && !start.forced && !start.stray_interrupt)
        v.push_back(start.interrupted ? "completion reason 2, though the client's interrupt of it was refused with " +
                                            std::to_string(start.interrupt_result)
                                      : "completion reason 2, but nobody interrupted the start");
    if (start.forced && !client_interrupted && long_run_ended)
        v.push_back("did not end by itself (the runner interrupted it), while the long run did");
    const size_t ends = heard.tally.ends;
    // A flood is told below.
    if (start.forced && client_interrupted && ends <= count)
        v.push_back("the client's interrupt brought no completion in time");
    if (heard.late > 0) v.push_back(count_of(heard.late, "callbacks after the completion"));
    if (heard.left_open) v.push_back("a measurement was still open at the completion");
    if (heard.outside_events > 0) v.push_back(count_of(heard.outside_events, "events outside a measurement"));
    if (heard.outside_statistics > 0)
        v.push_back(count_of(heard.outside_statistics, "statistics blocks outside a measurement"));
    if (heard.ends_without_start > 0)
        v.push_back(count_of(heard.ends_without_start, "end-of-measurement callbacks without a start callback"));
    if (!start.idle_after) v.push_back("the status did not read idle after the completion");

    // At most one of these branches reports. With a count of 2, three ends are a flood, and one
    // whole measurement with reason 1 is too few; the same one with reason 2 passes, since an
    // interrupt may come before the count is reached.
    if (count == 0) {
        if (heard.tally.measurements > 0 || heard.tally.events > 0)
            v.push_back("a start of 0 iterations delivered " + count_of(heard.tally.measurements, "measurements") +
                        " and " + count_of(heard.tally.events, "events"));
    } else if (ends > count) {
        v.push_back("more ends than iterations (a flood when many): " +
                    count_of(ends, "end-of-measurement callbacks") + " for " + std::to_string(count) + " iterations");
    } else if (reason == ZK_REASON_MEASUREMENT_COMPLETE) {
        // Measurements from a start callback to an end callback; the ends
        // when not every callback was kept.
        const size_t whole = heard.truncated() ? ends : heard.measurements.size();
        if (whole != count)
            v.push_back("ended by itself after " + count_of(whole, "measurements") + " of " + std::to_string(count) +
                        " iterations");
    }
    return v;
}

// Counts over both kinds of events and gives a single line however many are marked. Events outside
// a measurement are not looked at here; check_start reports those.
std::vector<std::string> check_marks(const HeardStart& heard, const ProcessingSetup& setup) {
    size_t marked = 0;
    for (const Measurement& m : heard.measurements)
        for (const auto* events : {&m.tdc, &m.dld})
            for (const ClientRecorder::Note& n : *events) marked += marks::marked(n, setup) ? 1 : 0;
    if (marked == 0) return {};
    return {count_of(marked, "events made of data words that lie between measurements")};
}

} // namespace start_slices
