/*
 * Provides the memory and layout of camera frames and blob blocks. A frame's block comes from the
 * heap when small and from an anonymous mapping when large; a mapped block taken from a pool
 * returns there when the frame's last holder lets go, and is cleared when it is taken again.
 * Blocks own their memory and can be moved but not copied, so each area is released once. The
 * pool's list is guarded by its mutex, because blocks may return on any thread.
 */
#include "udps/CameraFrame.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace udps {

namespace {

// From this size on a block is mapped rather than taken from the heap,
// which would fill it with zeros first.
constexpr size_t kMappedFromBytes = size_t{1} << 20;

// Rounds up to whole words: 32 bytes give 4 words, 33 give 5.
size_t words_for(size_t bytes) { return (bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t); }

uint64_t* map_zeroed(size_t words) {
    void* area = mmap(nullptr, words * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null; throwing bad_alloc makes both kinds of block
    // fail alike.
    if (area == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint64_t*>(area);
}

void unmap(uint64_t* words, size_t size) { munmap(words, size * sizeof(uint64_t)); }

bool mapped_size(size_t words) { return words * sizeof(uint64_t) >= kMappedFromBytes; }

std::shared_ptr<CameraFrame> make_frame(FrameBlock block, uint16_t width, uint16_t height, uint8_t pixel_format) {
    auto frame = std::make_shared<CameraFrame>();
    frame->block = std::move(block);
    CameraFrameHeader& header = frame->header();
    header.header_size = sizeof(CameraFrameHeader);
    header.width = width;
    header.height = height;
    header.pixel_format = pixel_format;
    return frame;
}

} // namespace

FrameBlock::FrameBlock(size_t words) : size_(words) {
    if (!mapped_size(words)) {
        heap_ = std::make_unique<uint64_t[]>(words);
        words_ = heap_.get();
        return;
    }
    words_ = map_zeroed(words);
    mapped_ = true;
}

FrameBlock::FrameBlock(uint64_t* mapped, size_t words, std::shared_ptr<FramePool> home)
    : words_(mapped), size_(words), mapped_(true), home_(std::move(home)) {}

FrameBlock::~FrameBlock() { release(); }

// The source is left empty and unmapped, so its destructor gives nothing back. Its written_
// returns to the largest value, which stands for "clear everything".
FrameBlock::FrameBlock(FrameBlock&& other) noexcept
    : heap_(std::move(other.heap_)),
      words_(std::exchange(other.words_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      written_(std::exchange(other.written_, ~size_t{0})),
      home_(std::move(other.home_)) {}

FrameBlock& FrameBlock::operator=(FrameBlock&& other) noexcept {
    if (this != &other) {
        release();
        heap_ = std::move(other.heap_);
        words_ = std::exchange(other.words_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
        written_ = std::exchange(other.written_, ~size_t{0});
        home_ = std::move(other.home_);
    }
    return *this;
}

// The block goes back before home_ is dropped, since this may be the pool's last reference; the
// pool's destructor then unmaps what it has just been given.
void FrameBlock::release() {
    if (mapped_) {
        if (home_)
            home_->give_back(words_, size_, written_);
        else
            unmap(words_, size_);
    }
    heap_.reset();
    home_.reset();
    words_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

// Reserving the full capacity now means push_back in give_back does not allocate, and so cannot
// throw inside a FrameBlock destructor.
FramePool::FramePool() { kept_.reserve(kKept); }

FramePool::~FramePool() {
    for (const Kept& block : kept_) unmap(block.words, block.size);
}

FrameBlock FramePool::take(size_t words) {
    // Small blocks bypass the pool: they come zeroed from the heap and are freed there.
    if (!mapped_size(words)) return FrameBlock(words);
    std::optional<Kept> found;
    // Blocks of another size: the frame size changed, they will not be
    // taken again.
    std::array<Kept, kKept> stale{};
    size_t stale_count = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Runs backwards because erase shifts only later entries, which have been visited already.
        // The first match, the block returned last, is taken; a second match stays for the next
        // call. Since kept_ holds at most kKept entries, stale cannot overflow.
        for (size_t i = kept_.size(); i-- > 0;) {
            if (kept_[i].size != words)
                stale[stale_count++] = kept_[i];
            else if (!found)
                found = kept_[i];
            else
                continue;
            kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // Unmapped after the lock is released, so that a thread giving a block back does not wait for
    // the system call.
    for (size_t i = 0; i < stale_count; ++i) unmap(stale[i].words, stale[i].size);
    // A fresh mapping already reads as zero and needs no clearing.
    if (!found) return FrameBlock(map_zeroed(words), words, shared_from_this());
    // Clears just the part the last producer reported as written: after written_below(4096) that
    // is 4096 bytes. Without a report, written is the largest size_t and min limits it to the
    // whole block.
    std::memset(found->words, 0, std::min(found->written, words * sizeof(uint64_t)));
    return FrameBlock(found->words, words, shared_from_this());
}

void FramePool::give_back(uint64_t* words, size_t size, size_t written) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.size() < kKept) {
            kept_.push_back({words, size, written});
            return;
        }
    }
    unmap(words, size);
}

std::shared_ptr<CameraFrame> CameraFrame::allocate(uint16_t width, uint16_t height, uint8_t pixel_format,
                                                   const std::shared_ptr<FramePool>& pool) {
    // Starting with size_t keeps the product out of int arithmetic: 65535 x 65535 at two bytes is
    // 8589672450. For 4096 x 4096 in format 1 the pixels take 33554432 bytes, and with the header
    // the block has 4194308 words.
    const size_t pixel_bytes = size_t{width} * height * (pixel_format == 1 ? 2 : 1);
    const size_t words = words_for(sizeof(CameraFrameHeader) + pixel_bytes);
    auto frame = make_frame(pool ? pool->take(words) : FrameBlock(words), width, height, pixel_format);
    frame->header().flags = kPixelsFollow;
    return frame;
}

std::shared_ptr<CameraFrame> CameraFrame::allocate_header_only(uint16_t width, uint16_t height,
                                                               uint8_t pixel_format) {
    // The flags stay zero, which is how pixels() knows to return null for such a frame.
    return make_frame(FrameBlock(words_for(sizeof(CameraFrameHeader))), width, height, pixel_format);
}

void* CameraFrame::pixels() {
    // The empty test must come first, as header() dereferences the block's data.
    if (block.empty() || !(header().flags & kPixelsFollow)) return nullptr;
    return reinterpret_cast<unsigned char*>(block.data()) + sizeof(CameraFrameHeader);
}

// Failures at 0, 0.3, 0.6 and 1.2 seconds give a line for 1 frame, two empty texts, then a line
// for 3 frames, 4 in all. The size quoted is that of the current frame, even if earlier ones
// differed.
std::string MissingPixelsReport::count(uint16_t width, uint16_t height, uint8_t pixel_format, Clock::time_point now) {
    ++total_;
    ++unreported_;
    // reported_ lets the first line through whatever the clock reads, since last_line_ means
    // nothing until then.
    if (reported_ && now - last_line_ < kInterval) return std::string();
    const size_t bytes = size_t{width} * height * (pixel_format == 1 ? 2 : 1);
    const std::string text = "camera: no memory for the pixels of " + std::to_string(unreported_) +
                             (unreported_ == 1 ? " frame" : " frames") + " (" + std::to_string(width) + " x " +
                             std::to_string(height) + ", " + std::to_string(bytes) +
                             " bytes); handed on without pixels, " + std::to_string(total_) + " in all";
    reported_ = true;
    last_line_ = now;
    unreported_ = 0;
    return text;
}

std::shared_ptr<BlobBlock> BlobBlock::allocate(uint32_t count) {
    auto blobs = std::make_shared<BlobBlock>();
    // One word for the head and one per position: 3 blobs take 4 words, or 32 bytes.
    blobs->block.assign(1 + size_t{count}, 0);
    const uint32_t head[2] = {8, count};
    std::memcpy(blobs->block.data(), head, sizeof(head));
    return blobs;
}

// An index past the count is ignored. Index 2 lands in word 3, at byte 24; memcpy stores the two
// floats without breaking the aliasing rules.
void BlobBlock::set(uint32_t index, float x, float y) {
    if (index >= count()) return;
    const float position[2] = {x, y};
    std::memcpy(&block[1 + size_t{index}], position, sizeof(position));
}

// Reads the stored head, so the block must have come from allocate; a default-made one has no
// first word.
uint32_t BlobBlock::count() const {
    uint32_t head[2];
    std::memcpy(head, block.data(), sizeof(head));
    return head[1];
}

} // namespace udps
