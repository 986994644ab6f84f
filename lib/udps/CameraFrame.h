#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace udps {

// The 32-byte little-endian header at the start of every camera frame.
struct CameraFrameHeader {
    uint32_t header_size; // always 32: the offset of the first pixel
    uint32_t frame_index; // within the measurement, from 0
    uint64_t time_stamp;
    uint16_t width;
    uint16_t height;
    uint16_t x_offset;
    uint16_t y_offset;
    uint16_t adc;
    uint8_t pixel_format; // 0: 8-bit pixels, 1: 16-bit pixels
    uint8_t flags;        // kPixelsFollow, kLastFrame
    uint8_t reserved[4];
};
static_assert(sizeof(CameraFrameHeader) == 32, "camera frame header must be 32 bytes");

class FramePool;

// Zeroed 64-bit words that a frame is made of. A large block is mapped
// straight from the system, whose pages read as zero and cost nothing until
// they are written: a frame of 4096 × 4096 pixels of which the stream fills
// a few rows costs those rows, not 16 MiB.
class FrameBlock {
public:
    FrameBlock() = default;
    // std::bad_alloc when there is no room.
    explicit FrameBlock(size_t words);
    ~FrameBlock();
    FrameBlock(FrameBlock&& other) noexcept;
    FrameBlock& operator=(FrameBlock&& other) noexcept;
    FrameBlock(const FrameBlock&) = delete;
    FrameBlock& operator=(const FrameBlock&) = delete;

    uint64_t* data() { return words_; }
    const uint64_t* data() const { return words_; }
    // In 64-bit words.
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // The producer wrote nothing at or after byte `bytes` (and writes
    // nothing more): a block that goes back to its pool is cleared up to
    // there only. Without it the whole block is cleared.
    void written_below(size_t bytes) { written_ = bytes; }

private:
    friend class FramePool;
    FrameBlock(uint64_t* mapped, size_t words, std::shared_ptr<FramePool> home);
    void release();

    // A small block lives on the heap; a large one is mapped, and goes back
    // to its pool (when it came from one) or is unmapped here.
    std::unique_ptr<uint64_t[]> heap_;
    uint64_t* words_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    size_t written_ = ~size_t{0};
    std::shared_ptr<FramePool> home_;
};

// The large blocks of one producer's frames once their last holder let go,
// kept for its next frames of the same size: while no one keeps its frames a
// producer maps one block rather than one per frame, and clears only what it
// wrote into it. Blocks may come back on any thread. Made by
// std::make_shared: its blocks hold it while they are out.
class FramePool : public std::enable_shared_from_this<FramePool> {
public:
    // Blocks kept at most; more that come back are unmapped.
    static constexpr size_t kKept = 2;

    FramePool();
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A zeroed block of `words` (std::bad_alloc when there is no room); a
    // large one comes back here when its last holder lets it go.
    FrameBlock take(size_t words);

private:
    friend class FrameBlock;
    struct Kept {
        uint64_t* words;
        size_t size;
        size_t written;
    };
    void give_back(uint64_t* words, size_t size, size_t written);

    std::mutex mutex_;
    std::vector<Kept> kept_;
};

// One camera frame as one block: the header, then width × height pixels row
// by row, the whole rounded up to a multiple of 8 bytes. The producer shares
// it with every pipe that keeps it and never writes it after handing it on.
struct CameraFrame {
    static constexpr uint8_t kPixelsFollow = 1;
    static constexpr uint8_t kLastFrame = 2;

    // A zeroed frame with room for its pixels (std::bad_alloc when there is
    // none), its block taken from `pool` when one is given.
    static std::shared_ptr<CameraFrame> allocate(uint16_t width, uint16_t height, uint8_t pixel_format,
                                                 const std::shared_ptr<FramePool>& pool = nullptr);
    // A zeroed 32-byte frame without pixels.
    static std::shared_ptr<CameraFrame> allocate_header_only(uint16_t width, uint16_t height, uint8_t pixel_format);

    CameraFrameHeader& header() { return *reinterpret_cast<CameraFrameHeader*>(block.data()); }
    // The start of the block, as clients receive it.
    void* data() { return block.data(); }
    size_t size() const { return block.size() * sizeof(uint64_t); }
    // Null for a header-only frame.
    void* pixels();

    FrameBlock block;
};

// Frames handed on without pixels because there was no memory for them:
// counted, and worth a log line at error level, since a client that records
// images would otherwise store them without one. Under memory pressure this
// can be every frame, so a line comes for the first at once and then at most
// once per interval, with the number since the line before.
class MissingPixelsReport {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kInterval{1};

    // Counts one such frame of that size; the line to log now (without its
    // line end), or an empty text.
    std::string count(uint16_t width, uint16_t height, uint8_t pixel_format, Clock::time_point now);
    uint64_t total() const { return total_; }

private:
    uint64_t total_ = 0;
    uint64_t unreported_ = 0;
    bool reported_ = false;
    Clock::time_point last_line_{};
};

// The light-spot positions found in one frame: u32 offset of the first
// position (8), u32 count, then count pairs of 32-bit floats x and y.
struct BlobBlock {
    static std::shared_ptr<BlobBlock> allocate(uint32_t count);

    void set(uint32_t index, float x, float y);
    uint32_t count() const;
    void* data() { return block.data(); }

    std::vector<uint64_t> block;
};

} // namespace udps
