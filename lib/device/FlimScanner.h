#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceParams.h"
#include "vocabulary/words/FlimScanSettings.h"

namespace device {

class iGpx;

// Scan flags of the client call: bit 0 both-way scan, bit 1 XY swap.
constexpr int kFlimFlagBothWayScan = 0x1;
constexpr int kFlimFlagXySwap = 0x2;

// The snapshot of the device's scanner settings.
vocabulary::FlimScanSettings flim_scan_settings(const DevParams& dev);

// The scanner values a client hands over: p1 (start-generator register 50),
// pixels per line N, line count L, p4 (registers 53/54) and the weight w
// (the line repeat, taken unsigned).
struct FlimScannerValues {
    uint16_t p1 = 0;
    uint16_t pixels_per_line = 0;
    uint16_t line_count = 0;
    int p4 = 0;
    int weight = 0;
};

// Switches the device to the FLIM kind, stores the scanner values and flags,
// prepares the pixel work table and the line-correction table for the pixel
// trigger mode (the configured one, or TableFromUser when `table` is given),
// and writes the FPGA start generator. `table` holds N values (2N for a
// both-way scan). Returns a non-zero value.
// Raises error::OpenLineCorrectionFile when the correction file is missing
// ("DLD[1799]: Could not find correction file") or does not hold usable
// values ("DLD[1812]: Wrong correction file"), error::FlimParamSet
// "DLD[1884]: Could not set Laser Time" when the start generator is refused.
int set_flim_scanner_ex(DevParams& dev, iGpx& gpx, const FlimScannerValues& values, const double* table, int flags,
                        const std::string& correction_file = vocabulary::kLineCorrectionFileName);

// A client's scanner needs at least one pixel per line: raises
// error::FlimParamSet "DLD: FLIM scanner lines need at least one pixel"
// for 0.
void refuse_flim_lines_without_pixels(uint16_t pixels_per_line);

// The same with the scan flags the device holds.
int set_flim_scanner(DevParams& dev, iGpx& gpx, const FlimScannerValues& values, const double* table,
                     const std::string& correction_file = vocabulary::kLineCorrectionFileName);

// Scan flags from the stored both-way-scan and XY-swap settings.
int flim_scan_flags(const DevParams& dev);

// Reads `count` values, one per line, from a line-correction file; raises
// as set_flim_scanner_ex does. An openable file is required even for 0.
std::vector<double> read_line_correction_file(const std::string& path, std::size_t count);

// Line-correction table (2N entries) from N pixel values per direction.
// One way: the first N values as they are. Both ways: the two directions are
// blended by the halves of the weight, f = w - w/2 forward and g = w/2
// backward; the file holds dwell ratios and blends harmonically, the
// client's table linearly.
void fill_table_from_file_values(std::vector<double>& table, const std::vector<double>& read, std::size_t n,
                                 bool both_way, uint32_t weight);
void fill_table_from_client_values(std::vector<double>& table, const double* values, std::size_t n, bool both_way,
                                   uint32_t weight);

} // namespace device
