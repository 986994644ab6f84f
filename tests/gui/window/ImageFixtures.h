/*
 * Builds a two-dimensional Data buffer filled row by row, with each double converted to the pixel
 * format's own type. Pixels wider than a byte go in through memcpy, so the byte pointer is never
 * cast to a wider type.
 */
#pragma once
// Small synthetic images for the window tests.

#include "image/Data.h"

#include <cstdint>
#include <cstring>
#include <functional>

// A two-dimensional image of the pixel format whose pixel (x, y) is value(x, y).
inline pData make_image(
    int pixel_format, int width, int height,
    const std::function<double(int, int)>& value = [](int, int) { return 0.0; }) {
    pData image =
        Data::create(uint64_t(width) * uint64_t(height) * uint64_t(pixel_format_size(pixel_format)), pixel_format);
    image->set2d(uint64_t(width), uint64_t(height));
    auto* bytes = static_cast<unsigned char*>(image->data());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double v = value(x, y);
            // Index in pixels, not bytes: at width 4, pixel (3, 2) is index 11, which format 1
            // writes at byte 22.
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            switch (pixel_format) {
            case 0: bytes[i] = uint8_t(v); break;
            case 1: {
                const uint16_t p = uint16_t(v);
                std::memcpy(bytes + 2 * i, &p, 2);
                break;
            }
            case 2: {
                const uint32_t p = uint32_t(v);
                std::memcpy(bytes + 4 * i, &p, 4);
                break;
            }
            case 3: {
                const uint64_t p = uint64_t(v);
                std::memcpy(bytes + 8 * i, &p, 8);
                break;
            }
            case 4: {
                const float p = float(v);
                std::memcpy(bytes + 4 * i, &p, 4);
                break;
            }
            // Formats outside 0 to 4 take the double unchanged, 8 bytes per pixel.
            default: std::memcpy(bytes + 8 * i, &v, 8); break;
            }
        }
    }
    return image;
}
