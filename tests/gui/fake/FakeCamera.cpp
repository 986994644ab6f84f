/*
 * Holds a feature value and two parameter blocks that tests set and the readback functions copy
 * out. All of them take the same mutex, so a block is never read half written, and reset_camera
 * clears the three under one lock, so no other call falls in the middle of a reset.
 */
#include "FakeCamera.h"

#include <mutex>

namespace {

std::mutex mutex;
int features = 0;
zk_CmosSmootherParameters cmos{};
zk_BlobParameters blob{};

} // namespace

namespace fake_tdc {

void set_cam_features(int value) {
    std::lock_guard<std::mutex> lock(mutex);
    features = value;
}

void set_cmos_readback(const zk_CmosSmootherParameters& value) {
    std::lock_guard<std::mutex> lock(mutex);
    cmos = value;
}

void set_blob_readback(const zk_BlobParameters& value) {
    std::lock_guard<std::mutex> lock(mutex);
    blob = value;
}

void reset_camera() {
    std::lock_guard<std::mutex> lock(mutex);
    features = 0;
    cmos = zk_CmosSmootherParameters{};
    blob = zk_BlobParameters{};
}

int cam_features() {
    std::lock_guard<std::mutex> lock(mutex);
    return features;
}

void fill_cmos_readback(zk_CmosSmootherParameters* out) {
    std::lock_guard<std::mutex> lock(mutex);
    *out = cmos;
}

void fill_blob_readback(zk_BlobParameters* out) {
    std::lock_guard<std::mutex> lock(mutex);
    *out = blob;
}

} // namespace fake_tdc
