/*
 * Stands in for a real pipe and turns each data operation into a short text in `calls`, so a test
 * can compare the order of operations. Pushes and reads are only counted: push_buffer raises one
 * counter, read raises the other, and the difference is what is unread. One mutex guards the
 * counters and flags, with one condition for readers waiting on data and one for tests waiting on
 * a reader.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "udps/BufferPipeList.h"
#include "udps/iDataPipe.h"

// A pipe that records what the pipe list hands it. Its read waits until a
// buffer was pushed (or the time-out passes) and reports how many pushes are
// still unread; once closed, it returns -10.
class RecordingPipe : public udps::iDataPipe {
public:
    // The id comes from the member, not from the parameter, which has been moved from. This relies
    // on pool_ being declared before id_.
    explicit RecordingPipe(std::shared_ptr<udps::PipeIdPool> pool)
        : pool_(std::move(pool)), id_(pool_->take_pipe_id()) {}
    ~RecordingPipe() override { pool_->release_pipe_id(id_); }

    static std::shared_ptr<RecordingPipe> open(udps::BufferPipeList& list) {
        auto pipe = std::make_shared<RecordingPipe>(list.pipe_id_pool());
        list.insert_pipe(pipe);
        return pipe;
    }

    void push_buffer() override {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back("push");
        ++pushed_;
        pushed_signal_.notify_all();
    }
    void new_buffer() override { calls.push_back("new"); }
    void tick(bool hand_over) override { calls.push_back(hand_over ? "tick" : "tick0"); }
    void put_dld_event(const udps::DldEventRecord& event) override {
        calls.push_back("dld" + std::to_string(event.dif1));
    }
    void put_tdc_event(const udps::TdcEventRecord& event) override {
        calls.push_back("tdc" + std::to_string(event.channel));
    }
    // The second coordinate is left out: x 3, t 7 and weight 2 are recorded as "w3/7/2".
    void put_weighted_event(uint32_t x, uint32_t, uint32_t t, uint32_t weight) override {
        calls.push_back("w" + std::to_string(x) + "/" + std::to_string(t) + "/" + std::to_string(weight));
    }
    void put_statistics(const statistics_t*) override { calls.push_back("stat"); }
    // Leaves no entry in `calls`; its effect shows in the result of read.
    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        pushed_signal_.notify_all();
    }
    void reserved_a(uint64_t, uint32_t) override { calls.push_back("reserved"); }

    int32_t id() const override { return id_; }
    int32_t read(void** buffer, int32_t timeout_ms) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // The flag is set under the mutex, which is released only by the wait below. Whoever sees
        // reading_ true therefore knows that the reader is really waiting and cannot miss a
        // signal.
        ++reads_started_;
        reading_ = true;
        reading_signal_.notify_all();
        // A negative time-out does not mean without limit here: it has already passed, so an empty
        // pipe answers -17 at once.
        const bool got = pushed_signal_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                                 [&] { return closed_ || pushed_ > taken_; });
        reading_ = false;
        if (!got) return -17;
        // Closing outranks data: pushes still unread are no longer handed out.
        if (closed_) return -10;
        // After three pushes the first read returns 2, the last one 0. The buffer is just the
        // pipe's own address, a non-null value to compare with.
        ++taken_;
        *buffer = this;
        return pushed_ - taken_;
    }

    // True once the `nth` read has begun and waits.
    bool wait_until_reading(int nth) {
        // The flag drops when a read ends, so a finished nth read does not count. The limit turns
        // a hang into a false result.
        std::unique_lock<std::mutex> lock(mutex_);
        return reading_signal_.wait_for(lock, std::chrono::seconds(20),
                                        [&] { return reading_ && reads_started_ >= nth; });
    }

    // Data operations arrive on one thread at a time (the list's lock).
    std::vector<std::string> calls;

private:
    std::shared_ptr<udps::PipeIdPool> pool_;
    const int32_t id_;
    std::mutex mutex_;
    std::condition_variable pushed_signal_;
    std::condition_variable reading_signal_;
    int pushed_ = 0;
    int taken_ = 0;
    int reads_started_ = 0;
    bool reading_ = false;
    bool closed_ = false;
};
