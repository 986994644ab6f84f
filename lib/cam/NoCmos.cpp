#include "cam/NoCmos.h"

namespace cam {

NoCmos::NoCmos(const IConfiguration& config) : blobs_(config) {}

NoCmos::~NoCmos() = default;

int NoCmos::SetFrameCount(int count) {
    frame_count_.store(count);
    return 0;
}

int NoCmos::GetFrameCount(int* count) {
    if (count) *count = frame_count_.load();
    return 0;
}

// The longer forms end in the two-argument form: there is no relax value or
// between-lines flag to keep.
int NoCmos::SetBlobFinder(int top, int bottom, int, bool) { return SetBlobFinder(top, bottom); }
int NoCmos::SetBlobFinder(int top, int bottom, int) { return SetBlobFinder(top, bottom); }

int NoCmos::SetBlobFinder(int top, int bottom) {
    blob_finder_enabled_.store(top != 0 || bottom != 0);
    return 0;
}

} // namespace cam
