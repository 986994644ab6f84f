#pragma once
// A contiguous range of a recording's raw images as frames of a frame
// window; each selection reads one image from the file.

#include "hdf5/HDF5InputFile.h"
#include "image/AbstractImageFrames.h"

#include <cstdint>

class HDF5ImageFrames : public AbstractImageFrames {
    Q_OBJECT
public:
    // All images of the file.
    explicit HDF5ImageFrames(pHDF5InputFile file, QObject* parent = nullptr);
    // Images between a and b (b meant as the end), in either order, cut to
    // the images there are; a range past the end keeps the last image.
    HDF5ImageFrames(pHDF5InputFile file, uint64_t a, uint64_t b, QObject* parent = nullptr);

    QSize frameSize() override;
    int nrFrames() override;

public slots:
    void setSelectedFrame(int index) override;

private:
    pHDF5InputFile file_;
    uint64_t first_ = 0;
    uint64_t end_ = 0;
};
