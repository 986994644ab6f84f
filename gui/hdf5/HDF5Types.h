#pragma once
// The compound record types of the recording format, shared by the writer
// and the viewer. Each is built once, on first use, and closed at exit.

#include <H5Cpp.h>

#include <cstdint>

class HDF5Types {
public:
    // "frameInfo": 16 bytes, two of them padding.
    struct FrameInfo {
        uint32_t Idx;
        uint32_t MeasIdx;
        uint32_t TimeStamp;
        uint16_t ADC;
        uint16_t padding;
    };
    // "measROI"
    struct ROI {
        uint32_t x, y, w, h;
    };
    // "blobs"
    struct Blob {
        float x, y;
        uint32_t FrameIdx;
    };

    static const H5::CompType& frame_info();
    static const H5::CompType& roi();
    static const H5::CompType& blob();

private:
    struct Types;
    static const Types& types();
};

static_assert(sizeof(HDF5Types::FrameInfo) == 16, "frame record of the file is 16 bytes");
static_assert(sizeof(HDF5Types::ROI) == 16, "region record of the file is 16 bytes");
static_assert(sizeof(HDF5Types::Blob) == 12, "blob record of the file is 12 bytes");
