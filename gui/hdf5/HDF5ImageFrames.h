#pragma once
// A contiguous range of a recording's frames as frames of a frame window;
// each selection reads the raw image recorded for that frame.

#include "hdf5/HDF5InputFile.h"
#include "image/AbstractImageFrames.h"

#include <cstdint>

class HDF5ImageFrames : public AbstractImageFrames {
    Q_OBJECT
public:
    // All frames of the file.
    explicit HDF5ImageFrames(pHDF5InputFile file, QObject* parent = nullptr);
    // Frames between a and b (b meant as the end), in either order, cut to
    // the frames there are.
    HDF5ImageFrames(pHDF5InputFile file, uint64_t a, uint64_t b, QObject* parent = nullptr);

    // The size of the first frame's image; (0, 0) when it has none.
    QSize frameSize() override;
    int nrFrames() override;

public slots:
    // Emits the frame's own image, or an empty view for a frame that has
    // none or whose image cannot be read: never another frame's image.
    void setSelectedFrame(int index) override;

private:
    pHDF5InputFile file_;
    // Frame numbers, not positions in the file's list of images: a frame
    // recorded without a raw image leaves a gap in that list.
    uint64_t first_ = 0;
    uint64_t end_ = 0;
};
