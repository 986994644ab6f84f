#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dp {

// The channel file: the logical channel of each physical channel
// (subdevice * 32 + channel), in order. Entries the file does not give keep
// their own number. Empty when the file cannot be opened; both that and a
// file of fewer than 256 numbers are warned about on standard error.
std::vector<uint32_t> read_channel_file(const std::string& file_name);

// The bridge file: the dead lines of a detector of one-dimensional lines.
// The result holds one flag word per line (kLineLive and the two
// dead-neighbour bits); the lines read are reported on standard output.
// Empty when the file cannot be opened (warned about on standard error).
std::vector<uint32_t> read_bridge_file(const std::string& file_name);

} // namespace dp
