#include "hdf5/HDF5EventFrames.h"

#include <algorithm>
#include <climits>
#include <utility>

HDF5EventFrames::HDF5EventFrames(pHDF5InputFile file, const HDF5EventHistoConfig& config, QObject* parent)
    : AbstractImageFrames(parent), file_(std::move(file)), config_(config) {
    register_data_view_meta_type();
    config_.normalise();
}

QSize HDF5EventFrames::frameSize() { return QSize(config_.size_x, config_.size_y); }

int HDF5EventFrames::nrFrames() { return int(std::clamp<int64_t>(config_.nr_frames(), 0, INT_MAX)); }

void HDF5EventFrames::setSelectedFrame(int index) {
    // Emitted every time, also as an empty view, so the window follows the
    // selection.
    emit dataChanged(file_ ? event_histogram_frame(*file_, config_, index) : DataView());
}
