// The 2D delay line whose words carry the positions (SD format 1), decoded by
// data processing zero on its DLD path.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data_path_cases.h"

namespace data_path {

namespace {

// dif1 (bits 0..9), dif2 (10..19), sum (20..31, kept small).
const WordSet<uint32_t>& position_words() {
    return held_word_set<uint32_t>("positions", data_words(), [](std::mt19937& rng, size_t) {
        const uint32_t r = rng();
        return (r & 0xFFFFF) | (((r >> 20) & 0x3F) << 20);
    });
}

const std::string kPositionIni =
    "[device]\ndev_count=1\ndet_type=2DDLD\n[control]\nSimulation=1\n[DLD]\nSD_Format=1\n";
// The same with a stretch of 0.9 on both axes, so that the coordinate
// transformation (dither, stretch, floor) runs on every event; the positions
// stay within the image.
const std::string kPositionStretchedIni = kPositionIni + "StretchX=0.9\nStretchY=0.9\n";

constexpr uint32_t kImageSide = 1024;
constexpr size_t kImageCells = size_t{kImageSide} * kImageSide;
// A position field of 10 bits is centred (512 subtracted) and moved by the
// window offset of 4096 on both axes, so positions start at 3584; the
// stretch applies to that too, so that stretched positions start at
// 3584 * 0.9.
constexpr uint32_t kCentre = 512;
constexpr uint32_t kWindowOffset = 4096;
constexpr uint32_t kPositionOffset = kWindowOffset - kCentre;
constexpr uint32_t kStretchedPositionOffset = 3225;

void bare_position_image(const std::vector<uint32_t>& words, std::vector<uint32_t>& cells) {
    for (uint32_t w : words) {
        if (Signs<uint32_t>::is_sign(w)) continue;
        const uint32_t x = w & 0x3FF;
        const uint32_t y = (w >> 10) & 0x3FF;
        ++cells[y * kImageSide + x];
    }
}

// Without a call into the maths library, which the baseline instruction set
// needs for std::floor; the values here are far inside the int range.
inline int floor_of(double v) {
    const int t = static_cast<int>(v);
    return t - (static_cast<double>(t) > v ? 1 : 0);
}

// Dither draws as the library makes them: eight 32-bit xorshift strands
// stepping side by side, a draw's value the top 15 bits over 2^15. The
// strands start elsewhere than the library's, so the values differ.
class BareDither {
public:
    double next() {
        if (at_ == kBatch) refill();
        return values_[at_++];
    }

private:
    static constexpr unsigned kStrands = 8;
    static constexpr unsigned kBatch = kStrands * 32;

    void refill() {
        for (unsigned i = 0; i < kBatch; i += kStrands) {
            for (unsigned j = 0; j < kStrands; ++j) {
                uint32_t s = state_[j];
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                state_[j] = s;
                values_[i + j] = static_cast<double>(s >> 17) / 32768.0;
            }
        }
        at_ = 0;
    }

    uint32_t state_[kStrands] = {2463534242u, 1u, 2u, 3u, 5u, 8u, 13u, 21u};
    double values_[kBatch];
    unsigned at_ = kBatch;
};

// The stretched image's floor: each position dithered, stretched by 0.9 and
// floored, as the road's transformation does.
void bare_stretched_position_image(const std::vector<uint32_t>& words, std::vector<uint32_t>& cells) {
    constexpr double kStretch = 0.9;
    BareDither dither;
    for (uint32_t w : words) {
        if (Signs<uint32_t>::is_sign(w)) continue;
        const double x = static_cast<double>((w & 0x3FF) + kPositionOffset) + dither.next();
        const double y = static_cast<double>(((w >> 10) & 0x3FF) + kPositionOffset) + dither.next();
        const auto cx = static_cast<uint32_t>(floor_of(x * kStretch)) - kStretchedPositionOffset;
        const auto cy = static_cast<uint32_t>(floor_of(y * kStretch)) - kStretchedPositionOffset;
        if (cx < kImageSide && cy < kImageSide) ++cells[cy * kImageSide + cx];
    }
}

// A field of an output word, placed by the device's output format.
struct Placed {
    unsigned offset;
    uint32_t mask;

    Placed(unsigned offset, unsigned length) : offset(offset), mask(length >= 32 ? ~0u : (1u << length) - 1) {}
    uint32_t put(uint32_t value) const { return offset >= 32 ? 0 : (value & mask) << offset; }
};

// The image and the event stream's words of the same events: each event's
// word carries its position (the field value less the centre, plus the
// window offset) and its sum, each cut to its field of the output format.
class PositionsAndWords {
public:
    explicit PositionsAndWords(const zk_tdc_format& f)
        : dif1_(f.dif1_offset, f.dif1_length),
          dif2_(f.dif2_offset, f.dif2_length),
          sum_(f.sum_offset, f.sum_length) {}

    TwoTallies operator()(const std::vector<uint32_t>& words, std::vector<uint32_t>& cells) const {
        std::fill(cells.begin(), cells.end(), 0);
        Tally stream;
        for (uint32_t w : words) {
            if (Signs<uint32_t>::is_sign(w)) continue;
            const uint32_t x = w & 0x3FF;
            const uint32_t y = (w >> 10) & 0x3FF;
            ++cells[y * kImageSide + x];
            const uint32_t out = dif1_.put(x + kPositionOffset) | dif2_.put(y + kPositionOffset) | sum_.put(w >> 20);
            ++stream.events;
            stream.checksum += out;
        }
        return {tally_of_cells(cells.data(), cells.size(), CellMatch::Exact), stream};
    }

private:
    Placed dif1_, dif2_, sum_;
};

// The client buffer of an image, as the GUI program provides it: one buffer
// of its own, cleared and handed over at every start of a measurement.
class ClientImage {
public:
    explicit ClientImage(size_t cells) : cells_(cells) {}

    static int provide(void* self, void** buffer) {
        auto& image = *static_cast<ClientImage*>(self);
        std::memset(image.cells_.data(), 0, image.cells_.size() * sizeof(uint32_t));
        *buffer = image.cells_.data();
        return 0;
    }

private:
    std::vector<uint32_t> cells_;
};

} // namespace

void delay_line_xy_image(benchmark::State& state) {
    image_case(
        state, position_words(), kPositionIni, kImageCells,
        [](int handle) { return open_xy_image(handle, kPositionOffset, kImageSide); }, bare_position_image);
}

// The dither draws differ from the library's, which moves events between
// neighbouring cells, so only the total must agree with the bare loop.
void delay_line_xy_image_stretched(benchmark::State& state) {
    image_case(
        state, position_words(), kPositionStretchedIni, kImageCells,
        [](int handle) { return open_xy_image(handle, kStretchedPositionOffset, kImageSide); },
        bare_stretched_position_image, CellMatch::TotalOnly);
}

// Two pipes at once as the GUI program opens them: an x-y image into client
// buffers, and the raw event stream drained by a client thread. The bare
// loop bins and packs each event in one pass.
void delay_line_xy_image_and_raw_stream(benchmark::State& state) {
    ScratchCurrentDirectory scratch;
    const WordSet<uint32_t>& set = position_words();
    // Before the device, which may still hand its buffer on until it closes.
    ClientImage client_image(kImageCells);
    Device device(set, kPositionIni);
    if (device.handle() < 0) return skip_open_failure(state, "device init", device.handle());
    const int image =
        open_xy_image(device.handle(), kPositionOffset, kImageSide, &ClientImage::provide, &client_image);
    if (image < 0) return skip_open_failure(state, "x-y image pipe open", image);
    const int stream = zk_tdc_pipe_open2(device.handle(), size_t{64} << 20, nullptr, nullptr);
    if (stream != 0) return skip_open_failure(state, "raw event pipe open", stream);

    const PositionsAndWords bare(device.output_format());
    std::vector<uint32_t> cells(kImageCells);
    StreamBuffer buffer;
    run_case(
        state, set,
        [&]() -> std::optional<TwoTallies> {
            const std::optional<Tally> words = drain_one_measurement(device, buffer);
            if (!words) return std::nullopt;
            const std::optional<Tally> positions = read_cells(device.handle(), image, kImageCells, CellMatch::Exact);
            if (!positions) return std::nullopt;
            return TwoTallies{*positions, *words};
        },
        [&] { return bare(set.words(), cells); });
    zk_tdc_pipe_close2(device.handle());
}

} // namespace data_path
