/*
 * Reads single-channel TIFF images and delivers their samples, converted to the caller's type, to
 * a sink. One step opens the file and collects its tags; the next checks them, announces the size
 * and passes the samples on row by row. A file that does not open, has an unsupported layout or
 * breaks off ends in the sink's fail(), which can come after some pixels were delivered. A
 * buffering sink builds on this to gather a whole image as doubles.
 */
#include "udps/cal/TiffReader.h"

#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "core/RegularFile.h"

namespace imgops {

namespace {

// libtiff's error handler is process-wide; swapping it is serialised so that
// two readers do not restore each other's handler.
std::mutex& handler_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Out-of-range or non-finite samples saturate rather than wrap.
template <class T>
T from_float(float value) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(value);
    } else {
        // Written as a negated comparison so that NaN, which compares false with everything, gives
        // 0 just as negative values do.
        if (!(value > 0.0f)) return 0;
        // Unsigned short samples go through int, as the calibration images
        // were always read.
        if constexpr (sizeof(T) == 2) {
            // As a float the limit rounds to 2147483648, so whatever passes this test fits an int.
            // The short then keeps the low 16 bits: 70000.0 becomes 4464.
            if (value >= 2147483647.0f) return static_cast<T>(0xFFFF); // low 16 bits of INT_MAX
            return static_cast<T>(static_cast<int>(value));
        } else {
            // The literal rounds to 4294967296 as a float; converting that or more to 32 bits
            // would be undefined behaviour.
            if (value >= 4294967295.0f) return std::numeric_limits<T>::max();
            return static_cast<T>(value);
        }
    }
}

template <class T>
T from_unsigned(uint32_t value) {
    return static_cast<T>(value); // unsigned short keeps the low 16 bits
}

// Memory from _TIFFmalloc has to go back through _TIFFfree, so the row buffer's unique_ptr needs
// its own deleter.
struct TiffFree {
    void operator()(void* p) const { _TIFFfree(p); }
};

} // namespace

// The member defaults have already cleared this object, so the assignment finds no handle to
// close.
TiffReader::TiffReader(TiffReader&& other) noexcept { *this = std::move(other); }

TiffReader& TiffReader::operator=(TiffReader&& other) noexcept {
    if (this != &other) {
        close();
        handle = other.handle;
        width = other.width;
        length = other.length;
        bits_per_sample = other.bits_per_sample;
        samples_per_pixel = other.samples_per_pixel;
        sample_format = other.sample_format;
        // The handle must be null before close() runs, or the file now owned here would be closed;
        // close() then only zeroes the other's tags.
        other.handle = nullptr;
        other.close();
    }
    return *this;
}

// May be called repeatedly: the handle is null afterwards, so the destructor does nothing after an
// explicit close.
void TiffReader::close() {
    if (handle) TIFFClose(handle);
    handle = nullptr;
    width = length = 0;
    bits_per_sample = samples_per_pixel = sample_format = 0;
}

TiffReader read_tiff_header(const std::string& path) {
    TiffReader reader;
    // A FIFO would block the open, a device never end: only regular files.
    if (check_regular_file(path) != FileRefusal::None) return reader;
    // Held until the function returns, so that saving, replacing and restoring the handlers form
    // one step. Pixel reads happen later, with the previous handlers back in place.
    std::lock_guard<std::mutex> lock(handler_mutex());
    const TIFFErrorHandler previous = TIFFSetErrorHandler(nullptr);
    const TIFFErrorHandler previous_warning = TIFFSetWarningHandler(nullptr);
    reader.handle = TIFFOpen(path.c_str(), "r");
    if (reader.handle) {
        TIFFGetField(reader.handle, TIFFTAG_IMAGELENGTH, &reader.length);
        TIFFGetField(reader.handle, TIFFTAG_IMAGEWIDTH, &reader.width);
        TIFFGetField(reader.handle, TIFFTAG_BITSPERSAMPLE, &reader.bits_per_sample);
        TIFFGetField(reader.handle, TIFFTAG_SAMPLESPERPIXEL, &reader.samples_per_pixel);
        // A file without this tag counts as unsigned.
        if (TIFFGetField(reader.handle, TIFFTAG_SAMPLEFORMAT, &reader.sample_format) != 1)
            reader.sample_format = SAMPLEFORMAT_UINT;
    }
    TIFFSetWarningHandler(previous_warning);
    TIFFSetErrorHandler(previous);
    return reader;
}

template <class T>
void read_tiff_pixels(TiffReader& reader, iImgDataAcceptor<T>& sink) {
    // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the
    // limit.
    if (!reader.handle || reader.samples_per_pixel != 1 ||
        static_cast<uint64_t>(reader.width) * reader.length > kMaxImagePixels) {
        sink.fail();
        return;
    }
    const uint16_t format = reader.sample_format;
    const uint16_t bits = reader.bits_per_sample;
    // Also guarantees at least 8 bits per sample, so the division by sample_bytes below is never
    // by zero.
    const bool supported = (format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16 || bits == 32)) ||
                           (format == SAMPLEFORMAT_IEEEFP && bits == 32);
    if (!supported) {
        sink.fail();
        return;
    }
    const tmsize_t line_bytes = TIFFScanlineSize(reader.handle);
    if (line_bytes <= 0) {
        sink.fail();
        return;
    }
    std::unique_ptr<unsigned char, TiffFree> line(static_cast<unsigned char*>(_TIFFmalloc(line_bytes)));
    if (!line) {
        sink.fail();
        return;
    }
    // Announced only after the checks and the allocation, so a sink that fails earlier never sees
    // a size.
    sink.set_size(reader.width, reader.length);
    const size_t sample_bytes = bits / 8;
    // A row never holds more samples than the image is wide.
    const uint64_t samples = std::min<uint64_t>(static_cast<uint64_t>(line_bytes) / sample_bytes, reader.width);
    for (uint32_t row = 0; row < reader.length; ++row) {
        // Rows delivered before a failed one stay with the sink, which must treat its content as
        // incomplete.
        if (TIFFReadScanline(reader.handle, line.get(), row, 0) < 1) {
            sink.fail();
            return;
        }
        const unsigned char* p = line.get();
        for (uint32_t x = 0; x < samples; ++x, p += sample_bytes) {
            if (format == SAMPLEFORMAT_IEEEFP) {
                float value;
                // Copying the bytes avoids alignment and aliasing trouble with the raw row buffer.
                std::memcpy(&value, p, sizeof value);
                sink.put(x, row, from_float<T>(value));
            } else if (bits == 8) {
                sink.put(x, row, from_unsigned<T>(*p));
            } else if (bits == 16) {
                uint16_t value;
                std::memcpy(&value, p, sizeof value);
                sink.put(x, row, from_unsigned<T>(value));
            } else {
                uint32_t value;
                std::memcpy(&value, p, sizeof value);
                sink.put(x, row, from_unsigned<T>(value));
            }
        }
    }
}

// Needs no check of the open: a null handle makes read_tiff_pixels call fail().
template <class T>
void read_tiff(const std::string& path, iImgDataAcceptor<T>& sink) {
    TiffReader reader = read_tiff_header(path);
    read_tiff_pixels(reader, sink);
    reader.close();
}

// The template bodies are visible only here, so another sample type needs its own instantiation
// lines.
template void read_tiff_pixels<unsigned short>(TiffReader&, iImgDataAcceptor<unsigned short>&);
template void read_tiff_pixels<unsigned int>(TiffReader&, iImgDataAcceptor<unsigned int>&);
template void read_tiff_pixels<double>(TiffReader&, iImgDataAcceptor<double>&);
template void read_tiff<unsigned short>(const std::string&, iImgDataAcceptor<unsigned short>&);
template void read_tiff<unsigned int>(const std::string&, iImgDataAcceptor<unsigned int>&);
template void read_tiff<double>(const std::string&, iImgDataAcceptor<double>&);

namespace {

// Keeps a reference, so the image must outlive the sink.
class BufferedSink final : public iImgDataAcceptor<double> {
public:
    explicit BufferedSink(BufferedImage<double>& image) : image_(image) {}

    void set_size(uint32_t width, uint32_t height) override {
        image_.width = width;
        image_.height = height;
        image_.pixels.clear();
    }
    void put(uint32_t x, uint32_t y, double value) override {
        if (failed_) return;
        // Rows are added as they are read, so a header that promises more
        // than the file holds costs no memory.
        const size_t index = x + static_cast<size_t>(y) * image_.width;
        try {
            // Grows by a whole row at its first sample: with width 4, pixel (0, 2) has index 8 and
            // extends the vector from 8 to 12.
            if (index >= image_.pixels.size()) image_.pixels.resize(static_cast<size_t>(y + 1) * image_.width);
        } catch (const std::bad_alloc&) {
            // Reading continues after this, but later samples are dropped.
            failed_ = true;
            return;
        }
        image_.pixels[index] = value;
    }
    void fail() override { failed_ = true; }
    bool failed() const { return failed_; }

private:
    BufferedImage<double>& image_;
    bool failed_ = false;
};

} // namespace

// On false the image can hold a size and only some of its rows.
bool tiffToBuffered(const std::string& path, BufferedImage<double>& image) {
    BufferedSink sink(image);
    read_tiff(path, sink);
    // Gives the full width times height even if rows brought no samples; added pixels are 0.
    if (!sink.failed()) image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    return !sink.failed();
}

} // namespace imgops
