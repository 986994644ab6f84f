#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace imgops {

// A width x height image of cells of type T, held row by row.
template <class T>
struct BufferedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<T> pixels; // pixel (x, y) at x + y * width

    // The cell at (x, y); std::out_of_range when (x, y) lies off the image.
    const T& at(uint32_t x, uint32_t y) const { return pixels[checked_index(x, y)]; }
    T& at(uint32_t x, uint32_t y) { return pixels[checked_index(x, y)]; }

private:
    size_t checked_index(uint32_t x, uint32_t y) const {
        const size_t index = x + static_cast<size_t>(y) * width;
        // The vector is checked too: an image whose read failed part-way may
        // hold fewer cells than its size says.
        if (x >= width || y >= height || index >= pixels.size())
            throw std::out_of_range("BufferedImage<T>::at(...) : x,y is out of range");
        return index;
    }
};

} // namespace imgops
