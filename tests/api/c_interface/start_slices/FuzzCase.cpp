#include "FuzzCase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "DataMarks.h"
#include "HeardStart.h"
#include "SanitizerBuild.h"
#include "SimulatedDevice.h"
#include "SliceOracle.h"
#include "StartChecks.h"
#include "Transcript.h"
#include "support/ScratchCurrentDirectory.h"
#include "WordFile.h"

namespace start_slices {
namespace {

// How much longer the guards are under a sanitizer.
constexpr unsigned kBuildSlowdown = kSanitizer ? 3 : 1;

// Events kept a start and in all: far more than the long run of any
// generated case delivers, few enough for the sanitizers' memory when a
// start floods the client.
constexpr size_t kNoteLimit = 400000;
constexpr size_t kTotalNoteLimit = 1000000;
// The long run's count stays in the device's 16-bit register.
constexpr uint64_t kLongestRun = 65535;
// A trace beyond this has run away.
constexpr unsigned long long kTraceBound = 256ull << 20;

const ProcessingSetup& choose_setup(Rng& rng, const CaseChoice& choice) {
    if (!choice.setup.empty()) return *find_setup(choice.setup);
    const std::vector<ProcessingSetup>& all = processing_setups();
    return all[rng.below(all.size())];
}

FileKind choose_kind(Rng& rng, const CaseChoice& choice) {
    FileKind kind;
    if (!choice.file_kind.empty() && file_kind_of(choice.file_kind, kind)) return kind;
    return random_file_kind(rng);
}

void add(std::vector<std::string>& to, const std::string& prefix, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) to.push_back(prefix + line);
}

std::vector<std::string> check_trace(const RunRecord& run, const std::string& name) {
    if (run.trace_bytes <= kTraceBound) return {};
    return {name + ": the trace file cesys.txt grew to " + std::to_string(run.trace_bytes >> 20) + " MiB"};
}

// The long run's measurements to compare with: all when it ended by itself,
// else all but the last, which the runner's interrupt may have cut.
LongRun long_run_of(HeardStart heard, bool ended) {
    LongRun run;
    run.complete = ended && !heard.truncated();
    run.measurements = std::move(heard.measurements);
    if (!run.complete && !run.measurements.empty()) run.measurements.pop_back();
    if (heard.truncated()) run.measurements.clear();
    return run;
}

// One start on a fresh device with the iterations of the whole plan.
struct LongStart {
    RunRecord record;
    HeardStart heard;
    bool made = false;
    bool ended = false; // by itself, with reason 1
    std::chrono::milliseconds took{0};
};

LongStart run_long_start(const std::string& ini, const StartPlan& plan, const Guards& guards) {
    const uint64_t iterations = std::clamp<uint64_t>(total_iterations(plan), 1, kLongestRun);
    const StartPlan long_plan{{{static_cast<unsigned>(iterations), -1, Starter::Main}}};
    LongStart run;
    const auto begun = std::chrono::steady_clock::now();
    run.record = run_plan(ini, long_plan, guards, kNoteLimit, kTotalNoteLimit);
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    run.made = run.record.handle >= 0 && !run.record.starts.empty() && run.record.starts[0].made;
    if (!run.made) return run;
    run.heard = heard_in(run.record, run.record.starts[0].segment);
    run.ended = !run.record.starts[0].forced && !run.heard.reasons.empty() &&
                run.heard.reasons[0] == ZK_REASON_MEASUREMENT_COMPLETE;
    return run;
}

// The set-up of data processing one on the other device class, if any.
const ProcessingSetup* twin_class(const ProcessingSetup& setup) {
    if (setup.dp_type != 1) return nullptr;
    std::string name = setup.name;
    const size_t at = name.find("class ");
    if (at == std::string::npos) return nullptr;
    name[at + 6] = name[at + 6] == '1' ? '2' : '1';
    return find_setup(name);
}

// Both device classes read the same words into the same measurements.
std::vector<std::string> compare_classes(const FuzzCase& c, const ProcessingSetup& twin, const Guards& guards,
                                         const LongRun& own) {
    SimulatedDeviceFiles files;
    files.write("sim.txt", word_file_text(c.file.file));
    files.write("twin.ini", ini_text(twin, c.file.settings, files.path("sim.txt")));
    LongStart run = run_long_start(files.path("twin.ini"), c.plan, guards);
    if (!run.made) return {};
    const LongRun other = long_run_of(std::move(run.heard), run.ended);
    const std::string names = "the long run on " + c.setup->name + " and on " + twin.name;
    if (own.complete != other.complete)
        return {names + ": one ended by itself, the other did not (" + std::to_string(own.measurements.size()) +
                " and " + std::to_string(other.measurements.size()) + " measurements)"};
    const size_t n = std::min(own.measurements.size(), other.measurements.size());
    for (size_t k = 0; k < n; ++k) {
        if (same_measurement(own.measurements[k], other.measurements[k], true)) continue;
        return {names + " differ at measurement " + std::to_string(k) + ": " +
                difference(own.measurements[k], other.measurements[k], true)};
    }
    return {};
}

// The plan's starts against the rules of every start and against the long
// run.
void check_plan(const FuzzCase& c, const RunRecord& record, const LongRun& long_run, bool long_run_ended,
                CaseResult& result) {
    const bool marked = c.file.kind == FileKind::Between && marks::markable(*c.setup);
    const std::vector<unsigned> counts = counts_in_effect(record.starts);
    std::vector<HeardStart> heard(record.starts.size());
    std::vector<SliceStart> slices(record.starts.size());
    for (size_t k = 0; k < record.starts.size(); ++k) {
        const StartOutcome& s = record.starts[k];
        if (!s.made) continue;
        ++result.starts;
        const bool live = s.start_result == 0 || (s.retried && s.retry_result == 0);
        heard[k] = heard_in(record, s.retried ? s.retry_segment : s.segment);
        const std::string name = "start " + std::to_string(k) + ": ";
        add(result.violations, name, check_start(s, heard[k], counts[k], long_run_ended));
        if (marked) add(result.violations, name, check_marks(heard[k], *c.setup));
        if (!live || heard[k].reasons.empty()) continue;
        slices[k] = {&heard[k], heard[k].reasons[0] == ZK_REASON_MEASUREMENT_COMPLETE, counts[k]};
    }
    if (record.stuck)
        result.violations.push_back(
            "the plan stopped: a start was never made, or did not end even after an interrupt");
    add(result.violations, "", check_slices(long_run, slices));
}

} // namespace

bool valid_choice(const CaseChoice& choice, std::string& why) {
    FileKind kind;
    if (!choice.setup.empty() && find_setup(choice.setup) == nullptr) {
        why = "no set-up is named \"" + choice.setup + "\"";
        return false;
    }
    if (!choice.file_kind.empty() && !file_kind_of(choice.file_kind, kind)) {
        why = "no file kind is named \"" + choice.file_kind + "\"";
        return false;
    }
    return true;
}

FuzzCase make_case(uint64_t seed, const CaseChoice& choice) {
    Rng rng(seed);
    FuzzCase c;
    c.seed = seed;
    c.choice = choice;
    c.setup = &choose_setup(rng, choice);
    const FileKind kind = choose_kind(rng, choice);
    c.file = generate_word_file(rng, *c.setup, kind);
    // A Counter1 word gives up to 120 events, a dozen on average here.
    const size_t per_word = c.setup->data == DataKind::Counts ? 12 : 1;
    c.plan = random_plan(rng, c.file.file.words.size() * per_word, choice.wide_counts);
    return c;
}

std::string seed_text(uint64_t seed) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(seed));
    return text;
}

std::string case_line(const FuzzCase& c) {
    std::string line = "seed " + seed_text(c.seed) + ", " + c.setup->name + ", " + file_kind_name(c.file.kind) +
                       " file of " + std::to_string(c.file.file.words.size()) + " words";
    if (c.file.settings.new_signs) line += ", TDC:NewSigns=YES";
    if (c.file.settings.subdevice_mask != 1)
        line += ", TDC:SubdeviceMask=" + std::to_string(c.file.settings.subdevice_mask);
    return line + ", " + std::to_string(c.plan.starts.size()) + " starts";
}

Guards default_guards() {
    double factor = kBuildSlowdown;
    if (const char* text = std::getenv("ZK_START_SLICES_SLOWDOWN")) factor *= std::max(0.1, std::atof(text));
    auto ms = [&](double base) { return std::chrono::milliseconds(static_cast<long long>(base * factor)); };
    return {ms(1000), ms(60000), ms(5000)};
}

CaseResult run_case(const FuzzCase& c, const Guards& guards) {
    CaseResult result;
    // Data processing one on a board of 16-bit units writes its trace into
    // the current folder.
    ScratchCurrentDirectory scratch;
    SimulatedDeviceFiles files;
    files.write("sim.txt", word_file_text(c.file.file));
    files.write("device.ini", ini_text(*c.setup, c.file.settings, files.path("sim.txt")));
    const std::string ini = files.path("device.ini");

    LongStart long_start = run_long_start(ini, c.plan, guards);
    if (long_start.record.handle < 0) {
        result.violations.push_back("the device did not open: " + std::to_string(long_start.record.handle));
        return result;
    }
    if (!long_start.made) {
        result.violations.push_back("long run: not made");
        return result;
    }
    const RunRecord& long_record = long_start.record;
    result.starts += long_record.starts.size();
    result.long_run_ended = long_start.ended;
    result.transcripts = "The long run:\n" + transcript(long_record.notes, long_record.starts);
    add(result.violations, "", check_trace(long_record, "long run"));
    add(result.violations, "long run: ",
        check_start(long_record.starts[0], long_start.heard, counts_in_effect(long_record.starts)[0],
                    long_start.ended));
    if (c.file.kind == FileKind::Between && marks::markable(*c.setup))
        add(result.violations, "long run: ", check_marks(long_start.heard, *c.setup));
    // Its check says it did not end even after an interrupt.
    if (long_record.stuck) return result;

    // A stream the processing never ends: every start is interrupted.
    Rng rng(c.seed ^ 0x5EED);
    result.plan = long_start.ended ? c.plan : interrupting_every_start(rng, c.plan);
    // A start of the plan is given as long as the whole long run took, four
    // times over, before it counts as one its stream no longer ends.
    Guards plan_guards = guards;
    plan_guards.quiet = std::max(guards.quiet, 4 * long_start.took);
    const RunRecord record = run_plan(ini, result.plan, plan_guards, kNoteLimit, kTotalNoteLimit);
    if (record.handle < 0) {
        result.violations.push_back("the device did not open again: " + std::to_string(record.handle));
        return result;
    }
    add(result.violations, "", check_trace(record, "plan"));
    result.transcripts += "\nThe plan:\n" + transcript(record.notes, record.starts);
    const LongRun long_run = long_run_of(std::move(long_start.heard), long_start.ended);
    check_plan(c, record, long_run, long_start.ended, result);
    if (c.choice.compare_classes) {
        if (const ProcessingSetup* twin = twin_class(*c.setup))
            add(result.violations, "", compare_classes(c, *twin, guards, long_run));
    }
    return result;
}

} // namespace start_slices
