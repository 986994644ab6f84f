/*
 * Computes in memory the register words for each TDC-GPX chip; no hardware is accessed here.
 * build_gpx_register_image sizes the image list, has set_mode_words fill in one chip at a time,
 * then applies the options common to the modes. The order matters: the mode words are plain
 * assignments and would wipe out option bits set before them.
 */
#include "device/gpx/GpxRegisterImage.h"

#include <algorithm>

namespace device {

namespace {

// Bit `bit` of a 32-bit mask; bits beyond the mask are 0.
uint32_t mask_bit(uint32_t mask, uint32_t bit) { return bit < 32 ? (mask >> bit) & 1u : 0u; }

// Byte `index` of a 32-bit mask; bytes beyond the mask are 0.
uint32_t mask_byte(uint32_t mask, uint32_t index) { return index < 4 ? (mask >> (8 * index)) & 0xFFu : 0u; }

// Stop-edge bits 3-6 of register 0 for chip `chip` in R-, G- and M-mode:
// two channels per chip, one rising and one falling bit each.
uint32_t stop_edge_bits(const GpxRegisterImageParams& p, uint32_t chip) {
    // Chip 1 looks at mask bits 2 and 3: a rising mask of 0x4 gives 0x08 and a falling mask of 0x8
    // gives 0x40. From chip 16 on the index passes bit 31, so no edge is enabled.
    const uint32_t first = 2 * chip;
    return (mask_bit(p.stop_rising_edge_mask, first) << 3) | (mask_bit(p.stop_falling_edge_mask, first) << 4) |
           (mask_bit(p.stop_rising_edge_mask, first + 1) << 5) | (mask_bit(p.stop_falling_edge_mask, first + 1) << 6);
}

uint32_t r_adj_of(const GpxRegisterImageParams& p, uint32_t chip) {
    return chip < p.r_adj.size() ? p.r_adj[chip] : kDefaultRAdj;
}

void set_mode_words(const GpxRegisterImageParams& p, uint32_t chip, GpxChipImage& r) {
    const uint32_t r7 = ((p.ref_clk_div | 0x10u) << 8) | p.hs_div;
    const uint32_t r0_edges = (p.start_falling_edge ? 0x85u : 0x83u) | stop_edge_bits(p, chip);
    switch (p.gpx_mode) {
    case kGpxModeI:
        // I-mode takes a whole mask byte per chip instead of two bits: rising edges land in bits
        // 11-18, falling edges in bits 20-27. Chip 1 uses mask bits 8-15, and chips from index 4
        // on get no edges.
        r[0] = (p.start_falling_edge ? 0x80081u : 0x481u) | (mask_byte(p.stop_rising_edge_mask, chip) << 11) |
               (mask_byte(p.stop_falling_edge_mask, chip) << 20);
        r[1] = 0;
        r[2] = 2;
        r[3] = 0;
        r[4] = 0x2000001;
        r[5] = p.start_off1 | 0x08000000;
        r[6] = 0x0C0000FF;
        r[7] = r7;
        r[11] = 0x4000000;
        r[12] = 0x4000000;
        r[14] = 0;
        break;
    case kGpxModeR:
        r[0] = r0_edges;
        r[1] = r_adj_of(p, chip);
        r[2] = 0x62004;
        r[3] = 0;
        r[4] = 0x2000000;
        r[5] = p.start_off1 | 0x08000000;
        r[6] = 0x080000FF;
        r[7] = r7;
        r[11] = 0x4000000;
        r[12] = 0;
        r[14] = 0;
        break;
    case kGpxModeG:
        r[0] = r0_edges;
        r[1] = 0x5050500;
        r[2] = 0x50001;
        r[3] = 0;
        r[4] = 0x2000000;
        r[5] = p.start_off1 | 0x08000000;
        r[6] = 0x082710FF;
        r[7] = r7;
        // Word 11 is not assigned in this mode: a new image holds 0 there, a reused one keeps what
        // the earlier mode left.
        r[12] = 0;
        r[14] = 0;
        break;
    case kGpxModeM:
        r[0] = r0_edges;
        r[1] = 0x620620;
        r[2] = 0x62004;
        r[3] = p.m_set;
        r[4] = 0x2000300;
        r[5] = p.start_off1 | 0x04600000;
        r[6] = 0x080000FF;
        r[7] = r7;
        r[11] = 0x4000000;
        r[12] = 0;
        r[14] = 0;
        break;
    default: break;
    }
}

} // namespace

void build_gpx_register_image(GpxRegisterImageParams& p) {
    const uint32_t chips = std::min(p.gpx_count, kMaxGpxChips);
    // Images already in the list survive the resize; only added chips start from zeros.
    p.gpx_images.resize(chips, GpxChipImage{});
    // M-mode only works with quiet mode, whatever the flag says.
    const bool quiet = p.quiet || p.gpx_mode == kGpxModeM;

    for (uint32_t chip = 0; chip < chips; ++chip) {
        GpxChipImage& r = p.gpx_images[chip];
        set_mode_words(p, chip, r);
        if (p.ttl_inputs) {
            r[3] |= 0x08000000;
            // Clears the top six bits, so the R-mode word 0x080000FF becomes 0xFF.
            r[6] &= 0x03FFFFFF;
        }
        // The M-mode words already contain both quiet bits. Forcing quiet there matters because it
        // keeps the 0x03000000 of the other branch out of word 5.
        if (quiet) {
            r[4] |= 0x100;
            r[5] |= 0x04000000;
        } else {
            r[5] |= 0x03000000;
        }
        if (p.resolution_adjust) r[7] |= 0x800;
    }
}

} // namespace device
