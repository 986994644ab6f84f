#include "core/pipes/LockedBytePipe.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

// How long an empty read watches the ring before it sleeps: longer than a
// writer of small blocks takes between two of them, short enough not to
// matter to an idle pipe.
constexpr auto kWatchBeforeSleep = std::chrono::microseconds(50);
constexpr int kPausesBetweenLooks = 64;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

LockedBytePipe::LockedBytePipe(uint64_t requested_size) : ring_(requested_size) {}

LockedBytePipe::~LockedBytePipe() { close(); }

template <class Write>
uint64_t LockedBytePipe::write_locked(Write write, uint64_t step) {
    uint64_t taken = 0;
    uint64_t buffered = 0;
    {
        std::lock_guard<std::mutex> lock(write_mutex_);
        taken = write();
        if (reports_fill_levels_) buffered = ring_.buffered();
    }
    wake_reader();
    if (reports_fill_levels_) after_write({buffered, taken, step});
    return taken;
}

size_t LockedBytePipe::write(const void* source, size_t length) {
    return write_locked([&] { return ring_.write(source, length); }, 1);
}

bool LockedBytePipe::write_whole(const void* value, size_t size, size_t step) {
    // Free space only grows behind the writers' backs.
    return write_locked([&] { return ring_.writable(size) >= size ? ring_.write(value, size) : 0; }, step) == size;
}

bool LockedBytePipe::write_u32(uint32_t value) { return write_whole(&value, sizeof value, sizeof value); }

bool LockedBytePipe::write_u64(uint64_t value) { return write_whole(&value, sizeof value, sizeof value); }

bool LockedBytePipe::write_all(const void* source, size_t length) { return write_whole(source, length, 1); }

size_t LockedBytePipe::write_words(const void* source, size_t count, size_t word_size) {
    if (word_size == 0) return 0;
    const uint64_t taken = write_locked(
        [&] {
            const size_t words = std::min<uint64_t>(count, ring_.writable(uint64_t{count} * word_size) / word_size);
            return ring_.write(source, words * word_size);
        },
        word_size);
    return taken / word_size;
}

void LockedBytePipe::wake_reader() {
    // The write is published before the sleepers are counted (both
    // sequentially consistent), and a sleeper counts itself before it looks
    // at the ring: one of the two sees the other.
    if (readers_waiting_.load() == 0) return;
    std::lock_guard<std::mutex> lock(wait_mutex_);
    readable_.notify_all();
}

void LockedBytePipe::wake_writer() {
    if (writers_waiting_.load() == 0) return;
    std::lock_guard<std::mutex> lock(wait_mutex_);
    room_.notify_all();
}

void LockedBytePipe::abort() {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    aborted_ = true;
    readable_.notify_all();
    room_.notify_all();
}

int LockedBytePipe::wait_for_room(uint64_t bytes, unsigned timeout_ms) {
    std::unique_lock<std::mutex> lock(wait_mutex_);
    const uint64_t wanted = std::clamp<uint64_t>(bytes, 1, std::max<uint64_t>(1, ring_.capacity() / 2));
    writers_waiting_.fetch_add(1);
    const bool room = room_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return aborted_.load() || closed_.load() || ring_.free_space() >= wanted;
    });
    writers_waiting_.fetch_sub(1);
    if (closed_) left_.notify_all();
    if (aborted_) return -90;
    if (closed_) return -10;
    return room ? 0 : -17;
}

uint64_t LockedBytePipe::available() { return ring_.buffered(); }

bool LockedBytePipe::drained_with_reader_waiting() {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    // A sleeping reader counts itself under this lock and uncounts itself
    // under it once woken.
    return readers_waiting_.load() != 0 && ring_.buffered() == 0 && !closed_.load() && !aborted_.load();
}

bool LockedBytePipe::watch_briefly() const {
    const auto until = Clock::now() + kWatchBeforeSleep;
    for (;;) {
        if (readable()) return true;
        // Each look takes the writer's cache line away from it: a few
        // looks a microsecond are enough.
        for (int i = 0; i < kPausesBetweenLooks; ++i) cpu_relax();
        if (Clock::now() >= until) return false;
    }
}

int LockedBytePipe::read(void* destination, size_t maximum, unsigned timeout_ms) {
    if (aborted_) return -90;
    if (closed_) return -10;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    {
        // Readers take turns: the ring has one reader at a time.
        std::unique_lock<std::mutex> lock(wait_mutex_);
        ++readers_inside_;
        const bool turn =
            reader_turn_.wait_until(lock, deadline, [&] { return !reader_busy_ || closed_ || aborted_; });
        if (!turn || closed_ || aborted_) {
            --readers_inside_;
            if (closed_) left_.notify_all();
            return aborted_ ? -90 : closed_ ? -10 : -17;
        }
        reader_busy_ = true;
    }
    const int result = take(destination, maximum, deadline);
    std::lock_guard<std::mutex> lock(wait_mutex_);
    reader_busy_ = false;
    --readers_inside_;
    reader_turn_.notify_one();
    if (closed_) left_.notify_all();
    return result;
}

int LockedBytePipe::take(void* destination, size_t maximum, Clock::time_point deadline) {
    if (!readable() && !watch_briefly()) {
        std::unique_lock<std::mutex> lock(wait_mutex_);
        readers_waiting_.fetch_add(1);
        readable_.wait_until(lock, deadline, [&] { return readable(); });
        readers_waiting_.fetch_sub(1);
    }
    if (aborted_) return -90;
    if (closed_) return -10;
    if (ring_.buffered() == 0) return -17;
    // The count must fit the int result.
    const int copied = static_cast<int>(ring_.read(destination, std::min<size_t>(maximum, INT_MAX)));
    wake_writer();
    return copied;
}

void LockedBytePipe::close() {
    std::unique_lock<std::mutex> lock(wait_mutex_);
    closed_ = true;
    readable_.notify_all();
    reader_turn_.notify_all();
    room_.notify_all();
    left_.wait(lock, [&] { return readers_inside_ == 0 && writers_waiting_.load() == 0; });
}

void LockedBytePipe::after_write(const WriteLevels&) {}
