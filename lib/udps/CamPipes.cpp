#include "udps/CamPipes.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

#include "core/Log1.h"
#include "udps/BufferPipeList.h"
#include "udps/CameraFrame.h"

namespace udps {

namespace {

// Queues shared items for one reader; the derived class says which data
// operation enqueues.
template <class Item>
class CamQueuePipe : public iDataPipe {
public:
    explicit CamQueuePipe(std::shared_ptr<PipeIdPool> pool) : pool_(std::move(pool)), id_(pool_->take_pipe_id()) {}
    ~CamQueuePipe() override { pool_->release_pipe_id(id_); }

    void push_buffer() override {}
    void new_buffer() override {}

    void close() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    int32_t id() const override { return id_; }

    int32_t read(void** out, int32_t timeout_ms) override {
        std::shared_ptr<Item> previous;  // released after the lock
        std::unique_lock<std::mutex> lock(mutex_);
        const auto ready = [&] { return closed_ || !queue_.empty(); };
        if (timeout_ms < 0)
            ready_.wait(lock, ready);
        else if (!ready_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready))
            return -17;
        if (closed_) return -10;
        previous = std::move(handed_out_);
        handed_out_ = std::move(queue_.front());
        queue_.pop_front();
        *out = handed_out_ ? handed_out_->data() : nullptr;
        return static_cast<int32_t>(queue_.size());
    }

protected:
    void enqueue(std::shared_ptr<Item> item) {
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            log1().log_ee("CamPipe[80]: pipe %d: out of memory, item dropped\n", id_);
            return;
        }
        ready_.notify_one();
    }

private:
    std::shared_ptr<PipeIdPool> pool_;
    const int32_t id_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::shared_ptr<Item>> queue_;
    std::shared_ptr<Item> handed_out_;
    bool closed_ = false;
};

class CamFramesPipe final : public CamQueuePipe<CameraFrame> {
public:
    using CamQueuePipe::CamQueuePipe;
    void put_camera_frame(std::shared_ptr<CameraFrame> frame) override { enqueue(std::move(frame)); }
};

class CamBlobsPipe final : public CamQueuePipe<BlobBlock> {
public:
    using CamQueuePipe::CamQueuePipe;
    void put_camera_blobs(std::shared_ptr<BlobBlock> blobs, uint32_t) override { enqueue(std::move(blobs)); }
};

template <class PipeClass>
int32_t open_cam_pipe(BufferPipeList& list) {
    auto pipe = std::make_shared<PipeClass>(list.pipe_id_pool());
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

} // namespace

int32_t open_cam_frames_pipe(BufferPipeList& list, void*) { return open_cam_pipe<CamFramesPipe>(list); }
int32_t open_cam_blobs_pipe(BufferPipeList& list, void*) { return open_cam_pipe<CamBlobsPipe>(list); }

} // namespace udps
