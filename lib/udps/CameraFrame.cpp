#include "udps/CameraFrame.h"

#include <cstring>

namespace udps {

namespace {

size_t words_for(size_t bytes) { return (bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t); }

std::shared_ptr<CameraFrame> make_frame(size_t bytes, uint16_t width, uint16_t height, uint8_t pixel_format) {
    auto frame = std::make_shared<CameraFrame>();
    frame->block.assign(words_for(bytes), 0);
    CameraFrameHeader& header = frame->header();
    header.header_size = sizeof(CameraFrameHeader);
    header.width = width;
    header.height = height;
    header.pixel_format = pixel_format;
    return frame;
}

} // namespace

std::shared_ptr<CameraFrame> CameraFrame::allocate(uint16_t width, uint16_t height, uint8_t pixel_format) {
    const size_t pixel_bytes = size_t{width} * height * (pixel_format == 1 ? 2 : 1);
    auto frame = make_frame(sizeof(CameraFrameHeader) + pixel_bytes, width, height, pixel_format);
    frame->header().flags = kPixelsFollow;
    return frame;
}

std::shared_ptr<CameraFrame> CameraFrame::allocate_header_only(uint16_t width, uint16_t height,
                                                               uint8_t pixel_format) {
    return make_frame(sizeof(CameraFrameHeader), width, height, pixel_format);
}

void* CameraFrame::pixels() {
    if (block.empty() || !(header().flags & kPixelsFollow)) return nullptr;
    return reinterpret_cast<unsigned char*>(block.data()) + sizeof(CameraFrameHeader);
}

std::shared_ptr<BlobBlock> BlobBlock::allocate(uint32_t count) {
    auto blobs = std::make_shared<BlobBlock>();
    blobs->block.assign(1 + size_t{count}, 0);
    const uint32_t head[2] = {8, count};
    std::memcpy(blobs->block.data(), head, sizeof(head));
    return blobs;
}

void BlobBlock::set(uint32_t index, float x, float y) {
    if (index >= count()) return;
    const float position[2] = {x, y};
    std::memcpy(&block[1 + size_t{index}], position, sizeof(position));
}

uint32_t BlobBlock::count() const {
    uint32_t head[2];
    std::memcpy(head, block.data(), sizeof(head));
    return head[1];
}

} // namespace udps
