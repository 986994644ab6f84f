#include "dp/zero/flim/FlimLoopLinks.h"

#include "dp/loops/ClientStreamMarkers.h"
#include "dp/loops/LineCorrectionFile.h"
#include "dp/loops/MeasurementHandOver.h"
#include "dp/loops/iLoopHost.h"

namespace dp {

void LoopFlimMarkers::write_flim_marker(int64_t marker) { write_stream_marker(host_, marker, scratch_); }

void finish_flim_measurement(iLoopHost& host, uint64_t& scratch, const FlimScan& scan) {
    finish_measurement(host, scratch, LineCorrectionFile::Skip);
    if (host.processing_index() == 0 && scan.pixel_trigger_mode() == kPixelTriggerTableFromDataFlowToFile)
        write_line_correction_file(kLineCorrectionFileName, scan.line_correction_table());
}

} // namespace dp
