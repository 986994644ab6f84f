#pragma once

#include <atomic>

#include "cam/BlobTable.h"
#include "cam/InertCmos.h"

namespace cam {

// The sensor object of a device without an image sensor: it touches no
// hardware and accepts every setting as the inert sensor does, remembers the
// frame count and whether the blob finder has a threshold, and serves blob
// decoding from its own blob-position table.
class NoCmos final : public InertCmos {
public:
    // Builds the blob-position table from the configuration (CMOS:BlobAlgo,
    // CMOS:Unbinning, CMOS:ZScaleFactor); its errors pass to the caller.
    explicit NoCmos(const IConfiguration& config);
    ~NoCmos() override;

    int SetFrameCount(int count) override;
    int GetFrameCount(int* count) override;
    int SetBlobFinder(int top, int bottom, int relax, bool between_lines) override;
    int SetBlobFinder(int top, int bottom, int relax) override;
    int SetBlobFinder(int top, int bottom) override;
    bool IsBlobFinderEnabled() override { return blob_finder_enabled_.load(); }

    int getBlobShift(unsigned code) override { return blobs_.shift(code); }
    std::pair<double, double> calcBlob(unsigned code) override { return blobs_.calc_blob(code); }
    int getZ(unsigned code, unsigned ref) override { return blobs_.z(code, ref); }
    double getBlobR2(unsigned code) override { return blobs_.third_value(code); }
    int getUpscalingExponent() override { return blobs_.exponent(); }
    void setUpscaling(int factor) override { blobs_.build_blob_table(factor); }
    void setZScaleFactor(double factor) override { blobs_.set_z_scale_factor(factor); }
    void setBlob(const std::string& name) override { blobs_.set_blob_plugin(name); }
    std::string getBlob() override { return blobs_.name(); }

private:
    BlobTable blobs_;
    // Read by the data processing while a client thread sets them.
    std::atomic<int> frame_count_{0};
    std::atomic<bool> blob_finder_enabled_{false};
};

} // namespace cam
