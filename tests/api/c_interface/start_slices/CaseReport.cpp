/*
 * Runs a fuzz case and, when it breaks a rule, leaves a folder from which it can be studied and
 * run again. A case that passes writes and prints nothing; a failing one has its input, plan,
 * transcripts, violations and replay commands written before the summary goes to stdout.
 */
#include "CaseReport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "WordFile.h"

namespace start_slices {

// Depends on the seed alone, so a second failure with the same seed overwrites the first one's
// files, even under other choices.
std::string case_folder_name(uint64_t seed) { return "start_slices_" + seed_text(seed); }

std::string write_case(const FuzzCase& c, const CaseResult& result, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path dir = fs::absolute(folder, error);
    std::ofstream(dir / "sim.txt") << word_file_text(c.file.file);
    // The absolute path to sim.txt lets the ini be used from another working directory, but not
    // after the folder is moved.
    std::ofstream(dir / "device.ini") << ini_text(*c.setup, c.file.settings, (dir / "sim.txt").string());
    // The result's plan takes precedence; the case's own stands in when the result's has no
    // starts.
    std::ofstream(dir / "plan.txt") << plan_text(result.plan.starts.empty() ? c.plan : result.plan);
    std::ofstream(dir / "heard.txt") << result.transcripts;
    std::ofstream report(dir / "violations.txt");
    report << case_line(c) << "\n";
    for (const std::string& v : result.violations) report << v << "\n";
    std::string variables = "ZK_START_SLICES_CASE=" + seed_text(c.seed);
    std::string arguments = "--case " + seed_text(c.seed);
    // Each choice goes into both strings, so that the two replay commands select the same case.
    // With only wide_counts set, they gain ZK_START_SLICES_WIDE_COUNTS=1 and --wide-counts.
    if (!c.choice.setup.empty()) {
        variables += " ZK_START_SLICES_SETUP='" + c.choice.setup + "'";
        arguments += " --setup '" + c.choice.setup + "'";
    }
    if (!c.choice.file_kind.empty()) {
        variables += " ZK_START_SLICES_FILE_KIND=" + c.choice.file_kind;
        arguments += " --file-kind " + c.choice.file_kind;
    }
    if (c.choice.wide_counts) {
        variables += " ZK_START_SLICES_WIDE_COUNTS=1";
        arguments += " --wide-counts";
    }
    if (c.choice.compare_classes) {
        variables += " ZK_START_SLICES_CLASSES=1";
        arguments += " --classes";
    }
    std::ofstream(dir / "replay.txt") << "In the build folder, either of:\n"
                                      << variables << " bin/start_slices_tests\n"
                                      << "bin/start_slices_run " << arguments << "\n";
    return dir.string();
}

CaseResult run_reported(const FuzzCase& c, const Guards& guards) {
    const CaseResult result = run_case(c, guards);
    if (result.ok()) return result;
    const std::string folder = write_case(c, result, case_folder_name(c.seed));
    std::printf("[ violated ] %s\n", case_line(c).c_str());
    for (const std::string& v : result.violations) std::printf("             %s\n", v.c_str());
    std::printf("             the case is in %s\n", folder.c_str());
    // Pushes the buffered lines out now, so they survive a crash in a later case.
    std::fflush(stdout);
    return result;
}

} // namespace start_slices
