#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "core/Log1.h"
#include "udps/DataAllocator.h"
#include "udps/HandOverQueue.h"
#include "udps/PipeIdPool.h"
#include "udps/iDataPipe.h"

namespace udps {

// Base of every pipe that hands whole buffers to its reader: it owns the id,
// the allocator, the buffer the derived class writes into and the queue of
// finished buffers. The derived class only implements its data operations,
// which write through `current()` and do nothing while it is null.
//
// The writer side (new_buffer, push_buffer, tick, data operations) is called
// by the pipe list under its list lock; `read` runs on a client thread and
// waits without holding anything the writer needs.
template <class Cell>
class DataPipe : public iDataPipe {
public:
    DataPipe(std::shared_ptr<PipeIdPool> pool, std::unique_ptr<iDataAllocator> allocator, int32_t accumulation)
        : pool_(std::move(pool)),
          id_(pool_->take_pipe_id()),
          allocator_(std::move(allocator)),
          accumulation_(accumulation) {}
    ~DataPipe() override { pool_->release_pipe_id(id_); }
    DataPipe(const DataPipe&) = delete;
    DataPipe& operator=(const DataPipe&) = delete;

    void new_buffer() override {
        current_ = nullptr;
        try {
            current_ = static_cast<Cell*>(allocator_->allocate());
        } catch (const std::bad_alloc&) {
            // The measurement goes on; this pipe drops its data until the
            // next buffer can be had.
            log1().log_ee("DataPipe[60]: pipe %d: out of memory, data dropped\n", id_);
        }
        if (accumulation_ != 0) ticks_ = 0;
    }

    // The buffer now belongs to the reader: nothing writes into it any more.
    void push_buffer() override {
        if (!current_) return;
        queue_.push(current_);
        current_ = nullptr;
    }

    void tick(bool hand_over) override {
        // A negative count never hands over, like 0 (and cannot run the
        // tick count past its range).
        if (accumulation_ <= 0) return;
        if (++ticks_ != accumulation_) return;
        if (hand_over) {
            push_buffer();
            new_buffer();
        }
        ticks_ = 0;
    }

    void close() override { queue_.close(); }

    int32_t id() const override { return id_; }

    int32_t read(void** buffer, int32_t timeout_ms) override {
        void* taken = nullptr;
        size_t remaining = 0;
        const int result = queue_.pop(taken, timeout_ms, remaining);
        if (result != 0) return result;
        allocator_->on_read(taken);
        *buffer = taken;
        return static_cast<int32_t>(remaining);
    }

protected:
    Cell* current() const { return current_; }

private:
    std::shared_ptr<PipeIdPool> pool_;
    const int32_t id_;
    std::unique_ptr<iDataAllocator> allocator_;
    const int32_t accumulation_;
    int32_t ticks_ = 0;
    Cell* current_ = nullptr; // writer side only
    HandOverQueue<void*> queue_;
};

} // namespace udps
