/*
 * Feeds a processing loop scripted bytes and keeps what it does with them, so a test can set plain
 * members, run the loop and compare. Reads are served from a queue that answers -10 once it is
 * empty, while pipe operations, measurement ends, raw words and buffer-full calls are each kept by
 * a recorder of their own. The recorders hang on one host, which takes a shared block owned by the
 * test; that block must outlive the host. The pipe lines are guarded by a mutex and the end and
 * buffer-full counts are atomic, but the script and the consumer's lists have no lock.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "config/IConfiguration.h"
#include "core/pipes/BytesPipe.h"
#include "device/DeviceParams.h"
#include "device/fpga/FpgaCapabilities.h"
#include "dp/loops/iLoopHost.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/ClientWordBuffer.h"
#include "vocabulary/shared/DLDCommonData.h"
#include "vocabulary/contracts/EOMAcceptor.h"

namespace loops_test {

// Hands out scripted read results: byte pieces, or a negative code.
class ScriptedProducer : public IBytesProducer {
public:
    // Pieces and codes are handed out in the order they were added. An empty piece makes one read
    // return 0.
    void add_piece(std::vector<unsigned char> piece) { results_.push_back({0, std::move(piece)}); }
    // The code should be negative: read() takes 0 to mean a piece, so a code of 0 would act like
    // an empty one.
    void add_code(int code) { results_.push_back({code, {}}); }

    // Stays 0 even while bytes are queued, so a test can't rely on a loop that waits for this to
    // rise before it reads.
    uint64_t available() override { return 0; }
    // One read serves one result at most and never joins two pieces. A piece of 10 bytes read with
    // a maximum of 4 comes out as 4, 4 and 2.
    int read(void* destination, size_t maximum, unsigned timeout_ms) override {
        // Noted before the script is looked at, so reads answered with a code or with -10 are in
        // the lists as well.
        requests.push_back(maximum);
        timeouts.push_back(timeout_ms);
        if (results_.empty()) return -10;
        Result& next = results_.front();
        if (next.code != 0) {
            const int code = next.code;
            results_.pop_front();
            return code;
        }
        const size_t n = std::min(maximum, next.bytes.size());
        std::memcpy(destination, next.bytes.data(), n);
        next.bytes.erase(next.bytes.begin(), next.bytes.begin() + static_cast<long>(n));
        // A used-up piece has to go now, or the next read would return 0 instead of the next
        // result.
        if (next.bytes.empty()) results_.pop_front();
        return static_cast<int>(n);
    }

    std::vector<size_t> requests;
    std::vector<unsigned> timeouts;

private:
    // With a code other than 0 the bytes are not looked at.
    struct Result {
        int code;
        std::vector<unsigned char> bytes;
    };
    std::deque<Result> results_;
};

// One line per operation reaching the pipes; the statistics line names the
// first word of the block and the done flag of thread 2 at that moment.
class RecordingOutput : public udps::iProcessorDataOutput {
public:
    explicit RecordingOutput(vocabulary::DLDCommonData& common) : common_(common) {}

    void device_lost() override { add("lost"); }
    void start_of_measurement() override { add("start"); }
    void end_of_measurement() override { add("end"); }
    // A block whose first word is 1000 gives "statistics 1000 done2=0" while thread 2's flag is
    // clear. The flag is read during the call, so the line shows whether the statistics came
    // before or after thread 2 was done.
    void put_statistics(const statistics_t* block) override {
        add("statistics " + std::to_string(block->words[0]) +
            " done2=" + std::to_string(int{common_.third_flags[2]}));
    }

    // Returns a copy made under the lock, so a test may look while loops on other threads still
    // add lines.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    void add(std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
    }

    vocabulary::DLDCommonData& common_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Counts the ends and answers false each time, as CountingControl does while its start still has
// ends to come.
class CountingEom : public vocabulary::EOMAcceptor {
public:
    bool end_of_measure() override {
        ++ends;
        return false;
    }
    std::atomic<int> ends{0};
};

// Keeps what the raw-word consumer is given: 32- and 64-bit words, then
// blocks as bytes.
class RecordingConsumer : public IBytesConsumer {
public:
    // Copies the bytes, since the source belongs to the caller and may change after the call, and
    // reports the full length as taken.
    size_t write(const void* source, size_t length) override {
        const auto* bytes = static_cast<const unsigned char*>(source);
        blocks.emplace_back(bytes, bytes + length);
        return length;
    }
    bool write_u32(uint32_t value) override {
        words32.push_back(value);
        return true;
    }
    bool write_u64(uint64_t value) override {
        words64.push_back(value);
        return true;
    }
    void abort() override {}

    std::vector<uint32_t> words32;
    std::vector<uint64_t> words64;
    std::vector<std::vector<unsigned char>> blocks;
};

// A capability set; the mechanics ask it nothing.
class Capabilities : public device::Fpga_::CapabilitiesBase {};

// The device as an older loop sees it, with its state in plain members. Two
// hosts may share one DLDCommonData, as a device's processing threads do.
class LoopTestHost : public dp::iLoopHost {
public:
    // The client buffer is given the shared block's own spin lock, so hosts built on one block
    // lock against each other. `words` is declared ahead of `common_` and therefore initialised
    // first, which is why it takes the parameter and not the member.
    explicit LoopTestHost(vocabulary::DLDCommonData& shared, int index = 0)
        : words(shared.spin_lock), common_(shared), index_(index), output_(shared) {
        // The widths are the one thing preset; the rest of both formats is zero, so a test that
        // wants separators or statistics in the client's stream must set the flow flags itself.
        input.total_bits = 32;
        out_format.total_bits = 32;
    }

    IConfiguration config;
    zk_tdc_format input{};
    zk_tdc_format out_format{};
    Capabilities caps;
    ScriptedProducer stream;
    CountingEom eom;
    vocabulary::ClientWordBuffer words;
    RecordingConsumer consumer;
    bool with_consumer = false;
    std::atomic<int> buffer_full_calls{0};
    dp::RawDumpSettings dump;
    int tdc_flag0_clears = 0;
    // Starts at a value other than 0, so a loop setting the count to 0 can be told from one that
    // never set it.
    uint32_t event_count = 77;
    int trigger_mode = vocabulary::kPixelTriggerOldStyleInternal;
    dp::LineCorrectionTable table;
    // stopping() returns this as it stands: true tells the loop to stop, and the initial false
    // lets it run.
    std::atomic<bool> going{false};

    std::vector<std::string> lines() const { return output_.lines(); }

    const IConfiguration& configuration() const override { return config; }
    int device_type() const override { return vocabulary::kDevType2DDLDHR; }
    int device_class() const override { return 2; }
    const zk_tdc_format& input_format() const override { return input; }
    bool new_signs() const override { return false; }
    int sd_format() const override { return 1; }
    const vocabulary::iCapabilities& capabilities() const override { return caps; }
    IBytesProducer& producer() override { return stream; }
    udps::iProcessorDataOutput& output() override { return output_; }
    vocabulary::EOMAcceptor& end_of_measure_acceptor() override { return eom; }
    void report_activation(int) override {}
    void report_activation_failure() override {}
    // Offers the loop interface alone; the other entries keep their defaults.
    dp::HostInterfaces interfaces() override {
        dp::HostInterfaces offered;
        offered.loop = this;
        return offered;
    }

    int processing_index() const override { return index_; }
    vocabulary::DLDCommonData& common() override { return common_; }
    const zk_tdc_format& output_format() const override { return out_format; }
    vocabulary::ClientWordBuffer& client_words() override { return words; }
    // Null unless the test asks for a consumer, so by default the loops run without one.
    IBytesConsumer* raw_word_consumer() override { return with_consumer ? &consumer : nullptr; }
    void buffer_full() override { ++buffer_full_calls; }
    dp::RawDumpSettings raw_dump_settings() const override { return dump; }
    void clear_tdc_flag0_if_kept_open() override { ++tdc_flag0_clears; }
    void set_event_count(uint32_t count) override { event_count = count; }
    int pixel_trigger_mode() const override { return trigger_mode; }
    dp::LineCorrectionTable line_correction_table() const override { return table; }
    bool stopping() const override { return going; }

private:
    vocabulary::DLDCommonData& common_;
    int index_;
    RecordingOutput output_;
};

// Lays the words out in the machine's own byte order, as a loop on the same machine reads them
// back: on a little-endian one 0xFFFFFFFC becomes FC FF FF FF.
template <class Word>
std::vector<unsigned char> bytes_of(const std::vector<Word>& words) {
    std::vector<unsigned char> bytes(words.size() * sizeof(Word));
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

} // namespace loops_test
