#pragma once
// What the fake library's camera reports of itself: its feature word and the
// settings it reads back. By default a device of no features that reads back
// all-zero records.

#include <zkTDC1.h>

namespace fake_tdc {

void set_cam_features(int features);
void set_cmos_readback(const zk_CmosSmootherParameters& cmos);
void set_blob_readback(const zk_BlobParameters& blob);
// Back to the defaults.
void reset_camera();

// For the exports.
int cam_features();
void fill_cmos_readback(zk_CmosSmootherParameters* cmos);
void fill_blob_readback(zk_BlobParameters* blob);

} // namespace fake_tdc
