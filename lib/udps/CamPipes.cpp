/*
 * Implements the camera pipes as queues of shared pointers: a delivery puts the item into the
 * pipe's queue, and a client's read takes it out and receives a raw pointer to its data. Pixels
 * and positions are not copied, so several pipes can hold the same frame. The open functions build
 * a pipe, note its id and insert it into the list, after which it receives data.
 */
#include "udps/CamPipes.h"

#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "core/Log1.h"
#include "udps/BufferPipeList.h"
#include "udps/CameraFrame.h"
#include "udps/HandOverQueue.h"

namespace udps {

namespace {

// Queues shared items for one reader; the derived class says which data
// operation enqueues.
template <class Item>
class CamQueuePipe : public iDataPipe {
public:
    // pool_ is declared ahead of id_ and so is initialised first, which the id's initialiser
    // relies on.
    explicit CamQueuePipe(std::shared_ptr<PipeIdPool> pool) : pool_(std::move(pool)), id_(pool_->take_pipe_id()) {}
    ~CamQueuePipe() override { pool_->release_pipe_id(id_); }

    void push_buffer() override {}
    void new_buffer() override {}

    // Leaves handed_out_ alone, so the pointer the client got last holds until the pipe is
    // destroyed.
    void close() override { queue_.close(); }

    int32_t id() const override { return id_; }

    // The item handed out last stays alive until the next read, since the
    // client reads its data through the pointer it got.
    int32_t read(void** out, int32_t timeout_ms) override {
        std::shared_ptr<Item> item;
        size_t remaining = 0;
        const int result = queue_.pop(item, timeout_ms, remaining);
        // A failed pop leaves both *out and the item handed out before untouched.
        if (result != 0) return result;
        // Declared before the lock, hence destroyed after it: freeing a large frame does not hold
        // up the mutex.
        std::shared_ptr<Item> previous; // released after the lock
        std::lock_guard<std::mutex> lock(handed_out_mutex_);
        previous = std::exchange(handed_out_, std::move(item));
        *out = handed_out_ ? handed_out_->data() : nullptr;
        return static_cast<int32_t>(remaining);
    }

protected:
    // Catches the failed allocation here so that it does not unwind into the delivery to the other
    // pipes; this pipe alone misses the item.
    void enqueue(std::shared_ptr<Item> item) {
        try {
            queue_.push(std::move(item));
        } catch (const std::bad_alloc&) {
            log1().log_ee("CamPipe[80]: pipe %d: out of memory, item dropped\n", id_);
        }
    }

private:
    std::shared_ptr<PipeIdPool> pool_;
    const int32_t id_;
    HandOverQueue<std::shared_ptr<Item>> queue_;
    std::mutex handed_out_mutex_;
    std::shared_ptr<Item> handed_out_;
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
    // Read before the move below, which leaves pipe null.
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

} // namespace

int32_t open_cam_frames_pipe(BufferPipeList& list, void*) { return open_cam_pipe<CamFramesPipe>(list); }
int32_t open_cam_blobs_pipe(BufferPipeList& list, void*) { return open_cam_pipe<CamBlobsPipe>(list); }

} // namespace udps
