#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/fpga/CFPGA.h"
#include "device/sim/EmptySignGenerators.h"
#include "device/sim/EndOfStreamFinders.h"
#include "device/sim/GpxDummy.h"
#include "device/sim/SimFileReaders.h"
#include "device/sim/StreamReading.h"

namespace CGPX_Dummy_ {

// What FPGA register 29 answers; it tells the capability reader the
// register size of the simulated firmware.
class i0x1d_register_value {
public:
    virtual ~i0x1d_register_value() = default;
    virtual uint32_t value() const = 0;
};

class Register29For32BitFiles : public i0x1d_register_value {
public:
    uint32_t value() const override { return 0; }
};

// 90 is the probe value of firmware with 32-bit registers.
class Register29For64BitFiles : public i0x1d_register_value {
public:
    uint32_t value() const override { return 90; }
};

} // namespace CGPX_Dummy_

// FPGA of the simulated device: replays the words of a simulation data file
// as the detector's data stream. The file is read and parsed once, when the
// object is made; the replay then runs from memory, cycling through the
// file. Each start (announced by the simulated GPX) delivers as many
// measurement iterations as register 23 asks for; outside them every read
// gives one empty sign, after a pause as a detector's transport waits for
// data. An interrupt of the acquisition timer ends the current start with
// the words that close what the data processing has open.
class CGPX_Dummy::FpgaDummy : public CFPGA, public CGPX_Dummy_::iFpgaIterationsListener {
public:
    using iFileReader = CGPX_Dummy_::iFileReader;
    using FileReader32 = CGPX_Dummy_::FileReader32;
    using FileReader64 = CGPX_Dummy_::FileReader64;
    using iEndOfStreamFinder = CGPX_Dummy_::iEndOfStreamFinder;
    using EndOfStreamFinder32 = CGPX_Dummy_::EndOfStreamFinder32;
    using EndOfStreamFinder64 = CGPX_Dummy_::EndOfStreamFinder64;
    using iEmptySignGenerator = CGPX_Dummy_::iEmptySignGenerator;
    using EmptySignGenerator32 = CGPX_Dummy_::EmptySignGenerator32;
    using EmptySignGenerator64 = CGPX_Dummy_::EmptySignGenerator64;
    using i0x1d_register_value = CGPX_Dummy_::i0x1d_register_value;

    static constexpr int kBufferSize = 512;
    static constexpr uint32_t kIterationsRegister = 23;
    static constexpr uint32_t kRegisterSizeProbe = 29;

    // Registers itself as the acceptor's listener. Raises error::NoSimFile
    // when the file cannot be used (see load_sim_word_file). A read with
    // nothing due waits `idle_read_wait_ms` before it answers with the empty
    // sign. `reading` tells how the data processing will read the stream.
    FpgaDummy(const std::shared_ptr<CGPX_Dummy_::iFpgaIterationsListenerAcceptor>& acceptor,
              const std::string& file_name, unsigned idle_read_wait_ms = 0,
              const CGPX_Dummy_::StreamReading& reading = {});
    ~FpgaDummy() override;
    FpgaDummy(const FpgaDummy&) = delete;
    FpgaDummy& operator=(const FpgaDummy&) = delete;

    bool fpga_init(const std::string&) override { return true; }
    // Back to the beginning of the file.
    bool fpga_reset() override;
    // Register 23 sets the iteration count; other writes are ignored.
    bool reg_set_impl(uint32_t address, uint32_t value) override;
    // Register 29 answers 0 (32-bit file) or 90 (64-bit file), others 0.
    bool reg_get_impl(uint32_t address, uint32_t& value) override;
    int buffer_size() override { return kBufferSize; }
    int read_data(void* buffer, int size) override;

    // How the data processing reads the stream, once that is known; before
    // the first read.
    void read_as(const CGPX_Dummy_::StreamReading& reading);

    // Reading starts: the programmed iterations are due.
    void start() override;
    // Nothing more is due in this start but the words that close what the
    // processing has open: the rest of an open block, and the end of every
    // open subdevice.
    void interrupt() override;

    int iterations() const { return iterations_; }
    int remaining() const { return remaining_; }
    bool is_64_bit() const { return generator_ == &empty64_; }

private:
    // The replay loop made for the file's reader and finder.
    template <class Reader, class Finder>
    size_t replay_with(unsigned char* out, size_t capacity);

    std::weak_ptr<CGPX_Dummy_::iFpgaIterationsListenerAcceptor> acceptor_;
    std::atomic<int> iterations_{1};
    // Written by start() and by the reader thread's reads.
    std::atomic<int> remaining_{0};
    // Set by interrupt() until a read has made the closing words.
    std::atomic<bool> end_due_{false};
    // Closing words still to deliver, before anything else; reader thread
    // only.
    std::vector<uint32_t> closing_;
    size_t closing_sent_ = 0;
    const unsigned idle_read_wait_ms_;
    std::unique_ptr<iFileReader> reader_;
    EndOfStreamFinder32 finder32_;
    EndOfStreamFinder64 finder64_;
    iEndOfStreamFinder* finder_ = &finder32_;
    EmptySignGenerator32 empty32_;
    EmptySignGenerator64 empty64_;
    iEmptySignGenerator* generator_ = &empty32_;
    std::unique_ptr<i0x1d_register_value> register29_;
    size_t (FpgaDummy::*replay_)(unsigned char*, size_t) = nullptr;

    // Delivers closing words still due; 0 when none are.
    size_t deliver_closing(unsigned char* out, size_t capacity);
};
