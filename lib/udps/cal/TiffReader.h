#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "udps/cal/BufferedImage.h"

typedef struct tiff TIFF;

// The one reader of the single-channel TIFF images that the calibrations use.
namespace imgops {

// Receives the pixels of an image: `set_size` once before any pixel, then
// `put` per pixel, or `fail` when the image cannot be read.
template <class T>
class iImgDataAcceptor {
public:
    virtual ~iImgDataAcceptor() = default;
    virtual void put(uint32_t x, uint32_t y, T value) = 0;
    virtual void fail() = 0;
    virtual void set_size(uint32_t width, uint32_t height) = 0;
};

// An open TIFF file and the tags that matter; all zero when not open.
class TiffReader {
public:
    TiffReader() = default;
    ~TiffReader() { close(); }
    TiffReader(TiffReader&& other) noexcept;
    TiffReader& operator=(TiffReader&& other) noexcept;
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;

    void close();

    TIFF* handle = nullptr;
    uint32_t width = 0;
    uint32_t length = 0;
    uint16_t bits_per_sample = 0;
    uint16_t samples_per_pixel = 0;
    uint16_t sample_format = 0;
};

// Opens the file and reads its tags; the handle is null when it does not open.
TiffReader read_tiff_header(const std::string& path);
// Reads every row into the sink. Only single-sample 8-, 16- and 32-bit
// unsigned and 32-bit float images are read; anything else fails.
template <class T>
void read_tiff_pixels(TiffReader& reader, iImgDataAcceptor<T>& sink);
template <class T>
void read_tiff(const std::string& path, iImgDataAcceptor<T>& sink);

// Images larger than this many pixels are refused: a damaged header must not
// make the reader ask for gigabytes.
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;

// True when the whole image was read.
bool tiffToBuffered(const std::string& path, BufferedImage<double>& image);

} // namespace imgops
