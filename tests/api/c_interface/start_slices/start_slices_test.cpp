// Every start behaves as a slice of one long run: random word files of every
// kind, on every processing set-up, under random plans of starts (counts,
// interrupts, the next start made by the main thread, the completion
// callback or a thread it wakes), each held against one long start on a
// fresh device and against the rules every start keeps (see SliceOracle.h
// and StartChecks.h). A short run with a fixed seed, one case a set-up; the
// long run is the program start_slices_run of the benchmarks.
//
// A failing case prints its seed and is written to start_slices_<seed> in
// the current folder. ZK_START_SLICES_CASE=<seed> runs that case alone
// (with ZK_START_SLICES_SETUP, ZK_START_SLICES_FILE_KIND,
// ZK_START_SLICES_WIDE_COUNTS and ZK_START_SLICES_CLASSES as its replay.txt
// gives them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CaseReport.h"
#include "SanitizerBuild.h"

namespace start_slices {
namespace {

constexpr uint64_t kSeed = 20250805;

// Under ThreadSanitizer every fourth set-up: the thread checks need the
// starts from callbacks and threads, not every processing.
constexpr size_t kSetupStride = kThreadSanitizer ? 4 : 1;

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

TEST(StartSlices, every_start_is_a_slice_of_one_long_run) {
    const Guards guards = default_guards();
    const std::string replay = variable("ZK_START_SLICES_CASE");
    if (!replay.empty()) {
        CaseChoice choice{variable("ZK_START_SLICES_SETUP"), variable("ZK_START_SLICES_FILE_KIND"),
                          !variable("ZK_START_SLICES_WIDE_COUNTS").empty(),
                          !variable("ZK_START_SLICES_CLASSES").empty()};
        std::string why;
        ASSERT_TRUE(valid_choice(choice, why)) << why;
        const FuzzCase c = make_case(std::strtoull(replay.c_str(), nullptr, 0), choice);
        const CaseResult result = run_reported(c, guards);
        EXPECT_TRUE(result.ok()) << case_line(c);
        return;
    }
    const std::vector<ProcessingSetup>& setups = processing_setups();
    size_t failed = 0;
    size_t run = 0;
    for (size_t k = 0; k < setups.size(); k += kSetupStride) {
        const FuzzCase c = make_case(case_seed(kSeed, k), {setups[k].name, "", false, false});
        const CaseResult result = run_reported(c, guards);
        ++run;
        if (!result.ok()) {
            ++failed;
            ADD_FAILURE() << case_line(c) << ": " << result.violations.size()
                          << " violations, the first: " << result.violations[0];
        }
    }
    std::printf("[ cases    ] %zu run, %zu with violations\n", run, failed);
}

// Cases long runs found, each of a fault since mended; a seed stands for
// its whole case (file, set-up and plan). Where the fault showed only when
// an interrupt landed in a certain stretch of the stream, the case catches
// it in some runs, not every one.
TEST(StartSlices, cases_the_long_runs_found_hold) {
    struct Found {
        uint64_t seed;
        const char* what;
    };
    const Found found[] = {
        {0x0ecaee4f88e59966, "8SDLD positions after an interrupt took the stopped start's dither"},
        {0xb864323dc45c3bcb, "2DDLDHR: a measurement begun by StatBegin kept the last one's counts"},
        {0x188f32bae1904c80, "processing one counted every event since the last StartMeasure"},
        {0x4c4e3ecd7c07695e, "processing one, 2DDLD positions: the stopped start's events counted"},
        {0xe28566b70f35e2bb, "processing zero: the stopped start's hits counted after an interrupt"},
        {0x8fc3790e95b369e7, "processing one: a stopped start's statistics values in the next block"},
        {0x2dd3e56bf202df42, "processing one, 2DDLD quads: hits counted since the last StartMeasure"},
    };
    const Guards guards = default_guards();
    for (const Found& f : found) {
        const FuzzCase c = make_case(f.seed, {"", "", false, false});
        const CaseResult result = run_reported(c, guards);
        EXPECT_TRUE(result.ok()) << f.what << ": " << case_line(c) << ": " << result.violations.size()
                                 << " violations, the first: "
                                 << (result.violations.empty() ? "" : result.violations[0]);
    }
}

} // namespace
} // namespace start_slices
