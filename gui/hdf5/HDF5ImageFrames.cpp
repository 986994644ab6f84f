#include "hdf5/HDF5ImageFrames.h"

#include <algorithm>
#include <climits>
#include <utility>

HDF5ImageFrames::HDF5ImageFrames(pHDF5InputFile file, QObject* parent)
    : AbstractImageFrames(parent), file_(std::move(file)), end_(file_ ? file_->image_count() : 0) {
    register_data_view_meta_type();
}

HDF5ImageFrames::HDF5ImageFrames(pHDF5InputFile file, uint64_t a, uint64_t b, QObject* parent)
    : AbstractImageFrames(parent), file_(std::move(file)) {
    register_data_view_meta_type();
    const uint64_t count = file_ ? file_->image_count() : 0;
    if (count == 0) return;
    first_ = std::min(std::min(a, b), count - 1);
    end_ = std::min(std::max(a, b), count);
}

QSize HDF5ImageFrames::frameSize() {
    if (!file_ || first_ >= file_->image_count()) return QSize(0, 0);
    const HDF5InputFile::ImageInfo info = file_->image_info(first_);
    return QSize(int(std::min<uint32_t>(info.width, INT_MAX)), int(std::min<uint32_t>(info.height, INT_MAX)));
}

int HDF5ImageFrames::nrFrames() { return int(std::min<uint64_t>(end_ - first_, INT_MAX)); }

void HDF5ImageFrames::setSelectedFrame(int index) {
    if (index < 0 || uint64_t(index) >= end_ - first_) return;
    // A failed read leaves the window on the frame it shows.
    const pData image = file_->read_image(first_ + uint64_t(index));
    if (image) emit dataChanged(DataView(image));
}
