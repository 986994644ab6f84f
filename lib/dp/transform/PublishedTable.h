#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace dp {

// A calibration table that the processing thread reads per event while
// another thread reloads it. The reader takes the current block through one
// atomic pointer, without a lock; a reload builds a new immutable block and
// publishes it only when it differs. Blocks once published are kept until the
// holder goes, so a reader never sees one freed; they are bounded by the real
// changes, not by the number of reloads.
template <class Table>
class PublishedTable {
    static_assert(std::is_trivially_copyable<Table>::value, "tables are compared byte by byte");

public:
    // The table in force, or null when there is none. Valid as long as this
    // object lives.
    const Table* current() const { return current_.load(std::memory_order_acquire); }

    // Makes `table` the current one unless it matches the current one byte
    // for byte (so that a NaN entry does not count as a change each time).
    void publish(const Table& table) {
        std::lock_guard<std::mutex> lock(writer_);
        const Table* now = current_.load(std::memory_order_relaxed);
        if (now != nullptr && std::memcmp(now, &table, sizeof(Table)) == 0) return;
        kept_.push_back(std::make_unique<const Table>(table));
        current_.store(kept_.back().get(), std::memory_order_release);
    }

    // No table is in force any more.
    void withdraw() {
        std::lock_guard<std::mutex> lock(writer_);
        current_.store(nullptr, std::memory_order_release);
    }

    // How many blocks were published so far.
    size_t published() const {
        std::lock_guard<std::mutex> lock(writer_);
        return kept_.size();
    }

private:
    mutable std::mutex writer_;
    std::vector<std::unique_ptr<const Table>> kept_;
    std::atomic<const Table*> current_{nullptr};
};

} // namespace dp
