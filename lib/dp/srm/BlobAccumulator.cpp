/*
 * Packs positions as float pairs into eight-byte slots from slot 1 on; slot 0 is kept for the
 * header, which take() fills in.
 */
#include "dp/srm/BlobAccumulator.h"

#include <cstring>

#include "udps/CameraFrame.h"

namespace dp {

namespace {

void write_head(udps::BlobBlock& block, uint32_t count) {
    const uint32_t head[2] = {8, count};
    std::memcpy(block.block.data(), head, sizeof(head));
}

} // namespace

BlobAccumulator::BlobAccumulator() : block_(udps::BlobBlock::allocate(kInitialRoom)) {}

void BlobAccumulator::add(float x, float y) {
    if (count_ == room_) grow();
    const float position[2] = {x, y};
    // With count_ at 2, the pair goes into slot 3.
    std::memcpy(&block_->block[1 + size_t{count_}], position, sizeof(position));
    ++count_;
}

void BlobAccumulator::grow() {
    std::shared_ptr<udps::BlobBlock> bigger = udps::BlobBlock::allocate(room_ * 2);
    // The header slot is not copied: take() writes it once the count is final.
    std::memcpy(&bigger->block[1], &block_->block[1], size_t{count_} * sizeof(uint64_t));
    block_ = std::move(bigger);
    room_ *= 2;
}

std::shared_ptr<udps::BlobBlock> BlobAccumulator::take() {
    if (count_ == 0) return nullptr;
    write_head(*block_, count_);
    std::shared_ptr<udps::BlobBlock> full = std::move(block_);
    // The move left block_ null, and add() needs a block.
    block_ = udps::BlobBlock::allocate(room_);
    count_ = 0;
    return full;
}

} // namespace dp
