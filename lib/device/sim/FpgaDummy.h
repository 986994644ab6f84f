#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/fpga/CFPGA.h"
#include "device/sim/GpxDummy.h"
#include "device/sim/ReplayCycle.h"

namespace vocabulary {
class StartLedger;
} // namespace vocabulary

namespace device {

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
// file.
//
// The replay knows nothing of how the stream is read. A start (announced by
// the simulated GPX) replays the file on and on until the host says the
// start is over (the reader goes idle) or interrupts the acquisition timer,
// after which the stream stops. Where the next start goes on, the device
// asks the starts' ledger: after the word that ended the last start's last
// measurement, as the data processing read it, or at the beginning of the
// file when the last start was stopped where the processing stood, since
// the file's beginning is the one place known to begin a measurement.
// Without a ledger each start goes on where the last one stopped. With one,
// the replay keeps at most kMostAhead bytes ahead of what the processing has
// taken, as a detector's stream would not outrun its host by much.
class CGPX_Dummy::FpgaDummy : public CFPGA, public CGPX_Dummy_::iFpgaIterationsListener {
public:
    using i0x1d_register_value = CGPX_Dummy_::i0x1d_register_value;

    static constexpr int kBufferSize = 512;
    static constexpr uint32_t kIterationsRegister = 23;
    static constexpr uint32_t kRegisterSizeProbe = 29;
    // How far the replay runs ahead of what the data processing has taken,
    // when the device follows a ledger: enough to keep a processing of
    // several hundred MB/s busy while the reader waits out an empty read.
    static constexpr uint64_t kMostAhead = 16u << 20;

    // Registers itself as the acceptor's listener. Raises error::NoSimFile
    // when the file cannot be used (see load_sim_word_file).
    FpgaDummy(const std::shared_ptr<CGPX_Dummy_::iFpgaIterationsListenerAcceptor>& acceptor,
              const std::string& file_name);
    ~FpgaDummy() override;
    FpgaDummy(const FpgaDummy&) = delete;
    FpgaDummy& operator=(const FpgaDummy&) = delete;

    bool fpga_init(const std::string&) override { return true; }
    // Back to the beginning of the file.
    bool fpga_reset() override;
    // Register 23 records the iteration count; other writes are ignored.
    bool reg_set_impl(uint32_t address, uint32_t value) override;
    // Register 29 answers 0 (32-bit file) or 90 (64-bit file), others 0.
    bool reg_get_impl(uint32_t address, uint32_t& value) override;
    int buffer_size() override { return kBufferSize; }
    // While a start replays: the next bytes of the stream, the whole size
    // down to whole 32-bit values; otherwise nothing. A size below one word
    // of the file takes nothing.
    int read_data(void* buffer, int size) override;

    // The starts of the device the stream goes to; before the first start.
    void follow(vocabulary::StartLedger& ledger) { ledger_ = &ledger; }

    // Reading starts: the replay goes on (see above).
    void start() override;
    // The acquisition timer was interrupted: the stream stops, and the
    // ledger hears where.
    void interrupt() override;

    // The last count written to register 23 (the host counts the
    // measurements; the replay does not).
    int iterations() const { return iterations_; }
    bool is_64_bit() const { return wide_; }
    // Where the replay stands in the file's stream, in bytes.
    size_t position() const { return cycle_.position(); }

private:
    std::weak_ptr<CGPX_Dummy_::iFpgaIterationsListenerAcceptor> acceptor_;
    std::atomic<int> iterations_{1};
    bool wide_ = false;
    std::unique_ptr<i0x1d_register_value> register29_;
    // Reader thread only, as are start, interrupt and read_data.
    CGPX_Dummy_::ReplayCycle cycle_;
    bool delivering_ = false;
    vocabulary::StartLedger* ledger_ = nullptr;
    // The start being replayed: its number in the ledger (0: none yet),
    // where its first byte lies in the stream and in the file, and the bytes
    // delivered since.
    uint64_t start_ = 0;
    uint64_t start_offset_ = 0;
    size_t start_position_ = 0;
    uint64_t delivered_ = 0;
};

} // namespace device
