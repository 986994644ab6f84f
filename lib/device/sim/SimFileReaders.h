#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/sim/EndOfStreamFinders.h"

// Word readers of the simulated device. They replay the reads of a
// simulation data file (SimWordFile) from memory as the stream of 32-bit
// values the device delivers, starting again at the beginning after the
// last one.
namespace CGPX_Dummy_ {

// The cycle of values one reader delivers, with the positions an
// end-of-stream finder must see, so that everything between them can be
// copied in bulk.
class WordCycle {
public:
    // `values` is one period of the stream (not empty).
    WordCycle(std::vector<uint32_t> values, const iEndOfStreamFinder& finder);

    uint32_t next() {
        const uint32_t value = values_[position_];
        if (watch_cursor_ < watched_.size() && watched_[watch_cursor_] == position_) ++watch_cursor_;
        if (++position_ == values_.size()) rewind();
        return value;
    }
    // The value next() would deliver.
    uint32_t peek() const { return values_[position_]; }
    size_t position() const { return position_; }
    void rewind() {
        position_ = 0;
        watch_cursor_ = 0;
    }

    // How many values from here on (at most `limit`) the finder need not
    // see; the run ends at the end of the cycle.
    size_t unwatched_run(size_t limit) const {
        const size_t stop = watch_cursor_ < watched_.size() ? watched_[watch_cursor_] : values_.size();
        return std::min(limit, stop - position_);
    }
    // Copies `count` values, count <= unwatched_run(...), and moves past them.
    void copy_run(void* out, size_t count) {
        const uint32_t* from = values_.data() + position_;
        if (count <= kShortRun) {
            // Short runs between dense signs: cheaper than a call to memcpy.
            auto* to = static_cast<unsigned char*>(out);
            for (size_t i = 0; i < count; ++i) std::memcpy(to + i * sizeof(uint32_t), from + i, sizeof(uint32_t));
        } else {
            std::memcpy(out, from, count * sizeof(uint32_t));
        }
        position_ += count;
        if (position_ == values_.size()) rewind();
    }

private:
    static constexpr size_t kShortRun = 8;

    std::vector<uint32_t> values_;
    std::vector<size_t> watched_; // ascending positions the finder must see
    size_t position_ = 0;
    size_t watch_cursor_ = 0; // first entry of watched_ not below position_
};

class iFileReader {
public:
    virtual ~iFileReader() = default;
    // The next 32-bit value of the stream.
    virtual uint32_t next() = 0;
    // Back to the beginning of the file.
    virtual void rewind() = 0;
    // Bulk replay of values the finder need not see; see WordCycle. 0 when
    // the next value must go through next().
    virtual size_t unwatched_run(size_t limit) const = 0;
    virtual void copy_run(void* out, size_t count) = 0;
};

// 32-bit files: one read per value.
class FileReader32 final : public iFileReader {
public:
    FileReader32(std::vector<uint32_t> reads, const iEndOfStreamFinder& finder);

    uint32_t next() override { return cycle_.next(); }
    void rewind() override { cycle_.rewind(); }
    size_t unwatched_run(size_t limit) const override { return cycle_.unwatched_run(limit); }
    void copy_run(void* out, size_t count) override { cycle_.copy_run(out, count); }

private:
    WordCycle cycle_;
};

// 64-bit files: two reads (high half, low half) make a word, delivered low
// half first. A high half already taken when the file is rewound is still
// delivered first.
class FileReader64 final : public iFileReader {
public:
    FileReader64(std::vector<uint32_t> reads, const iEndOfStreamFinder& finder);

    uint32_t next() override {
        if (has_held_) {
            has_held_ = false;
            return held_high_;
        }
        return cycle_.next();
    }
    void rewind() override;
    size_t unwatched_run(size_t limit) const override { return has_held_ ? 0 : cycle_.unwatched_run(limit); }
    void copy_run(void* out, size_t count) override { cycle_.copy_run(out, count); }

private:
    WordCycle cycle_;
    bool has_held_ = false;
    uint32_t held_high_ = 0;
};

// Fills `out` with up to `capacity` values while `remaining` iterations are
// due, counting down each one the finder sees end; stops right after the
// value that ends the last one. Returns the number of values stored.
// Values the finder cannot act on are copied in bulk.
template <class Reader, class Finder>
size_t replay(Reader& reader, Finder& finder, int& remaining, unsigned char* out, size_t capacity) {
    size_t stored = 0;
    while (stored < capacity && remaining > 0) {
        const size_t limit = finder.unseen_limit();
        const size_t run = reader.unwatched_run(limit < capacity - stored ? limit : capacity - stored);
        if (run != 0) {
            reader.copy_run(out + stored * sizeof(uint32_t), run);
            stored += run;
            uint32_t last;
            std::memcpy(&last, out + (stored - 1) * sizeof(uint32_t), sizeof last);
            finder.passed_over(run, last);
            continue;
        }
        const uint32_t value = reader.next();
        std::memcpy(out + stored * sizeof(uint32_t), &value, sizeof value);
        ++stored;
        if (finder.accept(value) && remaining > 0) --remaining;
    }
    return stored;
}

} // namespace CGPX_Dummy_
