#pragma once

// The reader alone: the simulated device on a word file, the FPGA reader
// handing its blocks to a byte pipe of the library's default size, and
// nothing on the other side but a drain into a buffer of the processing
// thread's read size. It measures the copy every transport needs before any
// processing, the floor below which no road can go.

#include <cstddef>
#include <string>

namespace data_path {

// The median time in seconds of `runs` measurements of the reader alone on
// `sim_file`, which holds `words` words of `word_size` bytes (4 or 8), the
// last its end-of-measure sign; negative when the reader failed or did not
// deliver the file's words. Warm-up measurements come first. The rig is
// made and dropped inside, so that nothing of it stays beside the cases.
double reader_alone_seconds(const std::string& sim_file, size_t words, size_t word_size, int runs);

// How many measurements of `bytes` fill the reader pipe once: at least one.
size_t warm_up_measurements(size_t bytes);

} // namespace data_path
