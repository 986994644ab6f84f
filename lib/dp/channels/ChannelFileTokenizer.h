#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace dp {

// Reads the numbers of a channel or bridge file, line by line: "//" comments
// the rest of a line, "/*" ... "*/" comments span lines, commas count as
// blanks, and each line holds unsigned decimal numbers up to its first text
// that is not one (the rest of that line is dropped).
class ChannelFileTokenizer {
public:
    // Appends the numbers of one line to `out`.
    void read_line(std::string line, std::vector<uint32_t>& out);

private:
    // The text of the line outside comments, as far as it is read.
    std::string visible_text(std::string line);

    bool in_block_comment_ = false;
};

// Every number of the stream, in order.
std::vector<uint32_t> read_channel_numbers(std::istream& in);

} // namespace dp
