#pragma once
// Free functions over images that the image windows use: a binned copy for
// zoomed-out drawing, pixel read-outs, statistics and single-image files.

#include "image/Data.h"

#include <QString>

#include <cstdint>

// A new image of the same pixel format whose pixels are the means of bx × by
// blocks (integers rounded up); leftover columns and rows at the right and
// bottom are dropped. Empty for bx or by below 1, for an image that is not
// two-dimensional or of an unknown pixel format, and when memory runs out.
pData make_binned_copy(const AbstractData& image, int bx, int by);

// The pixel at row_length × y + x as a double; 0.0 for an unknown pixel
// format or a position outside the image's bytes.
double pixel_value_at(const AbstractData& image, uint16_t row_length, uint32_t x, uint32_t y);

// Maximum and sum of all pixels in one pass. For floating-point images the
// maximum starts at 0 and is also the result; integer images answer 0.0.
double data_max_and_sum(const AbstractData& image, uint64_t& maximum, uint64_t& sum);

// One line "y x value" per pixel, row by row.
bool save_data_as_text(const AbstractData& image, const QString& path, QString& error_text);

// A single-page TIFF file whose samples are of the given TIFF format code.
bool save_data_as_tiff(const AbstractData& image, const QString& path, int tiff_format, QString& error_text);
