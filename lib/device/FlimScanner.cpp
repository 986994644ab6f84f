/*
 * Turns a client's FLIM scanner values into device settings, a line-correction table and a
 * programmed start generator. set_flim_scanner adds the flags already stored and passes on to
 * set_flim_scanner_ex, which stores the fields, sizes the tables, sets the trigger and correction
 * words for the pixel trigger mode and writes the hardware last. The fields are stored before the
 * steps that can throw, so after an exception DevParams already holds the new values. The check
 * for zero pixels is a separate function that the caller has to run first. flim_scan_settings
 * later copies the stored result into a snapshot.
 */
#include "device/FlimScanner.h"

#include <cstdlib>

#include "core/RegularFile.h"
#include "core/errors.h"
#include "device/gpx/iGpx.h"

namespace device {

namespace {

// Bits 0-2 of the FLIM trigger word, set by the pixel trigger mode.
constexpr uint16_t kTriggerModeBits = 0x7;
constexpr uint16_t kTriggerPixelClock = 0x1;
constexpr uint16_t kTriggerFromDataFlow = 0x4;

// Correction word read by the data processing.
constexpr uint16_t kCorrectionNone = 0;
constexpr uint16_t kCorrectionFromDataFlow = 1;
constexpr uint16_t kCorrectionStoredTable = 256;

[[noreturn]] void wrong_correction_file() { throw error::OpenLineCorrectionFile("DLD[1812]: Wrong correction file"); }

// Relies on the table modes having consecutive values; a mode added between these two would count
// as a table mode as well.
bool is_table_mode(int mode) {
    return mode >= vocabulary::kPixelTriggerTableFromDataFlow && mode <= vocabulary::kPixelTriggerTableFromUser;
}

// Halves of the weight: f for the forward pass, g for the backward one.
struct Weights {
    double f;
    double g;
    double a;
};

// The forward half gets the odd unit, so f + g equals the weight: 5 gives f = 3 and g = 2. A
// weight of 1 gives f = 1 and g = 0, which leaves each pass unblended.
Weights split_weight(uint32_t weight) {
    const uint32_t g = weight / 2;
    return {static_cast<double>(weight - g), static_cast<double>(g), static_cast<double>(weight)};
}

// weight / ratio, where a direction without weight does not count.
double weighted_reciprocal(double weight, double ratio) {
    // Tested before the ratio, so a zero in the file is accepted where its direction has no share
    // in the blend.
    if (weight == 0.0) return 0.0;
    if (ratio == 0.0) wrong_correction_file();
    return weight / ratio;
}

void set_trigger_mode_bits(DevParams& dev, uint16_t bits, uint16_t correction) {
    // Replaces only the low three bits and keeps the rest: 0x00FE with bits 0x1 becomes 0x00F9.
    dev.flim_trigger_word = static_cast<uint16_t>((dev.flim_trigger_word & ~kTriggerModeBits) | bits);
    dev.flim_correction_word = correction;
}

} // namespace

std::vector<double> read_line_correction_file(const std::string& path, std::size_t count) {
    // A FIFO of that name would block the client's call, a device never end.
    const RegularFileText file = read_regular_file(path, kMaxTableFileBytes);
    // Every refusal, not just a missing file, ends in this one error.
    if (file.refusal != FileRefusal::None)
        throw error::OpenLineCorrectionFile("DLD[1799]: Could not find correction file");
    std::vector<double> values(count);
    const char* next = file.text.c_str();
    for (double& value : values) {
        char* end = nullptr;
        // strtod skips leading white space, line ends included, and stops at the first character
        // that does not belong to the number.
        value = std::strtod(next, &end);
        // Nothing was parsed: the file holds too few values or other text. "12.5,3" yields 12.5
        // and then fails at the comma. Text after the last wanted value is not looked at.
        if (end == next) wrong_correction_file();
        next = end;
    }
    return values;
}

void fill_table_from_file_values(std::vector<double>& table, const std::vector<double>& read, std::size_t n,
                                 bool both_way, uint32_t weight) {
    if (!both_way) {
        // One way, only the first n entries are written; the upper half keeps what the caller put
        // there.
        for (std::size_t k = 0; k < n; ++k) table[k] = read[k];
        return;
    }
    const Weights w = split_weight(weight);
    for (std::size_t k = 0; k < n; ++k) {
        if (w.a == 0.0) {
            // Without a weight the passes cannot be blended; each keeps its own.
            table[k] = read[k];
            table[n + k] = read[n + k];
            continue;
        }
        // With weight 3 (f = 2, g = 1) and ratios 2 and 4, forward is 2/2 + 1/4 = 1.25 and
        // backward 2/4 + 1/2 = 1, so the table gets 3/1.25 = 2.4 and 3/1 = 3.
        const double forward = weighted_reciprocal(w.f, read[k]) + weighted_reciprocal(w.g, read[n + k]);
        const double backward = weighted_reciprocal(w.f, read[n + k]) + weighted_reciprocal(w.g, read[k]);
        // Ratios other than zero can still cancel: weight 2 with ratios 1 and -1 sums to 0, which
        // must not become a divisor.
        if (forward == 0.0 || backward == 0.0) wrong_correction_file();
        table[k] = w.a / forward;
        table[n + k] = w.a / backward;
    }
}

void fill_table_from_client_values(std::vector<double>& table, const double* values, std::size_t n, bool both_way,
                                   uint32_t weight) {
    if (!both_way) {
        for (std::size_t k = 0; k < n; ++k) table[k] = values[k];
        return;
    }
    const Weights w = split_weight(weight);
    for (std::size_t k = 0; k < n; ++k) {
        if (w.a == 0.0) {
            table[k] = values[k];
            table[n + k] = values[n + k];
            continue;
        }
        // With weight 3 and values 2 and 4 this gives (2*2 + 1*4)/3 = 2.67 and below (2*4 + 1*2)/3
        // = 3.33. Zeros are allowed here, since only the weight divides.
        table[k] = (w.f * values[k] + w.g * values[n + k]) / w.a;
        table[n + k] = (w.f * values[n + k] + w.g * values[k]) / w.a;
    }
}

void refuse_flim_lines_without_pixels(uint16_t pixels_per_line) {
    // Without pixels the scan has no table to count into and no mean to
    // correct by.
    if (pixels_per_line == 0) throw error::FlimParamSet("DLD: FLIM scanner lines need at least one pixel");
}

int flim_scan_flags(const DevParams& dev) {
    return (dev.flim_both_way_scan ? kFlimFlagBothWayScan : 0) + (dev.flim_xy_swap ? kFlimFlagXySwap : 0);
}

int set_flim_scanner(DevParams& dev, iGpx& gpx, const FlimScannerValues& values, const double* table,
                     const std::string& correction_file) {
    return set_flim_scanner_ex(dev, gpx, values, table, flim_scan_flags(dev), correction_file);
}

int set_flim_scanner_ex(DevParams& dev, iGpx& gpx, const FlimScannerValues& values, const double* table, int flags,
                        const std::string& correction_file) {
    const std::size_t n = values.pixels_per_line;
    const uint32_t weight = static_cast<uint32_t>(values.weight);

    dev.flim_both_way_scan = (flags & kFlimFlagBothWayScan) != 0;
    dev.flim_xy_swap = (flags & kFlimFlagXySwap) != 0;
    dev.flim_p1 = values.p1;
    dev.flim_pixels_per_line = values.pixels_per_line;
    dev.flim_line_count = values.line_count;
    dev.flim_p4 = values.p4;
    dev.device_type = vocabulary::kDevTypeFLIM;
    // Starts again from the configured mode, so that a client table given in an earlier call does
    // not keep its mode in force.
    dev.flim_pixel_trigger_mode = dev.flim_configured_pixel_trigger_mode;
    dev.flim_last_pixel_index = static_cast<int>(n) - 1;
    dev.flim_weight = weight;

    dev.flim_pixel_work_table.clear();
    dev.flim_pixel_work_table.shrink_to_fit();
    dev.flim_line_correction_table.clear();
    dev.flim_line_correction_table.shrink_to_fit();

    // Has to come before the table-mode test, which decides whether the tables get the room that
    // the client's values are copied into.
    if (table != nullptr) dev.flim_pixel_trigger_mode = vocabulary::kPixelTriggerTableFromUser;
    if (is_table_mode(dev.flim_pixel_trigger_mode)) {
        // Both tables get 2N entries even for a one-way scan: 512 pixels give 1024, and the upper
        // half of the correction table then stays 0.
        dev.flim_pixel_work_table.assign(2 * n, 0);
        dev.flim_line_correction_table.assign(2 * n, 0.0);
    }

    switch (dev.flim_pixel_trigger_mode) {
    case vocabulary::kPixelTriggerOldStyleInternal: set_trigger_mode_bits(dev, 0, kCorrectionNone); break;
    case vocabulary::kPixelTriggerNoDataCorrection:
        set_trigger_mode_bits(dev, kTriggerPixelClock, kCorrectionNone);
        break;
    case vocabulary::kPixelTriggerTableFromDataFlow:
    case vocabulary::kPixelTriggerTableFromDataFlowToUser:
    case vocabulary::kPixelTriggerTableFromDataFlowToFile:
        set_trigger_mode_bits(dev, kTriggerPixelClock | kTriggerFromDataFlow, kCorrectionFromDataFlow);
        break;
    case vocabulary::kPixelTriggerTableFromFile: {
        set_trigger_mode_bits(dev, kTriggerPixelClock, kCorrectionStoredTable);
        const bool both_way = dev.flim_both_way_scan;
        // A both-way scan needs 2N numbers, the forward pass first: 256 pixels take 512 values.
        const std::vector<double> read = read_line_correction_file(correction_file, both_way ? 2 * n : n);
        fill_table_from_file_values(dev.flim_line_correction_table, read, n, both_way, weight);
        break;
    }
    case vocabulary::kPixelTriggerTableFromUser:
        set_trigger_mode_bits(dev, kTriggerPixelClock, kCorrectionStoredTable);
        // A configured mode 6 without a client table has nothing to copy.
        if (table != nullptr)
            fill_table_from_client_values(dev.flim_line_correction_table, table, n, dev.flim_both_way_scan, weight);
        break;
    // Any other mode leaves the trigger and correction words as they were.
    default: break;
    }

    // Register 52 keeps the low 16 bits of L x w; the product is formed in
    // 32 bits so that it cannot overflow.
    const uint32_t frame_lines = uint32_t{values.line_count} * static_cast<uint16_t>(weight);
    // frame_lines is at most 65535 x 65535 = 4294836225, which fits in 32 bits. Cutting the weight
    // to 16 bits does not change the low half of the product: 512 lines with weight 200 give
    // 102400, of which 36864 remains.
    if (!gpx.set_start_generator(values.p1, values.pixels_per_line, frame_lines, static_cast<uint32_t>(values.p4),
                                 dev.flim_trigger_word))
        throw error::FlimParamSet("DLD[1884]: Could not set Laser Time");
    return 1;
}

vocabulary::FlimScanSettings flim_scan_settings(const DevParams& dev) {
    vocabulary::FlimScanSettings settings;
    settings.pixels_per_line = dev.flim_pixels_per_line;
    settings.line_count = dev.flim_line_count;
    settings.line_repeat = dev.flim_weight;
    settings.both_way_scan = dev.flim_both_way_scan;
    settings.xy_swap = dev.flim_xy_swap;
    settings.pixel_trigger_mode = dev.flim_pixel_trigger_mode;
    // Only these two modes fill the correction table here; for the others the snapshot's
    // stored_table is left as constructed.
    if (dev.flim_pixel_trigger_mode == vocabulary::kPixelTriggerTableFromFile ||
        dev.flim_pixel_trigger_mode == vocabulary::kPixelTriggerTableFromUser)
        settings.stored_table = dev.flim_line_correction_table;
    return settings;
}

} // namespace device
