#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace device {

// GPX mode codes of the TDC parameters (TDC:GPX_Mode).
constexpr int kGpxModeI = 0;
constexpr int kGpxModeR = 1;
constexpr int kGpxModeG = 2;
constexpr int kGpxModeM = 3;

// Registers 0-15 of one TDC-GPX chip.
using GpxChipImage = std::array<uint32_t, 16>;

// The master-reset bit of a chip's register 4.
constexpr uint32_t kGpxMasterReset = 1u << 22;

// The TDC parameters the register images are computed from, and the images.
// The device object's TdcParams derives from it.
struct GpxRegisterImageParams {
    int gpx_mode = kGpxModeR;
    bool quiet = false;              // TDC:QuietMode (always on in M-mode)
    bool resolution_adjust = false;  // TDC:ResolutionAdjust
    bool ttl_inputs = false;         // TDC:TTL_Inputs
    bool start_falling_edge = false; // TDC:Start_Falling_Edge
    uint32_t gpx_count = 0;          // TDC:GpxCount
    uint32_t stop_rising_edge_mask = 0;
    uint32_t stop_falling_edge_mask = 0;
    // One image per chip; build_gpx_register_image sizes it to the chip count.
    std::vector<GpxChipImage> gpx_images;
    uint32_t ref_clk_div = 0;
    uint32_t hs_div = 0;
    uint32_t m_set = 0;
    uint32_t start_off1 = 0;
    std::array<uint32_t, 8> r_adj{}; // TDC:R_Adj0 to TDC:R_Adj7
};

// More images than this are never built: a chip count beyond it can only come
// from a broken configuration (e.g. a negative TDC:GpxCount).
constexpr uint32_t kMaxGpxChips = 4096;

// R_Adj word of chips beyond the eight configured values (the value an absent
// TDC:R_Adj key gives).
constexpr uint32_t kDefaultRAdj = 0x620620;

// Fills the register images of all chips for the configured GPX mode. The
// image list gets min(gpx_count, kMaxGpxChips) entries; words a mode does not
// set keep their earlier values. An unknown mode code leaves the per-mode
// words alone and only applies the common adjustments (TTL inputs, quiet
// mode, resolution adjust).
void build_gpx_register_image(GpxRegisterImageParams& params);

} // namespace device
