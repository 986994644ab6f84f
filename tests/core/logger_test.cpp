/*
 * Checks the process-wide logger by running each scenario in a child process and comparing what it
 * wrote to stderr. The child is essential: the level is fixed at first use, so scenarios sharing
 * one process would influence each other. Inside a child the order is to set the level, then
 * print, except where a test deliberately breaks that order.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "core/Log1.h"
#include "zkTDC1.h"

namespace {

// Prints from the most detailed level down to errors, so the expected output of each quieter level
// is a tail of the DEBUG output.
void print_all_levels() {
    auto& level = log1();
    level.log_d4("four\n");
    level.log_d3("three\n");
    level.log_d2("two\n");
    level.log_d1("one\n");
    level.log_ii("info %d\n", 7);
    level.log_ee("error %s\n", "text");
}

struct LevelCase {
    const char* configured;
    const char* expected;
};

TEST(Log1Level, configured_text_selects_which_printers_print) {
    const LevelCase cases[] = {
        {"SILENT", ""},
        {"ERROR", "(EE): error text\n"},
        {"INFO", "(II): info 7\n(EE): error text\n"},
        {"DEBUG1", "(D1): one\n(II): info 7\n(EE): error text\n"},
        {"DEBUG2", "(D2): two\n(D1): one\n(II): info 7\n(EE): error text\n"},
        {"DEBUG3", "(D3): three\n(D2): two\n(D1): one\n(II): info 7\n(EE): error text\n"},
        {"DEBUG", "(D4): four\n(D3): three\n(D2): two\n(D1): one\n(II): info 7\n(EE): error text\n"},
        // The comparison is exact: anything else is quiet.
        {"info", ""},
        {"debug", ""},
        {"", ""},
        {"INFO ", ""},
    };
    for (const auto& c : cases) {
        // A fresh child per case lets each configured text be the first one its process sees.
        const std::string out = stderr_of_child([&] {
            parse_log1_level(c.configured);
            print_all_levels();
        });
        EXPECT_EQ(out, c.expected) << "level text '" << c.configured << "'";
    }
}

TEST(Log1Level, first_use_fixes_the_level_for_the_process) {
    EXPECT_EQ(stderr_of_child([] {
                  parse_log1_level("INFO");
                  parse_log1_level("DEBUG");
                  print_all_levels();
              }),
              "(II): info 7\n(EE): error text\n");
}

TEST(Log1Level, an_earlier_message_fixes_the_quiet_level) {
    EXPECT_EQ(stderr_of_child([] {
                  // Logging before any level is set already counts as first use, so the later
                  // DEBUG has no effect and even this error stays unprinted.
                  log_error("zkTDC[402]: Inifile has wrong version\n");
                  parse_log1_level("DEBUG");
                  print_all_levels();
              }),
              "");
}

TEST(Log1Level, numbers_beyond_the_table_mean_debug) {
    EXPECT_EQ(stderr_of_child([] {
                  // 42 lies past the last level and acts like the most detailed one, so the D4
                  // line appears.
                  log1_levels(42);
                  log1().log_d4("x\n");
              }),
              "(D4): x\n");
}

TEST(Log1Text, texts_are_written_unchanged_without_line_end) {
    EXPECT_EQ(stderr_of_child([] {
                  parse_log1_level("INFO");
                  // The percent signs must come out untouched, which shows that the text is not
                  // used as a format string. No line end is added either, so the two entries run
                  // together.
                  log_error("value %d %s");
                  log_info("50%");
              }),
              "(EE): value %d %s(II): 50%");
}

TEST(Log1Text, stream_report_prints_nothing) {
    EXPECT_EQ(stderr_of_child([] {
                  parse_log1_level("DEBUG");
                  log_stream_report("GPX", "ERROR - Unable to read.");
              }),
              "");
}

// Lines logged from several threads at once arrive whole: the prefix is
// never separated from its text.
TEST(Log1Text, lines_of_concurrent_threads_stay_whole) {
    const std::string out = stderr_of_child([] {
        parse_log1_level("INFO");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i) log1().log_ii("thread %d line %d\n", t, i);
            });
        // Joining before the child ends keeps all output, and destroying a joinable std::thread
        // would terminate the process.
        for (std::thread& thread : threads) thread.join();
    });
    std::istringstream lines(out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1;
        int i = -1;
        char rest = 0;
        // A whole line converts exactly two numbers. If another message were glued on, the %c
        // would match its first character and give 3; a torn prefix would give fewer than 2.
        EXPECT_EQ(std::sscanf(line.c_str(), "(II): thread %d line %d%c", &t, &i, &rest), 2) << line;
        ++count;
    }
    // 4 threads times 200 lines. The order between threads is left open.
    EXPECT_EQ(count, 800);
}

} // namespace
