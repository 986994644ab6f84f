/*
 * Keeps a half-open range of frame numbers; a selection adds its index to the range's start, looks
 * up that frame's image, reads it and emits it.
 */
#include "hdf5/HDF5ImageFrames.h"

#include <algorithm>
#include <climits>
#include <utility>

// The span is asked of file_, which is declared before end_ and so already set; the parameter has
// been moved from.
HDF5ImageFrames::HDF5ImageFrames(pHDF5InputFile file, QObject* parent)
    : AbstractImageFrames(parent), file_(std::move(file)), end_(file_ ? file_->frame_span() : 0) {
    register_data_view_meta_type();
}

HDF5ImageFrames::HDF5ImageFrames(pHDF5InputFile file, uint64_t a, uint64_t b, QObject* parent)
    : AbstractImageFrames(parent), file_(std::move(file)) {
    register_data_view_meta_type();
    const uint64_t span = file_ ? file_->frame_span() : 0;
    // Keeps first_ <= end_, so their difference cannot wrap: a = 9, b = 4 with span 6 gives [4,
    // 6).
    first_ = std::min(std::min(a, b), span);
    end_ = std::min(std::max(a, b), span);
}

QSize HDF5ImageFrames::frameSize() {
    const auto image = first_ < end_ ? file_->image_of_frame(first_) : std::nullopt;
    if (!image) return QSize(0, 0);
    const HDF5InputFile::ImageInfo info = file_->image_info(*image);
    return QSize(int(std::min<uint32_t>(info.width, INT_MAX)), int(std::min<uint32_t>(info.height, INT_MAX)));
}

int HDF5ImageFrames::nrFrames() { return int(std::min<uint64_t>(end_ - first_, INT_MAX)); }

void HDF5ImageFrames::setSelectedFrame(int index) {
    // A null file leaves the range empty, so every index returns here before file_ is used.
    if (index < 0 || uint64_t(index) >= end_ - first_) return;
    const auto image = file_->image_of_frame(first_ + uint64_t(index));
    const pData data = image ? file_->read_image(*image) : nullptr;
    emit dataChanged(data ? DataView(data) : DataView());
}
