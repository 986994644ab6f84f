#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/fpga/CFPGA.h"
#include "device/sim/EndOfStreamFinders.h"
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
// A start (announced by the simulated GPX) delivers the iterations register
// 23 asks for, counted as firmware counts them (EndOfStreamFinders.h), and
// stops right after the word that ends the last one; a count of 0 delivers
// nothing, and a file without end signs replays on as one continuous
// measurement. Where the device's count and the data processing disagree,
// the processing decides: past its count the replay goes on while the
// processing still takes ends from it, and stops once a whole pass of the
// file (and what the processing holds back to look ahead) has gone by
// without one. So a start whose ends the processing needs
// more of the stream for (two ends in a row, sign-valued cells inside a
// block) still completes, and one whose ends the processing never takes
// (the word of all ones with the new signs) waits, with nothing replayed,
// until it is stopped. A stopped replay answers reads with nothing, not with
// empty signs: a read that brings bytes makes the reader read again at once.
//
// An interrupt of the acquisition timer stops the stream. Where the next
// start goes on, the device asks the starts' ledger: after the word that
// ended the last start's last measurement, as the data processing read it,
// or at the beginning of the file when the last start was stopped where the
// processing stood, since the file's beginning is the one place known to
// begin a measurement. Without a ledger each start goes on where the last
// one stopped, and nothing follows the count. With one, the replay keeps at
// most kMostAhead bytes ahead of what the processing has taken, as a
// detector's stream would not outrun its host by much.
class CGPX_Dummy::FpgaDummy : public CFPGA, public CGPX_Dummy_::iFpgaIterationsListener {
public:
    using i0x1d_register_value = CGPX_Dummy_::i0x1d_register_value;
    using Clock = std::chrono::steady_clock;

    static constexpr int kBufferSize = 512;
    static constexpr uint32_t kIterationsRegister = 23;
    static constexpr uint32_t kRegisterSizeProbe = 29;
    // How far the replay runs ahead of what the data processing has taken,
    // when the device follows a ledger: enough to keep a processing of
    // several hundred MB/s busy while the reader waits out an empty read.
    static constexpr uint64_t kMostAhead = 16u << 20;
    // At its count the replay waits until the processing has taken every
    // byte of it and this long has passed: time enough for the processing
    // to hand over the start's last end and the reader to go idle, so that
    // a start whose count the processing agrees with replays nothing more.
    static constexpr std::chrono::milliseconds kSettle{10};
    // What a processing may hold back undecoded at the end of what it has
    // taken, to look ahead (data processing zero's look-ahead tail takes up
    // to half its 512 KiB read buffer; the other loops carry less). An end
    // inside it is not handed over before more of the stream comes.
    static constexpr uint64_t kHeldBack = 320u << 10;
    // Past its count the replay goes at most a window beyond the last end
    // the processing took (the count's end at first): one pass of the file
    // and kHeldBack, kWindowGrowth times larger with every further end it
    // takes (so that the reader seldom waits for the processing), up to
    // kMostAhead.
    static constexpr uint64_t kWindowGrowth = 8;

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
    // Register 23 (16 bits) sets the iteration count of the next start;
    // other writes are ignored.
    bool reg_set_impl(uint32_t address, uint32_t value) override;
    // Register 29 answers 0 (32-bit file) or 90 (64-bit file), others 0.
    bool reg_get_impl(uint32_t address, uint32_t& value) override;
    int buffer_size() override { return kBufferSize; }
    // While a start replays: the next bytes of the stream, the whole size
    // down to whole 32-bit values, or fewer where the replay stops (see
    // above); otherwise nothing. A size below one word of the file takes
    // nothing.
    int read_data(void* buffer, int size) override;

    // The starts of the device the stream goes to; before the first start.
    void follow(vocabulary::StartLedger& ledger) { ledger_ = &ledger; }

    // Reading starts: the programmed iterations are due.
    void start() override;
    // The acquisition timer was interrupted: the stream stops, and the
    // ledger hears where.
    void interrupt() override;

    // The last count written to register 23.
    int iterations() const { return iterations_; }
    bool is_64_bit() const { return wide_; }
    // Where the replay stands in the file's stream, in bytes.
    size_t position() const { return cycle_.position(); }

private:
    // Counting: the programmed iterations are being delivered. AtCount: all
    // of them are; past it only with the processing's word. PastCount: the
    // processing still takes ends. Nothing: a count of 0.
    enum class Phase { Counting, AtCount, PastCount, Nothing };

    // The next bytes up to `count`, each phase by its rule.
    size_t deliver_counting(unsigned char* out, size_t count);
    size_t deliver_past_count(unsigned char* out, size_t count, uint64_t at);
    uint64_t first_window() const { return cycle_.pass() + kHeldBack; }
    // The finders as at a measurement's beginning, where the replay stands.
    void reset_finders();
    // At the count: whether the processing has taken all of it and the
    // settle time has passed since.
    bool may_go_past_count(uint64_t at);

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
    // Its count: the iterations still to end, and the finder of the file's
    // width, made anew at every start.
    Phase phase_ = Phase::Nothing;
    int remaining_ = 0;
    CGPX_Dummy_::EndOfStreamFinder32 finder32_;
    CGPX_Dummy_::EndOfStreamFinder64 finder64_;
    // Stream offsets: where the count was reached; the last end the
    // processing took past it (the count's end until it took one), and how
    // far beyond it the replay may go.
    uint64_t count_end_ = 0;
    uint64_t last_end_ = 0;
    uint64_t window_ = 0;
    // When the processing was first seen to have taken the whole count.
    bool caught_up_ = false;
    Clock::time_point caught_up_at_{};
};

} // namespace device
