#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "dp/unpack/CesysTrace.h"
#include "support/ScratchCurrentDirectory.h"

// The trace of the 16-bit word assembly keeps to its size limit: every line
// that fits is written whole, the first that does not is replaced by one
// line saying the trace stopped, and nothing follows it.
namespace {

const std::string kStopped = "trace stopped: size limit reached\n";

struct LimitCase {
    const char* name;
    size_t limit;
    size_t lines; // "fx1 with 00ab\n" (14 bytes) written this often
    std::string expected;
};

std::string lines_of(size_t count) {
    std::string text;
    for (size_t k = 0; k < count; ++k) text += "fx1 with 00ab\n";
    return text;
}

TEST(CesysTrace, keeps_to_its_size_limit_and_says_where_it_stopped) {
    // "started\n" is 8 bytes, "finish\n" 7.
    const LimitCase cases[] = {
        {"far below the limit", 1000, 3, "started\n" + lines_of(3) + "finish\n"},
        {"the finish line fits exactly", 8 + 3 * 14 + 7, 3, "started\n" + lines_of(3) + "finish\n"},
        {"one byte short for the finish line", 8 + 3 * 14 + 6, 3, "started\n" + lines_of(3) + kStopped},
        {"a line that does not fit stops the trace", 8 + 2 * 14 + 13, 1000, "started\n" + lines_of(2) + kStopped},
        {"not even the first line fits", 7, 5, kStopped},
        {"no room at all", 0, 0, kStopped},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchCurrentDirectory scratch;
        {
            dp::CesysTrace trace("trace.txt", c.limit);
            ASSERT_TRUE(trace.is_open() || c.limit < 8);
            for (size_t k = 0; k < c.lines; ++k) trace.line("fx1 with ", 0x00ab);
        }
        EXPECT_EQ(scratch.read("trace.txt"), c.expected);
    }
}

TEST(CesysTrace, a_stopped_trace_takes_no_more_lines_of_any_form) {
    ScratchCurrentDirectory scratch;
    {
        dp::CesysTrace trace("trace.txt", 8 + 14);
        trace.line("fx1 with ", 0x00ab);
        trace.line("fx2 with ", 1, 2);
        EXPECT_FALSE(trace.is_open());
        trace.word_line("push with ", 0x12345678);
        trace.line("begin\n");
        trace.line("fx1 with ", 0x00cd);
    }
    EXPECT_EQ(scratch.read("trace.txt"), "started\nfx1 with 00ab\n" + kStopped);
}

} // namespace
