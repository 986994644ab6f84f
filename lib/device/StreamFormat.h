#pragma once

#include <cstdio>

#include "device/DeviceParams.h"

namespace vocabulary {
class iCapabilities;
} // namespace vocabulary

namespace device {

// Layout of the event words: the input format (as the FPGA delivers them)
// and the output format (as clients and bulk files get them), both kept in
// TdcParams together with the input data width, the channel index position
// and the field masks.
//
// The layout follows from the device type, the GPX mode, TDC:RD_Format,
// DLD:SD_Format, TDC:TimeTag, the word size, a periodic external start
// (TDC:Ext_Gpx_Start with a start period), the FPGA register size and the
// hardware time binning. Every field is kept inside a 64-bit word: a length
// that would come out negative becomes 0, a field reaching below bit 0 or
// above bit 63 is cut there, so no reader ever shifts by 64 or more.

// Computes both formats; the register size comes from the capabilities.
// Prints the layouts on standard output at debug levels 1 (output) and
// above 3 (input as well).
void define_format(const vocabulary::iCapabilities& capabilities, TdcParams& tdc, const DevParams& dev,
                   const DldParams& dld, int debug_level);

// The same with the FPGA register width (16 or 32 bits) given directly and
// the debug print going to `out`.
void define_format(unsigned register_bits, TdcParams& tdc, const DevParams& dev, const DldParams& dld,
                   int debug_level, std::FILE* out);

// 2^length - 1 of every field (all ones from length 64, resp. 32, up).
StreamFormatMasks stream_format_masks(const zk_tdc_format& format);

// The debug print of define_format.
void print_stream_formats(std::FILE* out, const TdcParams& tdc, int debug_level);

} // namespace device
