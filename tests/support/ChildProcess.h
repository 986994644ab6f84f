#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

// Runs `body` in a fresh process and returns what it wrote to standard error.
// The logger's level is fixed once per process, so each case needs a process
// of its own; a forked child would inherit whatever the test program has
// already fixed.
//
// The fresh process is this test program started again for the running test
// alone, with an environment marker naming which call of stderr_of_child in
// that test it is for and the pipe its body writes to. There the test runs
// as before up to that call (writing to the usual standard error), the calls
// before it are skipped (they return an empty text), and the call runs its
// body with standard error on the pipe and ends the process.
namespace child_process {

// "<call number>:<pipe descriptor>".
constexpr const char* kMarker = "ZK_TEST_CHILD_CALL";
// Exit status of a child whose body ran to its end.
constexpr int kBodyDone = 86;

// Number of this call within the running test.
inline int next_call_number() {
    static const ::testing::TestInfo* test = nullptr;
    static ::testing::TimeInMillis started = 0;
    static int calls = 0;
    const ::testing::TestInfo* current = ::testing::UnitTest::GetInstance()->current_test_info();
    const ::testing::TimeInMillis start = current ? current->result()->start_timestamp() : 0;
    if (current != test || start != started) {
        test = current;
        started = start;
        calls = 0;
    }
    return ++calls;
}

// The environment of the child: this one without gtest's own settings (the
// child must run exactly the one test and write no reports), plus the marker.
inline std::vector<std::string> child_environment(int call, int pipe_fd) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("GTEST_", 0) == 0 || text.rfind(std::string(kMarker) + "=", 0) == 0) continue;
        env.push_back(text);
    }
    env.push_back(std::string(kMarker) + "=" + std::to_string(call) + ":" + std::to_string(pipe_fd));
    return env;
}

inline std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace child_process

inline std::string stderr_of_child(const std::function<void()>& body) {
    using namespace child_process;
    const int call = next_call_number();
    if (const char* marker = std::getenv(kMarker)) {
        // Inside the child: only the call it was started for runs.
        int wanted = 0;
        int pipe_fd = -1;
        if (std::sscanf(marker, "%d:%d", &wanted, &pipe_fd) != 2 || wanted != call) return std::string();
        std::fflush(stderr);
        if (dup2(pipe_fd, STDERR_FILENO) < 0) std::_Exit(1);
        body();
        std::fflush(stderr);
        std::_Exit(kBodyDone);
    }

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return "<not in a test>";
    std::vector<std::string> args{"/proc/self/exe",
                                  std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
    int fds[2];
    if (pipe(fds) != 0) return "<pipe failed>";
    std::vector<std::string> env = child_environment(call, fds[1]);
    std::vector<char*> argv = pointers_to(args);
    std::vector<char*> envp = pointers_to(env);

    // The write end stays open in the child under the same number.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // gtest's own report of the child's run is of no interest.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return "<spawn failed>";
    }

    std::string out;
    char buf[256];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kBodyDone) out += "<child failed>";
    return out;
}
