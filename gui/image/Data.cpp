/*
 * Holds typed pixel arrays and the axes that describe them. Setting a 1-D or 2-D shape calls the
 * virtual resize, so on a Data it also adjusts the buffer, while on a DataView only the axes
 * change. A pixel buffer that cannot be had leaves the Data with byte size 0, which create and
 * clone report as null.
 */
#include "image/Data.h"

#include <climits>
#include <cstdint>
#include <cstring>

int pixel_format_size(int pixel_format) {
    switch (pixel_format) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return 4;
    case 5: return 8;
    default: return 0;
    }
}

const char* pixel_format_name(int pixel_format) {
    switch (pixel_format) {
    case 0: return "8-bit integer, unsigned";
    case 1: return "16-bit integer, unsigned";
    case 2: return "32-bit integer, unsigned";
    case 3: return "64-bit integer, unsigned";
    case 4: return "32-bit float";
    case 5: return "64-bit float";
    default: return "";
    }
}

int DataAxes::clamped(uint64_t size) { return size >= uint64_t(INT_MAX) ? INT_MAX : int(size); }

void DataAxes::set1d(uint64_t x) {
    ndim_ = 1;
    sizes_[0] = x;
    resize(x);
}

// The axes are stored before the resize and stay when it fails, so callers compare byte_size with
// the shape they asked for.
void DataAxes::set2d(uint64_t x, uint64_t y) {
    ndim_ = 2;
    sizes_[0] = x;
    sizes_[1] = y;
    resize(x * y);
}

// Copies all max_dims entries whatever ndim is, so sizes must point to that many. The buffer is
// left alone.
void DataAxes::set_axes(unsigned ndim, const uint64_t* sizes) {
    ndim_ = ndim;
    std::memcpy(sizes_, sizes, sizeof sizes_);
}

// The sizes are derived from buffer_, which must stay declared before them.
Data::Data(uint64_t byte_size, int pixel_format)
    : buffer_(allocate(byte_size)),
      byte_size_(buffer_ ? byte_size : 0),
      capacity_(byte_size_),
      pixel_format_(pixel_format) {}

std::shared_ptr<Data> Data::create(uint64_t byte_size, int pixel_format) {
    auto data = std::make_shared<Data>(byte_size, pixel_format);
    if (byte_size != 0 && !data->data()) return nullptr;
    return data;
}

std::shared_ptr<Data> Data::clone() const {
    auto copy = create(byte_size_, pixel_format_);
    if (!copy) return nullptr;
    copy->set_clear_before_fill(clear_before_fill());
    copy->set_axes(ndim(), sizes());
    if (byte_size_ != 0) std::memcpy(copy->data(), data(), size_t(byte_size_));
    return copy;
}

std::unique_ptr<unsigned char[]> Data::allocate(uint64_t bytes) {
    if (bytes > uint64_t(SIZE_MAX)) return nullptr;
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size_t(bytes)]);
}

// Shrinking keeps the buffer: 100 16-bit pixels cut to 50 use 100 bytes of a capacity of 200, and
// growing back allocates nothing.
void Data::resize(uint64_t elements) {
    const uint64_t bytes = elements * uint64_t(bytes_per_pixel());
    if (bytes == byte_size_) return;
    if (bytes > capacity_) {
        // Freed first, so that old and new buffer never take memory together; the old pixels are
        // lost.
        buffer_.reset();
        buffer_ = allocate(bytes);
        if (!buffer_) {
            byte_size_ = capacity_ = 0;
            return;
        }
        capacity_ = bytes;
    }
    byte_size_ = bytes;
}

// Pointer and size are taken once, so a Data resized later needs a new view.
DataView::DataView(const pData& data) : data_(data) {
    if (!data_) return;
    set_axes(data_->ndim(), data_->sizes());
    first_pixel_ = data_->data();
    view_bytes_ = data_->byte_size();
}
