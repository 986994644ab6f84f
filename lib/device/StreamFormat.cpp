/*
 * Works out at which bits the fields of a stream word lie, once for the input words and once for
 * the output words, with the masks that go with them. define_format gathers the settings into
 * Inputs, and the device type picks the routines that fill one Layout for each direction. The
 * input comes first because tdc_output builds on it. store then clips both layouts into the byte
 * records, and the masks are made last, from the clipped lengths.
 */
#include "device/StreamFormat.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/ConsoleText.h"
#include "device/fpga/FpgaCapabilities.h"

namespace device {

namespace {

// Fields are worked out in plain ints and only brought into the byte record
// at the end, so that an intermediate step below 0 cannot wrap around.
struct Field {
    // First bit and number of bits. Either may be out of range while a layout is being worked out;
    // a length of 0 or less means that the field is absent.
    int off = 0;
    int len = 0;
};

// A field that no routine touches stays at offset 0 and length 0, and so gets a mask of 0.
struct Layout {
    int total = 0;
    Field channel;
    Field time_data;
    Field time_tag;
    Field start_counter;
    Field dif1;
    Field dif2;
    Field sum;
    Field sign_counter;
};

constexpr int kMaxBits = 64;

struct Inputs {
    int device_type;
    int gpx_mode;
    int rd;
    int sd;
    bool time_tag;
    bool words8;
    bool periodic;
    int k; // trailing zero bits of the start period
    bool reg32;
    int bin_t; // low byte of the hardware time-binning shift
};

// 40 (binary 101000) gives 3. Zero needs its own answer because the loop would never meet a set
// bit.
int trailing_zeros(uint32_t v) {
    if (v == 0) return 0;
    int n = 0;
    while ((v & 1u) == 0) {
        v >>= 1;
        ++n;
    }
    return n;
}

bool is_dld_kind(int type) {
    return type == vocabulary::kDevType1DDLD || type == vocabulary::kDevType2DDLD ||
           type == vocabulary::kDevType8SDLD || type == vocabulary::kDevType4QDLD ||
           type == vocabulary::kDevType2DDLDHR;
}

// Gives 9, 10, 11 and 12 bits for sd 0, 1, 2 and 3, and 12 above that. Two such fields take at
// most 24 bits, which leaves at least 8 bits of a 32-bit word for the sum.
int sd_field_width(int sd) {
    if (sd <= 0) return 9;
    if (sd >= 3) return 12;
    return 9 + sd;
}

// ------------------------------------------------------------------ input

void tdc_input(const Inputs& in, Layout& f) {
    // The channel takes the top rd bits of the low 32, and the time data the rest. With a periodic
    // start the time data keeps only k bits and the start counter fills the gap: rd 3 and k 10
    // give time data 0-9, counter 10-28 and channel 29-31.
    if (in.rd >= 0) {
        f.total = in.time_tag ? 64 : 32;
        f.time_tag = in.time_tag ? Field{32, 32} : Field{0, 0};
        f.channel = {32 - in.rd, in.rd};
        f.time_data.off = 0;
        if (in.periodic) {
            f.time_data.len = in.k;
            f.start_counter = {in.k, 32 - in.rd - in.k};
        } else {
            f.time_data.len = 32 - in.rd;
            f.start_counter.len = 0;
        }
        return;
    }
    f.total = 32;
    f.time_tag = {0, 0};
    switch (in.gpx_mode) {
    case kGpxModeR:
    case kGpxModeM:
        f.channel = {28, 4};
        f.time_data = {0, 23};
        // The length of 0 makes tdc_output treat the word as one without a start counter.
        f.start_counter = {23, 0};
        break;
    case kGpxModeG:
        f.channel = {28, 4};
        f.time_data = {0, 22};
        f.start_counter = {22, 0};
        break;
    case kGpxModeI:
        if (in.rd >= -6 && in.rd <= -3) {
            // The three fields fill the word exactly: rd -4 gives time data 0-15, start counter
            // 16-27 and channel 28-31.
            const int l = -in.rd;
            f.channel = {32 - l, l};
            f.start_counter = {20 - l, 12};
            f.time_data = {0, 20 - l};
        } else {
            f.channel = {26, 4};
            f.start_counter = {18, 8};
            // Bits 17, 30 and 31 belong to no field in this layout.
            f.time_data = {0, 17};
        }
        break;
    default: break;
    }
}

// Lays out dif1, dif2 and the sum from bit 0 upwards. Until the last two lines the start counter's
// offset counts from the start of the sum; there its bits are taken away from the sum and its
// offset is made absolute. With w 9 and k 4 in a 4-byte word the sum starts with 14 bits, the
// counter takes 8 of them, and the result is sum 18-23 and counter 24-31.
void dld_input(const Inputs& in, Layout& f, uint8_t& data_width) {
    const int w = sd_field_width(in.sd);
    f.dif1 = {0, w};
    f.dif2 = {w, w};
    f.sum = {2 * w, 32 - 2 * w};
    if (!in.words8) {
        f.total = 32;
        f.channel = {32, 0};
        if (in.periodic) {
            f.start_counter.off = in.k + 2;
            f.start_counter.len = (32 - 2 * w) - (in.k + 2);
        }
    } else if (!in.reg32) {
        f.total = 32;
        f.sum.len = 31 - 2 * w;
        // Gives 38 for w 12 and 40 for the narrower widths.
        data_width = static_cast<uint8_t>(std::min(62 - 2 * w, 40));
        if (in.periodic) {
            f.start_counter.off = in.k + 2;
            f.start_counter.len = (31 - 2 * w) - (in.k + 2) + 31;
        }
    } else {
        f.total = 64;
        data_width = 64;
        f.sum.len = 64 - 2 * w;
        if (in.time_tag) {
            f.time_tag.len = 17;
            f.sum.len = 47 - 2 * w;
            // The sum ends at bit 46 for every w, so the tag occupies bits 47-63.
            f.time_tag.off = f.sum.len + f.sum.off;
        }
        if (in.periodic) {
            // Each step of hardware time binning moves the counter one bit down. With w 9, k 10,
            // bin_t 2 and no time tag, the sum is 18-27 and the counter 28-63.
            f.start_counter.off = in.k + 2 - in.bin_t;
            f.start_counter.len = f.sum.len - f.start_counter.off;
        }
    }
    f.sum.len -= f.start_counter.len;
    f.start_counter.off += f.sum.off;
}

// ----------------------------------------------------------------- output

void tdc_output(const Inputs& in, const Layout& input, Layout& f, int s, int& channel_index_pos) {
    // With rd of 0 or more the input places are taken over. Otherwise the channel is placed afresh
    // at the top of the low 32 bits, and only the length of the start counter comes from the
    // input.
    if (in.rd >= 0) {
        f.channel = input.channel;
        f.time_data = input.time_data;
        f.time_tag = input.time_tag;
        f.start_counter = input.start_counter;
    } else {
        int l;
        if (in.rd >= -6 && in.rd <= -3) {
            // Replaces the width the caller passed, so the sign counter has 16 bits here for every
            // device type that uses this routine.
            s = 16;
            l = 9;
        } else {
            // -INT_MIN has no int; any channel that wide lies outside the word anyway.
            l = static_cast<int>(std::min<int64_t>(-int64_t{in.rd}, std::numeric_limits<int>::max()));
        }
        f.channel = {32 - l, l};
        f.start_counter.len = input.start_counter.len;
        f.time_data = {0, 32 - l - f.start_counter.len};
        f.start_counter.off = 32 - l - f.start_counter.len;
        f.time_tag = input.time_tag;
    }
    f.sign_counter.len = s;
    channel_index_pos = f.channel.len;

    // Room for the sign counter is taken from the top of the time data. A start counter moves down
    // by as much, so that the sign counter always sits right below the channel.
    f.time_data.len -= s;
    if (f.start_counter.len != 0) {
        f.start_counter.off -= s;
        f.sign_counter.off = f.channel.off - s;
    } else {
        f.sign_counter.off = f.time_data.off + f.time_data.len;
    }

    if (in.words8) {
        f.total = 64;
        // With a time tag the upper 32 bits are already in use, so nothing moves up.
        if (f.time_tag.len == 0) {
            f.channel.off += 32;
            f.sign_counter.off += 32;
            if (f.start_counter.len != 0) {
                f.time_data.len += s + 6;
                f.start_counter.off += s + 6;
                f.start_counter.len = f.start_counter.len - s + 26;
            } else {
                f.time_data.len += 32;
            }
        }
    } else {
        f.total = 32;
    }
}

// A sd_format of 0 or more gives the dif widths of the input layout; a negative one gives fixed
// 64-bit layouts with the channel in bits 61-63.
void dld_output(const Inputs& in, Layout& f, int& channel_index_pos) {
    if (in.sd >= 0) {
        const int w = sd_field_width(in.sd);
        f.dif1 = {0, w};
        f.dif2 = {w, w};
        f.sum = {2 * w, 32 - 2 * w};
        if (in.words8) {
            f.total = 64;
            f.channel = {62, 2};
            f.sum.len = 62 - 2 * w;
            channel_index_pos = 0;
        } else {
            f.total = 32;
            f.channel = {32, 0};
        }
        if (in.periodic) {
            // channel.off serves as the upper end of the counter, which is why the 4-byte case
            // sets it to 32 although the channel has no bits there. With w 9, k 4 and 8-byte words
            // the sum is 18-23 and the counter 24-61.
            f.start_counter.off = in.k + 2 * w + 2;
            f.start_counter.len = f.channel.off - f.start_counter.off;
            f.sum.len -= f.start_counter.len;
        }
        return;
    }
    f.total = 64;
    f.channel = {61, 3};
    if (in.device_type == vocabulary::kDevType1DDLD) {
        // With a periodic start the word reads dif1 0-11, dif2 12-19, sum 20-32, counter 33-44,
        // sign counter 45-60 and channel 61-63. The sign counter's width of 16 is set by
        // define_format.
        f.dif1 = {0, 12};
        f.dif2 = {12, 8};
        f.sum.off = 20;
        f.sign_counter.off = 45;
        if (in.periodic) f.start_counter = {33, 12};
        // Without a periodic start this leaves no room for the sum.
        f.sum.len = f.start_counter.off - 20;
        return;
    }
    f.dif1 = {0, 12};
    f.dif2 = {12, 12};
    f.sum = {24, 37};
    if (in.periodic) {
        // The counter begins k + 2 bits into the sum: k 10 gives sum 24-35 and counter 36-60.
        f.start_counter.off = in.k + 26;
        f.start_counter.len = 61 - f.start_counter.off;
        f.sum.len = 37 - f.start_counter.len;
    }
    f.sign_counter.off = f.start_counter.len != 0 ? f.start_counter.off + f.start_counter.len
                                                  : f.time_data.off + f.time_data.len;
}

// With a periodic start the sum keeps exactly k bits and the counter takes the rest: k 10 gives
// sum 8-17 and counter 18-61 in an 8-byte word, or 18-31 in a 4-byte word.
void dca_output(const Inputs& in, Layout& f, int& channel_index_pos) {
    f.dif1 = {0, 4};
    f.dif2 = {4, 4};
    f.sum = {8, 24};
    if (in.words8) {
        f.total = 64;
        f.channel = {62, 2};
        f.sum.len = 54;
        channel_index_pos = 0;
        if (in.periodic) {
            f.start_counter.off = in.k + 8;
            f.start_counter.len = 62 - (in.k + 8);
            f.sum.len = in.k;
        }
    } else {
        f.total = 32;
        f.channel = {32, 0};
        if (in.periodic) {
            f.start_counter = {in.k + 8, 24 - in.k};
            f.sum.len = in.k;
        }
    }
}

// --------------------------------------------------------------- to bytes

// Keeps the part of the field that lies in bits 0-63. A field left without
// bits gets length 0 and keeps its offset (within 0-64).
void store_field(const Field& f, uint8_t& off, uint8_t& len) {
    // A field of 10 bits at -3 becomes bits 0-6, and one of 10 bits at 60 becomes bits 60-63.
    const int lo = std::max(f.off, 0);
    const int hi = f.len > 0 ? std::min(f.off + f.len, kMaxBits) : lo;
    if (hi > lo) {
        off = static_cast<uint8_t>(lo);
        len = static_cast<uint8_t>(hi - lo);
    } else {
        off = static_cast<uint8_t>(std::min(lo, kMaxBits));
        len = 0;
    }
}

void store(const Layout& f, zk_tdc_format& r) {
    r.total_bits = static_cast<uint8_t>(std::clamp(f.total, 0, kMaxBits));
    store_field(f.channel, r.channel_offset, r.channel_length);
    store_field(f.time_data, r.time_data_offset, r.time_data_length);
    store_field(f.time_tag, r.time_tag_offset, r.time_tag_length);
    store_field(f.start_counter, r.start_counter_offset, r.start_counter_length);
    store_field(f.dif1, r.dif1_offset, r.dif1_length);
    store_field(f.dif2, r.dif2_offset, r.dif2_length);
    store_field(f.sum, r.sum_offset, r.sum_length);
    store_field(f.sign_counter, r.sign_counter_offset, r.sign_counter_length);
}

// A shift by the full width of the type is undefined in C++, so full-width fields are answered
// separately. Length 9 gives 511 and length 0 gives 0.
uint64_t mask64(unsigned len) { return len >= 64 ? ~uint64_t{0} : (uint64_t{1} << len) - 1; }
uint32_t mask32(unsigned len) { return len >= 32 ? ~uint32_t{0} : (uint32_t{1} << len) - 1; }

// Turns the register size into a number: the capabilities object calls the overload for its size,
// and bits stays at 16 if neither is called.
class RegisterBits final : public vocabulary::iCapabilities::iRegSizeAcceptor {
public:
    void visit(const vocabulary::iCapabilities::RegSize16&) override { bits = 16; }
    void visit(const vocabulary::iCapabilities::RegSize32&) override { bits = 32; }
    unsigned bits = 16;
};

void print_format(std::FILE* out, const zk_tdc_format& f, const int* index_pos) {
    print_text(out, " total bits len:%u\n", f.total_bits);
    print_text(out, " channel off:%u\n", f.channel_offset);
    print_text(out, " channel len:%u\n", f.channel_length);
    if (index_pos != nullptr) print_text(out, " index_ch pos:%u\n", static_cast<unsigned>(*index_pos));
    print_text(out, " time data off:%u\n", f.time_data_offset);
    print_text(out, " time data len:%u\n", f.time_data_length);
    print_text(out, " time tag off:%u\n", f.time_tag_offset);
    print_text(out, " time tag len:%u\n", f.time_tag_length);
    print_text(out, " start counter off:%u\n", f.start_counter_offset);
    print_text(out, " start counter len:%u\n", f.start_counter_length);
    print_text(out, " sign counter off:%u\n", f.sign_counter_offset);
    print_text(out, " sign counter len:%u\n", f.sign_counter_length);
    print_text(out, " dif1 off:%u\n", f.dif1_offset);
    print_text(out, " dif1 len:%u\n", f.dif1_length);
    print_text(out, " dif2 off:%u\n", f.dif2_offset);
    print_text(out, " dif2 len:%u\n", f.dif2_length);
    print_text(out, " sum off:%u\n", f.sum_offset);
    print_text(out, " sum len:%u\n", f.sum_length);
    print_text(out, " flow flags:%u\n", f.flow_flags);
}

} // namespace

// The masks start at bit 0, so a field has to be shifted down by its offset before its mask is
// applied. In the 32-bit set a field longer than 32 bits gets all ones.
StreamFormatMasks stream_format_masks(const zk_tdc_format& f) {
    StreamFormatMasks m;
    m.m64.channel = mask64(f.channel_length);
    m.m64.time_data = mask64(f.time_data_length);
    m.m64.time_tag = mask64(f.time_tag_length);
    m.m64.start_counter = mask64(f.start_counter_length);
    m.m64.sign_counter = mask64(f.sign_counter_length);
    m.m64.dif1 = mask64(f.dif1_length);
    m.m64.dif2 = mask64(f.dif2_length);
    m.m64.sum = mask64(f.sum_length);
    m.m32.channel = mask32(f.channel_length);
    m.m32.time_data = mask32(f.time_data_length);
    m.m32.time_tag = mask32(f.time_tag_length);
    m.m32.start_counter = mask32(f.start_counter_length);
    m.m32.sign_counter = mask32(f.sign_counter_length);
    m.m32.dif1 = mask32(f.dif1_length);
    m.m32.dif2 = mask32(f.dif2_length);
    m.m32.sum = mask32(f.sum_length);
    return m;
}

void print_stream_formats(std::FILE* out, const TdcParams& tdc, int debug_level) {
    if (out == nullptr) return;
    // Levels 1 to 3 print the output format alone; from 4 on the input format comes first.
    if (debug_level > 3) {
        print_text(out, "Input Format:\n");
        print_format(out, tdc.input_format, nullptr);
    }
    if (debug_level >= 1) {
        print_text(out, "Output Format\n");
        print_format(out, tdc.output_format, &tdc.channel_index_pos);
    }
}

void define_format(unsigned register_bits, TdcParams& tdc, const DevParams& dev, const DldParams& dld,
                   int debug_level, std::FILE* out) {
    const uint32_t period = static_cast<uint32_t>(tdc.configured_start_period);
    Inputs in{};
    in.device_type = dev.device_type;
    in.gpx_mode = tdc.gpx_mode;
    in.rd = tdc.rd_format;
    in.sd = dld.sd_format;
    in.time_tag = tdc.time_tag != 0;
    in.words8 = tdc.n_bytes == 8;
    // A period of 0 has no lowest set bit to place the counter by, so it counts as not periodic.
    in.periodic = tdc.ext_gpx_start && period != 0;
    in.k = trailing_zeros(period);
    in.reg32 = register_bits == 32;
    in.bin_t = static_cast<int>(dld.binning.t & 0xFF);

    // Saved because the whole output record is reset further down, and the flags are not part of
    // the layout.
    const uint8_t flow_flags = tdc.output_format.flow_flags;
    Layout input;
    Layout output;
    // Only dld_input with 8-byte words sets a width; otherwise it stays 0.
    tdc.input_data_width = 0;
    if (in.periodic) {
        input.start_counter.off = in.k;
        output.start_counter.off = in.k;
    }

    const int type = in.device_type;
    if (type == vocabulary::kDevType3DDLD || type == vocabulary::kDevTypeCounter1) {
        // No input layout.
    } else if (type == vocabulary::kDevTypeSRM) {
        const int total = 8 * std::clamp(tdc.n_bytes, 0, 8);
        input.total = total;
        input.channel.len = 4;
        input.time_data.len = total - 9;
        input.start_counter.len = 5;
    } else if (is_dld_kind(type) && in.sd >= 0) {
        dld_input(in, input, tdc.input_data_width);
    } else if (is_dld_kind(type) || type == vocabulary::kDevTypeTDC || type == vocabulary::kDevTypeFLIM ||
               type == vocabulary::kDevTypeDCA) {
        // A DLD type with a negative sd_format comes here as well: its input is laid out like a
        // time word, while dld_output still gives its output dif and sum fields.
        tdc_input(in, input);
    }

    switch (type) {
    case vocabulary::kDevTypeTDC:
    case vocabulary::kDevTypeSRM:
    case vocabulary::kDevTypeCounter1: tdc_output(in, input, output, 0, tdc.channel_index_pos); break;
    case vocabulary::kDevTypeFLIM: tdc_output(in, input, output, 4, tdc.channel_index_pos); break;
    case vocabulary::kDevTypeDCA: dca_output(in, output, tdc.channel_index_pos); break;
    case vocabulary::kDevType1DDLD:
        // Set before the call because dld_output places the sign counter but never gives it a
        // width.
        output.sign_counter.len = 16;
        dld_output(in, output, tdc.channel_index_pos);
        break;
    case vocabulary::kDevType2DDLD:
    case vocabulary::kDevType8SDLD:
    case vocabulary::kDevType4QDLD:
    case vocabulary::kDevType2DDLDHR: dld_output(in, output, tdc.channel_index_pos); break;
    default: break;
    }

    tdc.input_format = zk_tdc_format{};
    tdc.output_format = zk_tdc_format{};
    store(input, tdc.input_format);
    store(output, tdc.output_format);
    tdc.output_format.flow_flags = flow_flags;
    // Made from the stored records and not from the layouts, so that a mask never covers bits that
    // were clipped away.
    tdc.input_masks = stream_format_masks(tdc.input_format);
    tdc.output_masks = stream_format_masks(tdc.output_format);

    print_stream_formats(out, tdc, debug_level);
}

void define_format(const vocabulary::iCapabilities& capabilities, TdcParams& tdc, const DevParams& dev,
                   const DldParams& dld, int debug_level) {
    RegisterBits reg;
    capabilities.accept_reg_size(reg);
    define_format(reg.bits, tdc, dev, dld, debug_level, stdout);
    std::fflush(stdout);
}

} // namespace device
