/*
 * Ties a FlimScan to the loop's own functions: its markers go out through write_stream_marker, and
 * finish_measurement reads the trigger mode and correction table from the scan through a small
 * adapter.
 */
#include "dp/zero/flim/FlimLoopLinks.h"

#include "dp/loops/ClientStreamMarkers.h"
#include "dp/loops/MeasurementHandOver.h"
#include "dp/loops/iLoopHost.h"

namespace dp {

namespace {

class ScanLineCorrection final : public iLineCorrectionSource {
public:
    explicit ScanLineCorrection(const FlimScan& scan) : scan_(scan) {}
    int pixel_trigger_mode() const override { return scan_.pixel_trigger_mode(); }
    LineCorrectionTable line_correction_table() const override { return scan_.line_correction_table(); }

private:
    const FlimScan& scan_;
};

} // namespace

void LoopFlimMarkers::write_flim_marker(int64_t marker) { write_stream_marker(host_, marker, scratch_); }

void finish_flim_measurement(iLoopHost& host, uint64_t& scratch, const FlimScan& scan) {
    // The adapter is a temporary that holds only a reference to the scan, gone once this call
    // returns.
    finish_measurement(host, scratch, ScanLineCorrection(scan));
}

} // namespace dp
