#pragma once

// The reader alone: the simulated device on a word file, the FPGA reader
// handing its blocks to a byte pipe of the library's default size, and
// nothing on the other side but a drain into a buffer of the processing
// thread's read size. It measures the copy every transport needs before any
// processing, the floor below which no road can go.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/pipes/Pipe3.h"
#include "device/fpga/iFpgaErrorAcceptor.h"
#include "device/sim/FpgaDummy.h"
#include "device/sim/GpxDummy.h"
#include "device/threads/FpgaReader.h"

namespace data_path {

class ReaderAlone : private iFpgaErrorAcceptor {
public:
    // `words` words of `word_size` bytes (4 or 8) make one measurement of
    // the file, the last of them its end-of-measure sign. Parses the file
    // once, as the device does when it opens.
    ReaderAlone(const std::string& sim_file, size_t words, size_t word_size);
    ~ReaderAlone() override;
    ReaderAlone(const ReaderAlone&) = delete;
    ReaderAlone& operator=(const ReaderAlone&) = delete;

    // One measurement from the start to the last of its bytes out of the
    // pipe; its time in seconds, or a negative value when the reader failed,
    // the bytes did not all come or the last word was not the end sign. The
    // first measurement also touches the pipe's memory for the first time,
    // as the first of a device does.
    double measure();

private:
    int fpga_error(int code) override;
    // Back to idle and the pipe emptied of the empty signs the device gave
    // after the measurement, so that the next one starts clean.
    void settle();

    size_t bytes_;
    size_t word_size_;
    std::shared_ptr<CGPX_Dummy> gpx_;
    std::shared_ptr<CGPX_Dummy::FpgaDummy> fpga_;
    Pipe3 pipe_{Pipe3::kDefaultSize};
    std::vector<unsigned char> drain_;
    std::atomic<bool> failed_{false};
    // Last: its thread ends before the objects it uses go.
    std::unique_ptr<FpgaReader> reader_;
};

} // namespace data_path
