/*
 * Feeds short texts to the channel number reader and compares the numbers it returns. The table
 * pins down what separates numbers, how comments are cut out and where the reading of a line
 * stops. Text that is not a number costs just the rest of its line, while an open block comment
 * carries over to the lines after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dp/channels/ChannelFileTokenizer.h"

namespace {

std::vector<uint32_t> numbers_of(const std::string& text) {
    std::istringstream in(text);
    return dp::read_channel_numbers(in);
}

TEST(ChannelFileTokenizer, reads_unsigned_numbers_outside_comments) {
    using V = std::vector<uint32_t>;
    // In "1 4294967296 2\n3" the second number is one above the 32-bit maximum, so it and the 2
    // behind it are lost, and reading resumes with the 3.
    const struct {
        const char* name;
        const char* text;
        V numbers;
    } cases[] = {
        {"blanks, tabs and line ends", "1 2\t3\r\n 4\n\n5", V{1, 2, 3, 4, 5}},
        {"commas are blanks", "1,2 ,, 3,\n4", V{1, 2, 3, 4}},
        {"a line comment", "1 2 // 3 4\n5", V{1, 2, 5}},
        {"a line comment glued to a number", "7// 8", V{7}},
        {"a block comment inside a line", "7 /* 8 */ 9", V{7, 9}},
        {"a block comment separates like a blank", "7/*x*/9", V{7, 9}},
        {"two block comments on a line", "1 /* a */ 2 /* b */ 3", V{1, 2, 3}},
        {"a block comment over lines", "1 /* 2\n3\n4 */ 5\n6", V{1, 5, 6}},
        {"a closing line with numbers after", "/*\n*/ 9", V{9}},
        {"a line with a whole comment inside an open one is skipped", "/* open\n1 /* 2 */ 3\n*/ 4", V{4}},
        {"a comment opened after numbers", "1 2 /* 3\n4 */", V{1, 2}},
        {"the first text that is not a number ends the line", "1 2 x 3\n4", V{1, 2, 4}},
        {"signs end the line", "1 -2 3\n+4 5\n6", V{1, 6}},
        {"a number glued to text is read up to the text", "12ab 13\n14", V{12, 14}},
        {"the largest 32-bit number", "4294967295", V{4294967295u}},
        {"a number beyond 32 bits ends the line", "1 4294967296 2\n3", V{1, 3}},
        {"a line comment hides a block comment opener", "1 // /*\n2", V{1, 2}},
        {"an unclosed comment swallows the rest of the file", "1 /*\n2\n3", V{1}},
    };
    // A mismatch prints the name of its row, and the remaining rows still run.
    for (const auto& c : cases) EXPECT_EQ(numbers_of(c.text), c.numbers) << c.name;
}

} // namespace
