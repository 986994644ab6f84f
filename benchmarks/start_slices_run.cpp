// The long run of the start-slices fuzzer (tests/api/c_interface/start_slices):
// random word files on random processing set-ups under random plans of
// starts, each start held against one long start on a fresh device.
//
//   start_slices_run [files [seed]] [--setup NAME] [--file-kind KIND] [--wide-counts] [--classes] [--verbose]
//   start_slices_run --case SEED [--setup NAME] [--file-kind KIND] [--wide-counts] [--classes]
//
// --wide-counts lets plans ask for more than 65535 iterations; --classes
// runs the long run of a case on data processing one on the other device
// class too and compares the two; --verbose prints a line for every case,
// with how long it took.
// Prints each failing case (its seed, set-up, file and violations) and
// writes it to start_slices_<seed> in the current folder; then, per set-up,
// the files and starts run and the violations found, and the kinds of
// violation. Exits with 1 when any case failed.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "api/c_interface/start_slices/CaseReport.h"

namespace {

using namespace start_slices;

struct Tally {
    size_t files = 0;
    size_t starts = 0;
    size_t failed = 0;
    size_t violations = 0;
};

// A violation without its numbers and the start it names: its kind.
std::string kind_of(const std::string& violation) {
    std::string text = violation;
    const size_t colon = text.find(": ");
    if (text.rfind("start ", 0) == 0 && colon != std::string::npos) text = text.substr(colon + 2);
    std::string kind;
    for (char ch : text) {
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            if (kind.empty() || kind.back() != 'N') kind += 'N';
        } else {
            kind += ch;
        }
    }
    // Where two measurements differ is detail: the kind ends before it.
    const size_t detail = kind.find(" (the start read from");
    return detail == std::string::npos ? kind.substr(0, 160) : kind.substr(0, detail);
}

int usage() {
    std::fprintf(
        stderr,
        "usage: start_slices_run [files [seed]] [--setup NAME] [--file-kind KIND] [--wide-counts] "
        "[--classes] [--verbose]\n"
        "       start_slices_run --case SEED [--setup NAME] [--file-kind KIND] [--wide-counts] [--classes]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    size_t files = 100;
    uint64_t seed = 1;
    bool one_case = false;
    uint64_t case_seed_value = 0;
    CaseChoice choice;
    bool verbose = false;
    int positional = 0;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const bool has_value = k + 1 < argc;
        if (arg == "--setup" && has_value) {
            choice.setup = argv[++k];
        } else if (arg == "--file-kind" && has_value) {
            choice.file_kind = argv[++k];
        } else if (arg == "--wide-counts") {
            choice.wide_counts = true;
        } else if (arg == "--classes") {
            choice.compare_classes = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--case" && has_value) {
            one_case = true;
            case_seed_value = std::strtoull(argv[++k], nullptr, 0);
        } else if (arg[0] != '-' && positional == 0) {
            files = std::strtoull(arg.c_str(), nullptr, 0);
            ++positional;
        } else if (arg[0] != '-' && positional == 1) {
            seed = std::strtoull(arg.c_str(), nullptr, 0);
            ++positional;
        } else {
            return usage();
        }
    }
    std::string why;
    if (!valid_choice(choice, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return usage();
    }
    const Guards guards = default_guards();
    if (one_case) {
        const FuzzCase c = make_case(case_seed_value, choice);
        std::printf("%s\n", case_line(c).c_str());
        const CaseResult result = run_reported(c, guards);
        std::printf("%s\n", result.ok() ? "no violation" : "violated");
        return result.ok() ? 0 : 1;
    }

    std::map<std::string, Tally> by_setup;
    std::map<std::string, std::map<std::string, size_t>> kinds_by_setup;
    Tally all;
    for (size_t k = 0; k < files; ++k) {
        const FuzzCase c = make_case(case_seed(seed, k), choice);
        const auto begun = std::chrono::steady_clock::now();
        const CaseResult result = run_reported(c, guards);
        if (verbose) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
            std::printf("[ case     ] %s: %s, %lld ms\n", case_line(c).c_str(), result.ok() ? "held" : "violated",
                        static_cast<long long>(ms.count()));
            std::fflush(stdout);
        }
        for (Tally* t : {&by_setup[c.setup->name], &all}) {
            ++t->files;
            t->starts += result.starts;
            t->failed += result.ok() ? 0 : 1;
            t->violations += result.violations.size();
        }
        for (const std::string& v : result.violations) ++kinds_by_setup[c.setup->name][kind_of(v)];
        if ((k + 1) % 50 == 0) {
            std::printf("[ progress ] %zu of %zu files, %zu failed\n", k + 1, files, all.failed);
            std::fflush(stdout);
        }
    }

    std::printf("\n%-40s %7s %7s %7s %10s\n", "set-up", "files", "starts", "failed", "violations");
    for (const auto& [name, t] : by_setup)
        std::printf("%-40s %7zu %7zu %7zu %10zu\n", name.c_str(), t.files, t.starts, t.failed, t.violations);
    std::printf("%-40s %7zu %7zu %7zu %10zu\n", "all", all.files, all.starts, all.failed, all.violations);
    for (const auto& [name, kinds] : kinds_by_setup) {
        std::printf("\n%s:\n", name.c_str());
        for (const auto& [kind, count] : kinds) std::printf("  %6zu  %s\n", count, kind.c_str());
    }
    return all.failed == 0 ? 0 : 1;
}
