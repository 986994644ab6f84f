/*
 * Supplies the memory that pipes write into, either from a mutex-guarded pool or from the client's
 * own callback. A pool buffer moves from free_ to in_use_ in allocate, on to handed_out_ in
 * on_read, and back to free_ when the next buffer is read. The pipe knows a buffer only by its raw
 * address, so on_read searches in_use_ for the owner.
 */
#include "udps/DataAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>

#include "core/errors.h"

namespace udps {

// calloc: a large buffer comes zeroed from the system without being touched,
// and one the system cannot give is refused at once.
DataAllocator_internal2::Buffer::Buffer(size_t length_in, bool pooled_in)
    : pooled(pooled_in),
      length(length_in),
      data(static_cast<unsigned char*>(std::calloc(length_in == 0 ? 1 : length_in, 1))) {
    if (!data) throw std::bad_alloc();
}

void DataAllocator_internal2::Buffer::Free::operator()(unsigned char* data) const { std::free(data); }

DataAllocator_internal2::DataAllocator_internal2(size_t length, size_t count) : length_(length) {
    for (size_t i = 0; i < count; ++i) free_.push_back(std::make_shared<Buffer>(length_, true));
}

void* DataAllocator_internal2::allocate() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Buffer> buffer;
    if (free_.empty()) {
        // Marked as not pooled, so on_read never queues it in free_; it is freed once handed_out_
        // is replaced.
        buffer = std::make_shared<Buffer>(length_, false);
    } else {
        buffer = std::move(free_.front());
        free_.pop_front();
    }
    in_use_.push_back(buffer);
    return buffer->data.get();
}

void DataAllocator_internal2::on_read(void* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(in_use_.begin(), in_use_.end(),
                                 [&](const std::shared_ptr<Buffer>& b) { return b->data.get() == data; });
    if (it == in_use_.end()) return;
    // The client is done with the buffer it read before: back to the pool.
    if (handed_out_ && handed_out_->pooled) {
        // The image pipes add into their cells, so counts left from an earlier turn would show up
        // in the next one.
        std::memset(handed_out_->data.get(), 0, handed_out_->length);
        free_.push_back(std::move(handed_out_));
    }
    handed_out_ = std::move(*it);
    in_use_.erase(it);
}

void* DataAllocator_external::allocate() {
    // Stays null when the callback sets nothing, and DataPipe then drops its data.
    void* buffer = nullptr;
    callback_(priv_, &buffer);
    return buffer;
}

std::unique_ptr<iDataAllocator> make_data_allocator(void* priv, zk_allocator_cb callback, size_t length) {
    if (callback) return std::make_unique<DataAllocator_external>(priv, callback);
    return std::make_unique<DataAllocator_internal2>(length, 3);
}

size_t buffer_bytes(uint64_t count, size_t cell_size) {
    // Dividing avoids the overflow: with a 64-bit size_t, 2^61 cells of 8 bytes exceed the limit
    // of 2^61 - 1 and are refused.
    if (cell_size != 0 && count > std::numeric_limits<size_t>::max() / cell_size)
        throw error::Parameter("DataPipe[40]: Buffer size too large");
    return static_cast<size_t>(count) * cell_size;
}

} // namespace udps
