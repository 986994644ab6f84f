/*
 * Turns the blob records of a recording into two-dimensional histograms of blob positions, one
 * image per request. A frame number and the configuration's grouping first become a half-open
 * range of blob records, found through the measurement map and, for single frames, by scanning the
 * records. That range is then read chunk by chunk, the positions are cut to 16-bit integers, and
 * the pairs are counted into a zeroed image. The TIFF export takes its frames through the same
 * function as direct callers. No results are kept between requests, so each one reads the file
 * again.
 */
#include "hdf5/HDF5EventHisto.h"

#include "hdf5/SizeArithmetic.h"
#include "hdf5/TiffStackExport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Blob records are read in chunks of this many, so that the temporary
// arrays stay small whatever the size of a measurement.
constexpr uint64_t blob_chunk = 0x10000;

constexpr uint64_t no_index = std::numeric_limits<uint64_t>::max();

// A negative index from the configuration names no record at all.
uint64_t index_of(int64_t i) { return i < 0 ? no_index : uint64_t(i); }

// Truncation toward zero, kept to the low 16 bits (-1.5 gives 65535). A
// value that is not finite or does not fit in 64 bits has no such integer:
// false drops its blob.
bool position_bits(float v, uint16_t& out) {
    // A double holds every float exactly. The range test must come before the casts, because
    // converting an out-of-range floating value to an integer is undefined.
    const double d = v;
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 18446744073709551616.0) return false;
    // Values below 2^63 go through the signed type, which is what makes negative ones convertible;
    // only larger ones need the direct unsigned cast. 65537.9 becomes 65537 and then 1.
    if (d < 9223372036854775808.0)
        out = uint16_t(uint64_t(int64_t(d)));
    else
        out = uint16_t(uint64_t(d));
    return true;
}

// The caller must have checked that width * height bins of T fit the buffer. Bins lie row by row:
// with shift 2 and width 100, the pair (13, 6) falls into column 3, row 1, which is bin 103. Pairs
// outside the image are skipped, not moved to its edge.
template <class T>
void count_pairs(const uint16_t* x, const uint16_t* y, uint64_t pairs, void* histogram, unsigned shift,
                 uint64_t width, uint64_t height) {
    T* bins = static_cast<T*>(histogram);
    for (uint64_t i = 0; i < pairs; ++i) {
        const uint64_t bx = uint16_t(x[i] >> shift);
        const uint64_t by = uint16_t(y[i] >> shift);
        // Integer bins wrap at the top of their type.
        if (bx < width && by < height) bins[by * width + bx] = T(bins[by * width + bx] + T(1));
    }
}

// The histograms of a configuration as an image stack for the TIFF export.
class Ais : public PipeExport::AbstractImageStack {
public:
    // The configuration is copied as it stands, so its ranges must already be ascending; a
    // descending one can give no frames.
    Ais(pHDF5InputFile reader, const HDF5EventHistoConfig& config) : reader_(std::move(reader)), config_(config) {}
    DataView frame(int index) override { return event_histogram_frame(*reader_, config_, index); }
    int nr_frames() override { return int(std::clamp<int64_t>(config_.nr_frames(), 0, INT_MAX)); }

private:
    pHDF5InputFile reader_;
    HDF5EventHistoConfig config_;
};

} // namespace

// Both ends of a range count, so 3 to 7 gives 5. A descending range gives zero or less (5 to 2
// gives -2), which callers clamp. Only the grouping decides here; the subset is not looked at.
int64_t HDF5EventHistoConfig::nr_frames() const {
    switch (grouping) {
    case collapse_all: return 1;
    case separate_measurements: return int64_t(meas_last) - meas_first + 1;
    case separate_frames: return int64_t(frame_last) - frame_first + 1;
    default: return 0;
    }
}

// Saturates rather than wraps: the largest sizes cannot be had anyway.
uint64_t HDF5EventHistoConfig::frame_bytes() const {
    const uint64_t pixels = saturating_product(uint64_t(std::max(size_y, 0)), uint64_t(std::max(size_x, 0)));
    return saturating_product(uint64_t(pixel_format_size(pixel_format)), pixels);
}

uint64_t HDF5EventHistoConfig::required_memory() const {
    return saturating_product(frame_bytes(), uint64_t(std::max<int64_t>(nr_frames(), 0)));
}

// Afterwards both ranges hold at least one entry, whichever of them the grouping uses.
void HDF5EventHistoConfig::normalise() {
    if (meas_first > meas_last) std::swap(meas_first, meas_last);
    if (frame_first > frame_last) std::swap(frame_first, frame_last);
}

// Entry m of the map is the measurement's first blob and entry m + 1 is where the next one starts.
// With the map 0, 4, 9 and 12 blobs, measurement 1 is [4, 9); measurement 2 has no following entry
// and runs to the blob count, [9, 12).
BlobRange blob_range_of_measurement(HDF5InputFile& reader, uint64_t m) {
    const std::vector<uint64_t> entries = reader.read_u64(HDF5InputFile::map_meas_to_blob_index, m, 2);
    if (entries.empty()) return {};
    const uint64_t count = reader.blob_count();
    const uint64_t first = entries[0];
    const uint64_t end = entries.size() > 1 ? entries[1] : count;
    if (end < first) return {};
    // A corrupt map may point far beyond the blobs there are.
    return {std::min(first, count), std::min(end, count)};
}

// Scans the blobs of the frame's measurement for the run whose FrameIdx equals f. If [4, 9) holds
// frames 7, 7, 8, 8, 10, frame 8 gives [6, 8). Frame 9 gives the empty range {8, 8}, the place
// where its blobs would be, so that a selection starting or ending at a blobless frame can still
// be joined from two lookups.
BlobRange blob_range_of_frame(HDF5InputFile& reader, uint64_t f) {
    const uint64_t m = reader.measurement_of_frame(f).value_or(0);
    const BlobRange range = blob_range_of_measurement(reader, m);
    const uint64_t e = range.end;
    if (range.first >= e) return {e, e};
    // The blobs of a measurement are stored in ascending frame order.
    bool started = false;
    // Kept outside the loop, together with the flag, because a frame's blobs may continue into the
    // next chunk.
    uint64_t start = 0;
    uint64_t position = range.first;
    while (position < e) {
        const std::vector<HDF5InputFile::BlobInfo> records =
            reader.read_blobs(HDF5InputFile::blobs, position, std::min(e - position, blob_chunk));
        // Without this exit an empty read would leave the position unchanged and the loop would
        // never end.
        if (records.empty()) return {};
        for (size_t i = 0; i < records.size(); ++i) {
            const uint64_t frame = records[i].FrameIdx;
            if (!started) {
                if (frame < f) continue;
                start = position + i;
                if (frame > f) return {start, start};
                started = true;
            } else if (frame != f) {
                return {start, position + i};
            }
        }
        position += records.size();
    }
    return started ? BlobRange{start, e} : BlobRange{e, e};
}

// An empty view means the image could not be set up; a range without blobs still gives a valid
// image, with all bins zero.
DataView build_event_histogram(HDF5InputFile& reader, const HDF5EventHistoConfig& config, BlobRange range) {
    const uint64_t bytes = config.frame_bytes();
    if (bytes == std::numeric_limits<uint64_t>::max()) return {};
    pData histogram = Data::create(bytes, config.pixel_format);
    if (!histogram) return {};
    histogram->set2d(uint64_t(std::max(config.size_x, 0)), uint64_t(std::max(config.size_y, 0)));
    // The zeroing below writes this many bytes, so the buffer must have exactly the computed size.
    if (histogram->byte_size() != bytes) return {};
    if (bytes != 0) std::memset(histogram->data(), 0, size_t(bytes));

    uint64_t s = range.first;
    const uint64_t e = std::min(range.end, reader.blob_count());
    // Tested before subtracting, since an unsigned difference would wrap to a huge count.
    uint64_t n = s < e ? e - s : 0;
    if (n == 0) return DataView(histogram);
    pData x = Data::create(blob_chunk * 2, 1);
    pData y = Data::create(blob_chunk * 2, 1);
    if (!x || !y) return {};
    while (n > 0) {
        const uint64_t chunk = std::min(n, blob_chunk);
        const std::vector<HDF5InputFile::BlobInfo> records = reader.read_blobs(HDF5InputFile::blobs, s, chunk);
        // Nothing more can come from this range (a read error, or a range
        // beyond the stored records).
        if (records.empty()) break;
        auto* xs = static_cast<uint16_t*>(x->data());
        auto* ys = static_cast<uint16_t*>(y->data());
        // The slot advances only when both coordinates convert. If x succeeds and y fails, the
        // next blob overwrites that x, so the two arrays stay paired.
        uint64_t kept = 0;
        for (const auto& blob : records) {
            if (!position_bits(blob.x, xs[kept]) || !position_bits(blob.y, ys[kept])) continue;
            ++kept;
        }
        // The arrays are reused for each chunk; the new length hides values left over from a
        // longer one before.
        x->set1d(kept);
        y->set1d(kept);
        fill_event_histogram(*x, *y, *histogram, config.binning);
        n -= chunk;
        s += chunk;
    }
    return DataView(histogram);
}

DataView event_histogram_frame(HDF5InputFile& reader, const HDF5EventHistoConfig& config, int64_t i) {
    int64_t k = std::min(i, config.nr_frames());
    k = std::clamp<int64_t>(k, 0, INT_MAX);
    BlobRange range;
    switch (config.grouping) {
    case HDF5EventHistoConfig::collapse_all:
        switch (config.subset) {
        case HDF5EventHistoConfig::no_subset: range = {0, reader.blob_count()}; break;
        case HDF5EventHistoConfig::select_measurements:
            // Joins the start of the first measurement to the end of the last: with the map 0, 4,
            // 9 and 12 blobs, measurements 1 to 2 give [4, 12).
            range = {blob_range_of_measurement(reader, index_of(config.meas_first)).first,
                     blob_range_of_measurement(reader, index_of(config.meas_last)).end};
            break;
        case HDF5EventHistoConfig::select_frames:
            range = {blob_range_of_frame(reader, index_of(config.frame_first)).first,
                     blob_range_of_frame(reader, index_of(config.frame_last)).end};
            break;
        default: return {};
        }
        break;
    case HDF5EventHistoConfig::separate_measurements: {
        int64_t m = k;
        if (config.subset == HDF5EventHistoConfig::select_measurements)
            m = int64_t(config.meas_first) + k;
        else if (config.subset != HDF5EventHistoConfig::no_subset &&
                 config.subset != HDF5EventHistoConfig::select_frames)
            return {};
        range = blob_range_of_measurement(reader, index_of(m));
        break;
    }
    case HDF5EventHistoConfig::separate_frames: {
        // Without a subset k is the frame number itself; otherwise it counts from the selection's
        // first frame, or from the first frame of its first measurement.
        int64_t f = k;
        if (config.subset == HDF5EventHistoConfig::select_measurements)
            f = k + int64_t(reader.first_frame_of_measurement(index_of(config.meas_first)).value_or(0));
        else if (config.subset == HDF5EventHistoConfig::select_frames)
            f = k + config.frame_first;
        range = blob_range_of_frame(reader, index_of(f));
        break;
    }
    default: return {};
    }
    return build_event_histogram(reader, config, range);
}

// Adds to what h already holds, which lets successive chunks accumulate in one image. Arguments
// that do not fit leave h unchanged.
void fill_event_histogram(const AbstractData& x, const AbstractData& y, AbstractData& h, int binning) {
    if (!x.is1d() || x.pixel_format() != 1 || !y.is1d() || y.pixel_format() != 1 || !h.is2d()) return;
    // Becomes the largest shift with 2^shift <= binning: 5 passes the tests against 2 and 4, fails
    // at 8 and gives shift 2, so bins are 4 wide. A binning of 1 or less gives 0.
    unsigned shift = 0;
    while (shift < 30 && (int64_t(2) << shift) <= binning) ++shift;
    const uint64_t width = uint64_t(std::max(h.xsize(), 0));
    const uint64_t height = uint64_t(std::max(h.ysize(), 0));
    // Never beyond the buffers, whatever their axes claim.
    const uint64_t bytes_per_bin = uint64_t(h.bytes_per_pixel());
    // The products saturate, so oversized axes cannot wrap round to a small size and pass.
    if (bytes_per_bin == 0 || !h.data() ||
        saturating_product(saturating_product(width, height), bytes_per_bin) > h.byte_size())
        return;
    const uint64_t pairs = std::min({uint64_t(std::max(x.xsize(), 0)), uint64_t(std::max(y.xsize(), 0)),
                                     x.byte_size() / 2, y.byte_size() / 2});
    if (pairs == 0) return;
    const auto* xs = static_cast<const uint16_t*>(x.data());
    const auto* ys = static_cast<const uint16_t*>(y.data());
    // The format selects the bin type. Float bins stop growing at 16777216, where adding 1 no
    // longer changes the value.
    switch (h.pixel_format()) {
    case 0: count_pairs<uint8_t>(xs, ys, pairs, h.data(), shift, width, height); break;
    case 1: count_pairs<uint16_t>(xs, ys, pairs, h.data(), shift, width, height); break;
    case 2: count_pairs<uint32_t>(xs, ys, pairs, h.data(), shift, width, height); break;
    case 3: count_pairs<uint64_t>(xs, ys, pairs, h.data(), shift, width, height); break;
    case 4: count_pairs<float>(xs, ys, pairs, h.data(), shift, width, height); break;
    case 5: count_pairs<double>(xs, ys, pairs, h.data(), shift, width, height); break;
    default: break;
    }
}

void hdf5_event_histo_to_tiff(const QString& file_name, const pHDF5InputFile& reader,
                              const HDF5EventHistoConfig& config, QWidget* parent, const TiffExportStatus& status) {
    // The stack dereferences its reader without a test, so a null one has to stop here.
    if (!reader) return;
    Ais stack(reader, config);
    run_told_tiff_stack_export(file_name, stack, parent, status);
}
