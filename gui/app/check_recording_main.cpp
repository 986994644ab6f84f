// tessel2vantorix_check_recording <file>: the program runs it before its
// viewer opens a recording. It reads what the viewer would read. Exit 0:
// every part reads. Exit 3: the viewer can work with the file, but some
// parts cannot be read; they go to standard output (RecordingGaps) and a
// line naming them to standard error. Exit 4: a recording writes the file
// now. Exit 1: another problem. Whatever is not 0 is said in the last line
// of standard error. A crash
// or a hang here stays in this process. While it reads, it writes how far
// it has come to standard error (RecordingWalkProgress), a few times a
// second.

#include "hdf5/RecordingWalk.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// A recording may be writing to the same disk: where the disk's scheduler
// knows priorities, the check takes the lowest level of the best-effort
// class, so that the recorder's writes come first. Not the idle class, which
// a busy recorder could starve until the check runs out of time; the
// processor is left alone for the same reason.
void give_way_on_the_disk() {
#ifdef SYS_ioprio_set
    constexpr int who_process = 1, class_best_effort = 2, class_shift = 13, lowest_level = 7;
    syscall(SYS_ioprio_set, who_process, 0, class_best_effort << class_shift | lowest_level);
#endif
}

// A crash is an outcome the program expects of a damaged file, not a fault
// of this process worth a core file.
void no_core_file() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A line when a stage begins or ends and otherwise at most every 100 ms: a
// million lines would cost the program more than reading the members.
class ProgressLines {
public:
    void operator()(const RecordingWalkProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        const bool edge = progress.stage != last_.stage || progress.done == 0 || progress.done == progress.total;
        if (!edge && now - written_ < std::chrono::milliseconds(100)) return;
        written_ = now;
        last_ = progress;
        std::fprintf(stderr, "%s\n", progress.to_line().c_str());
        std::fflush(stderr);
    }

private:
    RecordingWalkProgress last_{0, 0, 0};
    std::chrono::steady_clock::time_point written_{};
};

constexpr int exit_problem = 1, exit_gaps = 3, exit_being_recorded = 4;

// The parts that cannot be read, named (the first few) for a reader of
// the console.
std::string gaps_line(const RecordingGaps& gaps) {
    std::string line = std::to_string(gaps.damaged_members()) + " member(s) cannot be read, or not to their end:";
    size_t named = 0;
    for (const std::string& member : gaps.damaged_names()) {
        if (++named > 5) {
            line += " ...";
            break;
        }
        line += " " + member;
    }
    return line;
}

} // namespace

// In the sanitizer builds of the tests, an error that a sanitizer finds ends
// the check by a signal, as the crash it stands for does in a plain build.
extern "C" const char* __asan_default_options() { return "abort_on_error=1"; }
extern "C" const char* __tsan_default_options() { return "abort_on_error=1"; }
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1"; }

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <recording.h5>\n", argv[0]);
        return 2;
    }
    give_way_on_the_disk();
    no_core_file();
    std::string problem;
    bool being_recorded = false;
    std::string gaps;
    try {
        ProgressLines lines;
        const RecordingWalkResult result = walk_recording(argv[1], std::ref(lines));
        problem = result.problem;
        being_recorded = result.being_recorded;
        if (problem.empty() && !result.gaps.empty()) gaps = gaps_line(result.gaps);
        if (problem.empty()) {
            // After the reader's own console lines.
            std::fflush(stdout);
            std::fputs(result.gaps.to_text().c_str(), stdout);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        problem = std::string("reading it failed: ") + e.what();
    } catch (...) {
        problem = "reading it failed";
    }
    if (problem.empty() && gaps.empty()) return 0;
    if (problem.empty()) {
        std::fprintf(stderr, "%s\n", gaps.c_str());
        return exit_gaps;
    }
    std::fprintf(stderr, "%s\n", problem.c_str());
    return being_recorded ? exit_being_recorded : exit_problem;
}
