#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "zkTDC1.h"

namespace udps {

// Where a buffered pipe gets its buffers. `allocate` runs on the writer side
// (the data-processing thread), `on_read` on the reader's thread when the
// buffer is handed to the client.
class iDataAllocator {
public:
    virtual ~iDataAllocator() = default;
    // A buffer of the pipe's buffer size, or null when none is to be had.
    virtual void* allocate() = 0;
    virtual void on_read(void* buffer) = 0;
};

// The library's own pool of zero-filled buffers. A buffer handed to the
// client stays untouched until the client's next read, which zeroes it and
// puts it back into the pool. While the client falls behind, extra buffers
// are allocated outside the pool and freed after their turn.
class DataAllocator_internal2 final : public iDataAllocator {
public:
    // std::bad_alloc when the buffers cannot be had.
    DataAllocator_internal2(size_t length, size_t count);

    void* allocate() override;
    void on_read(void* buffer) override;

private:
    struct Buffer {
        // std::bad_alloc when the memory cannot be had.
        Buffer(size_t length, bool pooled);
        struct Free {
            void operator()(unsigned char* data) const;
        };
        bool pooled;
        size_t length;
        std::unique_ptr<unsigned char, Free> data;
    };

    const size_t length_;
    std::mutex mutex_;
    std::deque<std::shared_ptr<Buffer>> free_;
    std::vector<std::shared_ptr<Buffer>> in_use_;
    std::shared_ptr<Buffer> handed_out_;
};

// The client's buffers through its zk_allocator_cb; the library frees none.
class DataAllocator_external final : public iDataAllocator {
public:
    DataAllocator_external(void* priv, zk_allocator_cb callback) : priv_(priv), callback_(callback) {}

    void* allocate() override;
    void on_read(void*) override {}

private:
    void* priv_;
    zk_allocator_cb callback_;
};

// The client's provider when it gave one, else a pool of three buffers.
std::unique_ptr<iDataAllocator> make_data_allocator(void* priv, zk_allocator_cb callback, size_t length);

// count × cell size in bytes; a product that does not fit is refused
// (error::Parameter) rather than wrapped.
size_t buffer_bytes(uint64_t count, size_t cell_size);

} // namespace udps
