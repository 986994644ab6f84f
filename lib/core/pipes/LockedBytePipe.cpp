#include "core/pipes/LockedBytePipe.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

std::chrono::milliseconds as_duration(unsigned timeout_ms) { return std::chrono::milliseconds(timeout_ms); }

} // namespace

LockedBytePipe::LockedBytePipe(uint64_t requested_size) : ring_(requested_size) {}

LockedBytePipe::~LockedBytePipe() { close(); }

size_t LockedBytePipe::write(const void* source, size_t length) {
    size_t taken;
    uint64_t buffered;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken = ring_.write(source, length);
        buffered = ring_.buffered();
        wake_reader();
    }
    after_write(buffered, ring_.capacity());
    return taken;
}

bool LockedBytePipe::write_whole(const void* value, size_t size) {
    bool fitted = false;
    uint64_t buffered;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ring_.free_space() >= size) {
            ring_.write(value, size);
            fitted = true;
        }
        buffered = ring_.buffered();
        wake_reader();
    }
    after_write(buffered, ring_.capacity());
    return fitted;
}

bool LockedBytePipe::write_u32(uint32_t value) { return write_whole(&value, sizeof value); }

bool LockedBytePipe::write_all(const void* source, size_t length) { return write_whole(source, length); }

size_t LockedBytePipe::write_words(const void* source, size_t count, size_t word_size) {
    size_t words = 0;
    uint64_t buffered;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        words = word_size == 0 ? 0 : std::min<uint64_t>(count, ring_.free_space() / word_size);
        ring_.write(source, words * word_size);
        buffered = ring_.buffered();
        wake_reader();
    }
    after_write(buffered, ring_.capacity());
    return words;
}

void LockedBytePipe::wake_reader() {
    if (readers_waiting_ != 0) readable_.notify_one();
}

bool LockedBytePipe::write_u64(uint64_t value) { return write_whole(&value, sizeof value); }

void LockedBytePipe::abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    readable_.notify_all();
    room_.notify_all();
}

int LockedBytePipe::wait_for_room(uint64_t bytes, unsigned timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t wanted = std::clamp<uint64_t>(bytes, 1, std::max<uint64_t>(1, ring_.capacity() / 2));
    writer_waiting_ = true;
    const bool room = room_.wait_for(lock, as_duration(timeout_ms), [&] {
        return aborted_.load() || closed_.load() || ring_.free_space() >= wanted;
    });
    writer_waiting_ = false;
    if (closed_) left_.notify_all();
    if (aborted_) return -90;
    if (closed_) return -10;
    return room ? 0 : -17;
}

uint64_t LockedBytePipe::available() { return ring_.buffered(); }

int LockedBytePipe::read(void* destination, size_t maximum, unsigned timeout_ms) {
    if (aborted_) return -90;
    if (closed_) return -10;
    std::unique_lock<std::mutex> lock(mutex_);
    if (aborted_) return -90;
    if (closed_) return -10;
    if (ring_.buffered() == 0) {
        ++readers_waiting_;
        const bool woken = readable_.wait_for(lock, as_duration(timeout_ms), [&] {
            return aborted_.load() || closed_.load() || ring_.buffered() != 0;
        });
        --readers_waiting_;
        if (closed_) left_.notify_all();
        if (aborted_) return -90;
        if (closed_) return -10;
        if (!woken) return -17;
    }
    // The count must fit the int result.
    const int copied = static_cast<int>(ring_.read(destination, std::min<size_t>(maximum, INT_MAX)));
    if (writer_waiting_) room_.notify_one();
    return copied;
}

void LockedBytePipe::close() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    readable_.notify_all();
    room_.notify_all();
    left_.wait(lock, [&] { return readers_waiting_ == 0 && !writer_waiting_; });
}

bool LockedBytePipe::reader_waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readers_waiting_ != 0;
}

void LockedBytePipe::after_write(uint64_t, uint64_t) {}
