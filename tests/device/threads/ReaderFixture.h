#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/FakeFpga.h"
#include "core/errors.h"
#include "device/threads/FpgaReader.h"
#include "core/pipes/Pipe3.h"
#include "device/fpga/iFpgaErrorAcceptor.h"
#include "device/gpx/iGpx.h"
#include "vocabulary/shared/StartLedger.h"

// A GPX that records the calls the reader makes (from the reader thread) and
// can be told to fail.
class FakeGpx : public device::iGpx {
public:
    // Not 0, so that a stop answer of 0 tells an idle reader.
    std::atomic<uint32_t> start_counter{9};
    std::atomic<bool> counter_raises{false};
    std::atomic<bool> set_timer_raises{false};
    std::atomic<int> set_timer_result{0};

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void clear_calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

    int start_reading() override {
        record("start_reading");
        return 0;
    }
    int set_timer(uint32_t time) override {
        record("set_timer " + std::to_string(time));
        if (set_timer_raises) throw error::ConnectionLost("FPGA[57]: Could not set fpga register");
        return set_timer_result;
    }
    void interrupt_timer() override { record("interrupt_timer"); }
    uint32_t get_start_measure_counter() override {
        record("get_start_measure_counter");
        if (counter_raises) throw error::ConnectionLost("FPGA[69]: Could not get fpga register");
        return start_counter;
    }

    int set_mode_words(uint32_t, uint32_t) override { return 0; }
    void set_mode_offset(uint16_t) override {}
    int set_mode(int, uint8_t, int) override { return 0; }
    bool write_register(uint32_t, uint32_t) override { return true; }
    uint32_t read_register(uint32_t) override { return 0; }
    uint32_t read_flags() override { return 0; }
    bool read_segments(std::vector<uint16_t>& out, uint32_t count, bool) override {
        out.assign(2 * count, 0);
        return true;
    }
    bool fire_start() override { return true; }
    bool set_corrections(const std::vector<uint32_t>&) override { return true; }
    bool get_corrections(std::vector<uint32_t>&) override { return false; }
    bool set_start_generator(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return true; }
    bool write_reg44(uint32_t) override { return true; }
    int set_time_range_extender(uint32_t, uint32_t, uint32_t) override { return 0; }
    int set_start_divider(uint32_t) override { return 0; }
    int get_start_frequency(uint32_t& low, uint32_t& high) override {
        low = high = 0;
        return 0;
    }
    int get_tag_frequency(uint32_t& low, uint32_t& high) override {
        low = high = 0;
        return 0;
    }
    bool write_flags(uint32_t) override { return true; }

private:
    void record(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The device's data reads, scripted by the test: each step delivers bytes,
// fails with a code or raises ConnectionLost. With no step queued a read
// waits briefly and delivers 0 bytes, as a transport module does.
class ScriptedReads {
public:
    struct Step {
        std::vector<uint8_t> bytes;
        int failure = 0;     // returned when negative
        bool raises = false; // error::ConnectionLost out of the read
    };

    void push_bytes(std::vector<uint8_t> bytes) { push(Step{std::move(bytes), 0, false}); }
    void push_failure(int code) { push(Step{{}, code, false}); }
    void push_raise() { push(Step{{}, 0, true}); }

    int calls() const { return calls_.load(); }
    bool drained() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return steps_.empty();
    }

    int read(void* buffer, int size) {
        ++calls_;
        std::unique_lock<std::mutex> lock(mutex_);
        if (steps_.empty() && !queued_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !steps_.empty(); }))
            return 0;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        lock.unlock();
        if (step.raises) throw error::ConnectionLost("FPGA[69]: Could not get fpga register");
        if (step.failure < 0) return step.failure;
        const int count = std::min<int>(size, static_cast<int>(step.bytes.size()));
        std::copy(step.bytes.begin(), step.bytes.begin() + count, static_cast<uint8_t*>(buffer));
        return count;
    }

private:
    void push(Step step) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            steps_.push_back(std::move(step));
        }
        queued_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Step> steps_;
    std::atomic<int> calls_{0};
};

class RecordingErrorAcceptor : public device::iFpgaErrorAcceptor {
public:
    int fpga_error(int code) override {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.push_back(code);
        return 0;
    }
    std::vector<int> codes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return codes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> codes_;
};

// Forwards to a pipe and counts how the writer uses it: a writer that
// retries a full pipe without waiting shows more refused writes than waits.
class CountingConsumer : public IBytesConsumer {
public:
    explicit CountingConsumer(IBytesConsumer& target) : target_(target) {}
    std::atomic<int> writes{0};
    std::atomic<int> short_writes{0};
    std::atomic<int> room_waits{0};
    // The most bytes one write offered (the reader is the only writer).
    std::atomic<size_t> largest_write{0};

    size_t write(const void* source, size_t length) override {
        ++writes;
        if (length > largest_write) largest_write = length;
        const size_t taken = target_.write(source, length);
        if (taken < length) ++short_writes;
        return taken;
    }
    bool write_u32(uint32_t value) override { return target_.write_u32(value); }
    bool write_u64(uint64_t value) override { return target_.write_u64(value); }
    void abort() override { target_.abort(); }
    int wait_for_room(uint64_t bytes, unsigned timeout_ms) override {
        ++room_waits;
        return target_.wait_for_room(bytes, timeout_ms);
    }

private:
    IBytesConsumer& target_;
};

// Polls `done` until it holds; false after `limit` (a hang guard only).
template <typename Predicate>
bool eventually(Predicate done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::vector<uint8_t> counting_bytes(size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// A reader over a scripted FakeFpga, a FakeGpx, a Pipe3 of `pipe_size`
// bytes and a StartLedger, with its thread running. The reader is declared
// last, so it is terminated and joined before the objects it uses go.
struct ReaderRig {
    explicit ReaderRig(uint64_t pipe_size = 1 << 16, int block_size = 4096)
        : fpga(std::make_shared<FakeFpga>()), pipe(pipe_size), consumer(pipe) {
        fpga->buffer_size_value = block_size;
        fpga->read_script = [this](void* buffer, int size) { return reads.read(buffer, size); };
        reader = std::make_unique<device::FpgaReader>(
            fpga, gpx, consumer, [this](int value) { prepared.push_back_locked(value); }, errors, &ledger);
        reader->start_thread();
    }

    // Takes exactly `count` bytes out of the pipe (empty on a hang).
    std::vector<uint8_t> drain(size_t count) {
        std::vector<uint8_t> out;
        std::vector<uint8_t> chunk(count);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            const int got = pipe.read(chunk.data(), count - out.size(), 100);
            if (got > 0)
                out.insert(out.end(), chunk.begin(), chunk.begin() + got);
            else if (got != -17)
                break;
        }
        return out;
    }

    struct Values {
        void push_back_locked(int value) {
            std::lock_guard<std::mutex> lock(mutex);
            values.push_back(value);
        }
        std::vector<int> get() const {
            std::lock_guard<std::mutex> lock(mutex);
            return values;
        }
        mutable std::mutex mutex;
        std::vector<int> values;
    };

    ScriptedReads reads;
    std::shared_ptr<FakeFpga> fpga;
    FakeGpx gpx;
    Pipe3 pipe;
    CountingConsumer consumer;
    RecordingErrorAcceptor errors;
    Values prepared;
    // Where the reader noted each start's first byte.
    vocabulary::StartLedger ledger;
    std::unique_ptr<device::FpgaReader> reader;
};
