// The camera and blob parameter records and the blob plug-in of a simulated
// device through the C interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OpenSimulatedDevice.h"
#include "zkTDC1.h"

namespace {

// Checks the camera and blob settings of a simulated device through the C interface, using the
// handle the base fixture provides. The tests read the defaults, then try refused and accepted
// blob parameters, then bind a plug-in by name. GoogleTest builds a new fixture object for each
// test, so none relies on another having run first.
class CameraRecords : public OpenSimulatedDevice {
protected:
    // The buffer starts as "unset", so an empty result proves that the call wrote to it. EXPECT is
    // used because ASSERT cannot return from a function with a value.
    std::string blob_name() const {
        char name[64] = "unset";
        size_t length = 0;
        EXPECT_EQ(zk_tdc_get_blob(handle, name, sizeof name, &length), 0);
        return name;
    }
};

TEST_F(CameraRecords, without_camera_keys_the_records_hold_the_defaults) {
    zk_CmosSmootherParameters cmos;
    // A field the call leaves untouched keeps this pattern and cannot pass for a default: a 32-bit
    // integer would read 1515870810.
    std::memset(&cmos, 0x5A, sizeof cmos);
    ASSERT_EQ(zk_tdc_get_cmos_and_smoothers_params(handle, &cmos), 0);
    EXPECT_EQ(cmos.shutter_mode, 0);
    EXPECT_EQ(cmos.single_slope_us, 1000);
    EXPECT_EQ(cmos.dual_slope_us, 0);
    EXPECT_EQ(cmos.triple_slope_us, 0);
    EXPECT_EQ(cmos.frame_count, 1);
    EXPECT_EQ(cmos.analog_gain, 1);
    EXPECT_EQ(cmos.digital_gain, 1.0);
    EXPECT_EQ(cmos.black_offset, 8);
    EXPECT_EQ(cmos.black_cal_offset, 600);
    EXPECT_EQ(cmos.smoother_shift, 1);
    EXPECT_EQ(cmos.smoother_shift2, 1);
    // Walks both 8 × 8 masks row by row: i = 10 is row 1, column 2.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(cmos.smoother_pixel_mask[i / 8][i % 8], 0) << i;
        EXPECT_EQ(cmos.smoother_pixel_mask2[i / 8][i % 8], 0) << i;
    }
    EXPECT_EQ(cmos.white_pixel_min, 1);

    zk_BlobParameters blob;
    std::memset(&blob, 0x5A, sizeof blob);
    ASSERT_EQ(zk_tdc_get_blob_parameters(handle, &blob), 0);
    EXPECT_EQ(blob.unbinning, 1);
    EXPECT_EQ(blob.blob_dif_min_top, 0);
    EXPECT_EQ(blob.blob_dif_min_bottom, 0);
    EXPECT_EQ(blob.z_scale_factor, 1.0);

    EXPECT_EQ(blob_name(), "");
}

TEST_F(CameraRecords, an_upscaling_factor_below_1_is_refused) {
    // The last value is the smallest 32-bit int, written as a difference because 2147483648 itself
    // does not fit an int.
    for (const int unbinning : {0, -1, -2147483647 - 1}) {
        const zk_BlobParameters blob{unbinning, 0, 0, 1.0};
        EXPECT_EQ(zk_tdc_set_blob_parameters(handle, &blob), -7) << unbinning;
    }
    const zk_BlobParameters blob{2, 1, 1, 1.0};
    EXPECT_EQ(zk_tdc_set_blob_parameters(handle, &blob), 0);
}

TEST_F(CameraRecords, the_plugin_beside_the_library_is_bound_by_name_and_tabulated) {
    EXPECT_EQ(zk_tdc_set_blob(handle, "trel30"), 0);
    EXPECT_EQ(blob_name(), "trel30");
    // Set while trel30 is bound, unlike the test above, which binds no plug-in.
    const zk_BlobParameters blob{4, 0, 0, 2.0};
    EXPECT_EQ(zk_tdc_set_blob_parameters(handle, &blob), 0);

    // A name without a library leaves the bound plug-in.
    EXPECT_EQ(zk_tdc_set_blob(handle, "none"), -96);
    EXPECT_EQ(blob_name(), "trel30");
}

} // namespace
