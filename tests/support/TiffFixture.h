/*
 * Turns a list of doubles into a one-strip-per-row grey TIFF on disk. The tags go in first, since
 * libtiff derives the length of a row from them; then each row is packed in memory and written in
 * order. Failures to open the file or to write a row are thrown as runtime_error.
 */
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// Writes a small TIFF image with libtiff: `values` row by row, each stored
// as a sample of the given format and bit width (several samples per pixel
// repeat the value).
inline void write_tiff(const std::string& path, uint32_t width, uint32_t height, const std::vector<double>& values,
                       uint16_t sample_format = SAMPLEFORMAT_UINT, uint16_t bits = 16, uint16_t samples = 1) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) throw std::runtime_error("cannot write " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, sample_format);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    // Valid only after the width, sample count, bit width and planar tags are set: the scanline
    // size is computed from them.
    std::vector<unsigned char> row(TIFFScanlineSize(tif));
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (uint32_t x = 0; x < width; ++x) {
            // `values` must hold width * height entries. At width 3, pixel x = 2 of row y = 1
            // takes values[5].
            const double v = values[x + y * width];
            for (uint16_t s = 0; s < samples; ++s) {
                // Samples of one pixel lie side by side: with 3 samples, x = 2 and s = 1 give
                // sample 7, which starts at byte 14 for 16 bits.
                const size_t i = static_cast<size_t>(x) * samples + s;
                if (sample_format == SAMPLEFORMAT_IEEEFP && bits == 32) {
                    const float f = static_cast<float>(v);
                    std::memcpy(&row[i * 4], &f, 4);
                } else if (sample_format == SAMPLEFORMAT_IEEEFP && bits == 64) {
                    std::memcpy(&row[i * 8], &v, 8);
                } else if (bits == 8) {
                    row[i] = static_cast<unsigned char>(v);
                } else if (bits == 16) {
                    // The fraction is cut off. The value must fit the unsigned type, because
                    // converting an out-of-range double is undefined.
                    const auto u = static_cast<uint16_t>(v);
                    std::memcpy(&row[i * 2], &u, 2);
                } else if (bits == 32) {
                    const auto u = static_cast<uint32_t>(v);
                    std::memcpy(&row[i * 4], &u, 4);
                }
            }
        }
        // Bit widths that are not whole bytes, such as 12, write no rows; the file then carries
        // its tags alone.
        if (bits % 8 == 0 && TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
            TIFFClose(tif);
            throw std::runtime_error("cannot write a row of " + path);
        }
    }
    TIFFClose(tif);
}
