#pragma once
// Typed image and histogram data shared between windows and threads.
// Without Qt: the recording file's reader hands its images out in it, and
// the recording check links no Qt. Signals carry it through
// image/DataMetaTypes.h.

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

// Pixel format codes, the same numbering as the library's depth codes.
int pixel_format_size(int pixel_format);
const char* pixel_format_name(int pixel_format);

class AbstractDataAxes {
public:
    virtual unsigned ndim() const = 0;
    virtual bool is1d() const = 0;
    virtual bool is2d() const = 0;
    virtual bool is3d() const = 0;
    virtual int xsize() const = 0;
    virtual int ysize() const = 0;
    virtual int tsize() const = 0;
    virtual ~AbstractDataAxes() = default;
};

class AbstractData : public virtual AbstractDataAxes {
public:
    virtual void* data() const = 0;
    virtual uint64_t byte_size() const = 0;
    virtual int pixel_format() const = 0;
    virtual int bytes_per_pixel() const = 0;
};

class DataAxes : public virtual AbstractDataAxes {
public:
    static constexpr int max_dims = 10;

    unsigned ndim() const override { return ndim_; }
    bool is1d() const override { return ndim_ == 1; }
    bool is2d() const override { return ndim_ == 2; }
    bool is3d() const override { return ndim_ == 3; }
    int xsize() const override { return ndim_ >= 1 ? clamped(sizes_[0]) : 0; }
    int ysize() const override { return ndim_ >= 2 ? clamped(sizes_[1]) : 0; }
    int tsize() const override { return ndim_ >= 3 ? clamped(sizes_[2]) : 0; }

    virtual void resize(uint64_t /*elements*/) {}
    void set1d(uint64_t x);
    void set2d(uint64_t x, uint64_t y);
    void set_axes(unsigned ndim, const uint64_t* sizes);
    const uint64_t* sizes() const { return sizes_; }

private:
    static int clamped(uint64_t size);

    uint64_t sizes_[max_dims] = {};
    uint32_t ndim_ = 0;
};

// Owning typed array. The pixels are filled by the library on a pipe thread
// while the GUI thread may paint them; no lock guards them.
class Data : public AbstractData, public DataAxes {
public:
    // Contents not initialised. When the bytes cannot be had the Data is
    // empty (no buffer, byte size 0); create() reports that as null.
    Data(uint64_t byte_size, int pixel_format);
    static std::shared_ptr<Data> create(uint64_t byte_size, int pixel_format);
    // A copy of bytes, format, flag and axes, allocated to the exact byte
    // size; null when the bytes cannot be had.
    std::shared_ptr<Data> clone() const;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    void* data() const override { return buffer_.get(); }
    uint64_t byte_size() const override { return byte_size_; }
    int pixel_format() const override { return pixel_format_; }
    int bytes_per_pixel() const override { return pixel_format_size(pixel_format_); }
    uint64_t capacity() const { return capacity_; }
    void resize(uint64_t elements) override;

    // Read by a library thread in the buffer provider, set by the GUI thread.
    bool clear_before_fill() const { return clear_before_fill_.load(std::memory_order_relaxed); }
    void set_clear_before_fill(bool clear) { clear_before_fill_.store(clear, std::memory_order_relaxed); }

private:
    static std::unique_ptr<unsigned char[]> allocate(uint64_t bytes);

    std::unique_ptr<unsigned char[]> buffer_;
    uint64_t byte_size_;
    uint64_t capacity_;
    int32_t pixel_format_;
    std::atomic<bool> clear_before_fill_{true};
};

using pData = std::shared_ptr<Data>;

// A cheap value sharing a Data, with its own axes, pixel pointer and size.
class DataView : public DataAxes, public AbstractData {
public:
    DataView() = default;
    explicit DataView(const pData& data);

    void* data() const override { return first_pixel_; }
    uint64_t byte_size() const override { return view_bytes_; }
    // Without a Data: format -1 and 0 bytes per pixel.
    int pixel_format() const override { return data_ ? data_->pixel_format() : -1; }
    int bytes_per_pixel() const override { return data_ ? data_->bytes_per_pixel() : 0; }
    const pData& shared() const { return data_; }

private:
    pData data_;
    void* first_pixel_ = nullptr;
    uint64_t view_bytes_ = 0;
};
