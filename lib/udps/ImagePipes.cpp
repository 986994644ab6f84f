#include "udps/ImagePipes.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/errors.h"
#include "udps/BufferPipeList.h"
#include "udps/CameraFrame.h"
#include "udps/CellOps.h"
#include "udps/DataPipe.h"
#include "udps/IntensityGenerators.h"

namespace udps {

// Which inputs an x-y image takes.
struct ImageSourceBoth {
    static constexpr bool kEvents = true;
    static constexpr bool kPixels = true;
};
struct ImageSourceEventsOnly {
    static constexpr bool kEvents = true;
    static constexpr bool kPixels = false;
};
struct ImageSourcePixelsOnly {
    static constexpr bool kEvents = false;
    static constexpr bool kPixels = true;
};

namespace {

// One axis of an image: divisor, first binned value and number of values.
template <class V>
struct Axis {
    Axis(V divisor_value, V offset_value, V size_value)
        : divisor(divisor_value), offset(offset_value), size(size_value), divides(divisor_value != 1) {}

    V divisor;
    V offset;
    V size;
    // Unbinned axes are the common case; a division per axis and event
    // would cost more than all the rest of the binning. A flag of its own
    // decides, not the divisor: compilers turn "divisor == 1 ? value :
    // value / divisor" back into the division.
    bool divides;

    // The index of the value on this axis, or false when it lies outside.
    bool index(V value, V& out) const {
        const V binned = divides ? value / divisor : value;
        if (binned < offset) return false;
        out = binned - offset;
        return out < size;
    }

    // index() as one unsigned compare of value - offset, exact when the axis
    // is unbinned and offset + size does not pass the end of V's range: a
    // value below the offset then wraps to at least the size.
    bool single_test() const {
        return !divides && (offset == 0 || size <= std::numeric_limits<V>::max() - offset + 1);
    }
};

// Which event coordinate is the first axis, the second and the window.
struct ReordererXY {
    using First = uint32_t;
    using Second = uint32_t;
    using Window = uint64_t;
    static constexpr bool kFullModulo = true;
    static First first(uint32_t x, uint32_t, uint64_t) { return x; }
    static Second second(uint32_t, uint32_t y, uint64_t) { return y; }
    static Window window(uint32_t, uint32_t, uint64_t t) { return t; }
    static Axis<First> first_axis(const zk_pipe_dld_image_params_t& p) {
        return {p.binning.x, p.roi_offset.x, p.roi_size.x};
    }
    static Axis<Second> second_axis(const zk_pipe_dld_image_params_t& p) {
        return {p.binning.y, p.roi_offset.y, p.roi_size.y};
    }
    static Axis<Window> window_axis(const zk_pipe_dld_image_params_t& p) {
        return {p.binning.t, p.roi_offset.t, p.roi_size.t};
    }
};

struct ReordererXT {
    using First = uint32_t;
    using Second = uint64_t;
    using Window = uint32_t;
    static constexpr bool kFullModulo = false;
    static First first(uint32_t x, uint32_t, uint64_t) { return x; }
    static Second second(uint32_t, uint32_t, uint64_t t) { return t; }
    static Window window(uint32_t, uint32_t y, uint64_t) { return y; }
    static Axis<First> first_axis(const zk_pipe_dld_image_params_t& p) {
        return {p.binning.x, p.roi_offset.x, p.roi_size.x};
    }
    static Axis<Second> second_axis(const zk_pipe_dld_image_params_t& p) {
        return {p.binning.t, p.roi_offset.t, p.roi_size.t};
    }
    static Axis<Window> window_axis(const zk_pipe_dld_image_params_t& p) {
        return {p.binning.y, p.roi_offset.y, p.roi_size.y};
    }
};

struct ReordererYT {
    using First = uint32_t;
    using Second = uint64_t;
    using Window = uint32_t;
    static constexpr bool kFullModulo = false;
    static First first(uint32_t, uint32_t y, uint64_t) { return y; }
    static Second second(uint32_t, uint32_t, uint64_t t) { return t; }
    static Window window(uint32_t x, uint32_t, uint64_t) { return x; }
    static Axis<First> first_axis(const zk_pipe_dld_image_params_t& p) {
        return {p.binning.y, p.roi_offset.y, p.roi_size.y};
    }
    static Axis<Second> second_axis(const zk_pipe_dld_image_params_t& p) {
        return {p.binning.t, p.roi_offset.t, p.roi_size.t};
    }
    static Axis<Window> window_axis(const zk_pipe_dld_image_params_t& p) {
        return {p.binning.x, p.roi_offset.x, p.roi_size.x};
    }
};

// Cells of the image; refused with -7 when the count does not fit (x-y
// images: 32 bits).
template <class Reorderer>
uint64_t image_cells(const zk_pipe_dld_image_params_t& p) {
    const uint64_t rows = Reorderer::second_axis(p).size;
    const uint64_t row_length = Reorderer::first_axis(p).size;
    const uint64_t limit = Reorderer::kFullModulo ? std::numeric_limits<uint32_t>::max()
                                                  : std::numeric_limits<uint64_t>::max();
    if (row_length != 0 && rows > limit / row_length) throw error::Parameter("Image2D[60]: Image size too large");
    return row_length * rows;
}

void check_divisors(const zk_pipe_dld_image_params_t& p) {
    if (p.binning.x == 0 || p.binning.y == 0 || p.binning.t == 0)
        throw error::BinningSet("Image2D[66]: Wrong binning: a divisor of 0");
}

// Events of DLD detectors binned into a two-dimensional image; the window
// axis only selects. Every choice (axes, cell, increment, inputs) is a
// template parameter, so an event costs the divisions, range tests and one
// add.
template <class Reorderer, class T, class Gen, class Source>
class Image2D : public DataPipe<T>, private iDldPositionStage {
public:
    Image2D(BufferPipeList& list, const zk_pipe_dld_image_params_t& p, Gen gen)
        : DataPipe<T>(list.pipe_id_pool(),
                      make_data_allocator(p.allocator_priv, p.allocator_cb,
                                          buffer_bytes(image_cells<Reorderer>(p), sizeof(T))),
                      p.accumulation),
          channel_(p.channel),
          modulo_(Reorderer::kFullModulo ? p.modulo : static_cast<uint32_t>(p.modulo)),
          first_(Reorderer::first_axis(p)),
          second_(Reorderer::second_axis(p)),
          window_(Reorderer::window_axis(p)),
          gen_(std::move(gen)),
          single_tests_(modulo_ == 0 && first_.single_test() && second_.single_test() && window_.single_test()) {}

    void put_dld_event(const DldEventRecord& event) override {
        if constexpr (Source::kEvents) bin_event(event);
    }
    bool takes_tdc_events() const override { return false; }

    void put_dld_events(const DldEventRecord* events, size_t count) override {
        if constexpr (Source::kEvents) {
            bin_run(count, [events](size_t k) {
                const DldEventRecord& e = events[k];
                return Position{e.channel, e.dif1, e.dif2, static_cast<uint64_t>(e.sum)};
            });
        }
    }

    // The positions bin as their records would: an event is nothing more
    // than its channel, position and time to this pipe.
    iDldPositionStage* dld_position_stage() override { return Source::kEvents ? this : nullptr; }

protected:
    // What the image takes of an event.
    struct Position {
        uint32_t channel;
        uint32_t x;
        uint32_t y;
        uint64_t t;
    };

    void bin_event(const DldEventRecord& event) {
        T* const cells = this->current();
        if (!cells) return;
        if (T* const cell = cell_of(cells, {event.channel, event.dif1, event.dif2, static_cast<uint64_t>(event.sum)}))
            cells::add(*cell, gen_.template value<T>(event.dif1, event.dif2));
    }

    template <class PositionOf>
    void bin_run(size_t count, PositionOf&& position) {
        T* const cells = this->current();
        if (!cells) return;
        if (single_tests_) return bin_run_unfolded(cells, count, position);
        add_in_passes<32>(count, position, [&](const Position& e) { return cell_of(cells, e); });
    }

    // bin_run for unbinned axes without a fold (single_tests_): cell_of
    // shrinks to one compare per axis and one branch per event.
    template <class PositionOf>
    void bin_run_unfolded(T* const cells, size_t count, PositionOf& position) {
        using First = typename Reorderer::First;
        using Second = typename Reorderer::Second;
        using Window = typename Reorderer::Window;
        // Locals: a store into the cells cannot change them.
        const bool any_channel = channel_ < 0;
        const uint32_t channel = static_cast<uint32_t>(channel_);
        const First first_offset = first_.offset;
        const First row_length = first_.size;
        const Second second_offset = second_.offset;
        const Second rows = second_.size;
        const Window window_offset = window_.offset;
        const Window window_size = window_.size;
        // A whole run of the processing's (128 events) per pass: the
        // further ahead of its add a cell is prefetched, the more of the
        // wait for a large image's memory overlaps.
        add_in_passes<128>(count, position, [&](const Position& e) -> T* {
            const First a = static_cast<First>(Reorderer::first(e.x, e.y, e.t) - first_offset);
            const Second b = static_cast<Second>(Reorderer::second(e.x, e.y, e.t) - second_offset);
            const Window w = static_cast<Window>(Reorderer::window(e.x, e.y, e.t) - window_offset);
            const bool binned = (any_channel | (e.channel == channel)) & (a < row_length) & (b < rows) &
                                (w < window_size);
            return binned ? &cells[a + static_cast<uint64_t>(b) * row_length] : nullptr;
        });
    }

    // Adds the events of a run to their cells `step` events at a time: the
    // cells of a pass are found and prefetched first and added to
    // afterwards, in the events' order, so that the cache misses of a large
    // image overlap instead of coming one after the other. `position(k)`
    // gives the k-th event of the run, `cell_at(event)` its cell or null.
    template <size_t kStep, class PositionOf, class CellAt>
    void add_in_passes(size_t count, PositionOf& position, CellAt&& cell_at) {
        T* at[kStep];
        T increment[kStep];
        size_t from = 0;
        while (from != count) {
            const size_t n = count - from < kStep ? count - from : kStep;
            size_t found = 0;
            for (size_t k = 0; k < n; ++k) {
                const Position e = position(from + k);
                T* const cell = cell_at(e);
                if (!cell) continue;
                __builtin_prefetch(cell, 1);
                at[found] = cell;
                increment[found] = gen_.template value<T>(e.x, e.y);
                ++found;
            }
            for (size_t k = 0; k < found; ++k) cells::add(*at[k], increment[k]);
            from += n;
        }
    }

    // The event's cell, or null when the event is not binned.
    T* cell_of(T* cells, const Position& e) const {
        if (channel_ >= 0 && e.channel != static_cast<uint32_t>(channel_)) return nullptr;
        const uint32_t x = e.x;
        const uint32_t y = e.y;
        const uint64_t t = cells::fold(e.t, modulo_);
        typename Reorderer::First a;
        typename Reorderer::Second b;
        typename Reorderer::Window w;
        if (!first_.index(Reorderer::first(x, y, t), a)) return nullptr;
        if (!second_.index(Reorderer::second(x, y, t), b)) return nullptr;
        if (!window_.index(Reorderer::window(x, y, t), w)) return nullptr;
        return &cells[a + static_cast<uint64_t>(b) * first_.size];
    }

    const int32_t channel_;
    const uint64_t modulo_;
    const Axis<typename Reorderer::First> first_;
    const Axis<typename Reorderer::Second> second_;
    const Axis<typename Reorderer::Window> window_;
    const Gen gen_;
    // Every axis takes bin_run_unfolded's single test.
    const bool single_tests_;

private:
    void bin(const DldPositionRun& run) override {
        if constexpr (Source::kEvents) {
            const uint32_t channel = run.channel;
            const uint32_t* const xs = run.x;
            const uint32_t* const ys = run.y;
            const uint64_t* const ts = run.t;
            bin_run(run.count, [=](size_t k) { return Position{channel, xs[k], ys[k], ts[k]}; });
        }
    }
};

// The x-y image with the inputs that carry pixel data: FLIM pixel values and
// scaling, weighted events, camera frames (each pixel a weighted event at the
// frame's number) and blobs (each an event at its upscaled position).
template <class T, class Gen, class Source>
class Image2D_pixels_flim final : public Image2D<ReordererXY, T, Gen, Source> {
    using Base = Image2D<ReordererXY, T, Gen, Source>;

public:
    using Base::Base;

    void set_pixel(uint32_t x, uint32_t y, uint32_t value) override {
        if (T* cell = at(x, y)) *cell = cells::from_u32<T>(value);
    }

    void scale_pixel(uint32_t x, uint32_t y, double factor) override {
        if (T* cell = at(x, y)) *cell = cells::scaled(*cell, factor);
    }

    void put_weighted_event(uint32_t x, uint32_t y, uint32_t t, uint32_t weight) override {
        if constexpr (Source::kPixels) {
            const auto time = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(t)));
            uint64_t ignored;
            if (!this->window_.index(cells::fold(time, this->modulo_), ignored)) return;
            if (T* cell = at(x, y)) cells::add(*cell, cells::from_u32<T>(weight));
        }
    }

    void put_camera_frame(std::shared_ptr<CameraFrame> frame) override {
        if (!frame || frame->block.size() * sizeof(uint64_t) < sizeof(CameraFrameHeader)) return;
        const CameraFrameHeader header = frame->header();
        last_frame_ = header.frame_index;
        if constexpr (Source::kPixels) add_frame_pixels(*frame, header);
    }

    void put_camera_blobs(std::shared_ptr<BlobBlock> blobs, uint32_t shift) override {
        if constexpr (Source::kEvents) {
            if (!blobs || this->channel_ > 0 || !this->current()) return;
            add_blobs(*blobs, shift);
        }
    }

private:
    // The cell of a raw position, or null outside the region or without a
    // buffer.
    T* at(uint32_t x, uint32_t y) const {
        T* const cells = this->current();
        if (!cells) return nullptr;
        uint32_t a, b;
        if (!this->first_.index(x, a) || !this->second_.index(y, b)) return nullptr;
        return &cells[a + static_cast<uint64_t>(b) * this->first_.size];
    }

    void add_frame_pixels(CameraFrame& frame, const CameraFrameHeader& header) {
        const void* const pixels = frame.pixels();
        if (!pixels) return;
        const size_t pixel_bytes = header.pixel_format == 1 ? 2 : 1;
        const size_t width = header.width;
        const size_t height = header.height;
        // A frame whose block is shorter than its header promises is skipped.
        if (width * height * pixel_bytes > frame.size() - sizeof(CameraFrameHeader)) return;
        const uint64_t n = header.frame_index;
        // Saturating, so that a window reaching the end of the range holds
        // every frame.
        const auto& w = this->window_;
        const uint64_t lo = cells::saturating_mul(w.offset, w.divisor);
        const uint64_t hi = cells::saturating_mul(cells::saturating_add(w.offset, w.size), w.divisor);
        if (n < lo || n >= hi) return;
        const auto& fx = this->first_;
        const auto& fy = this->second_;
        const uint64_t x0 = cells::saturating_mul(fx.offset, fx.divisor);
        const uint64_t x1 =
            std::min<uint64_t>(cells::saturating_mul(cells::saturating_add(fx.offset, fx.size), fx.divisor), width);
        const uint64_t y0 = cells::saturating_mul(fy.offset, fy.divisor);
        const uint64_t y1 =
            std::min<uint64_t>(cells::saturating_mul(cells::saturating_add(fy.offset, fy.size), fy.divisor), height);
        const auto* bytes = static_cast<const unsigned char*>(pixels);
        for (uint64_t row = y0; row < y1; ++row) {
            for (uint64_t column = x0; column < x1; ++column) {
                const size_t index = row * width + column;
                uint32_t pixel;
                if (pixel_bytes == 2) {
                    uint16_t value;
                    std::memcpy(&value, bytes + 2 * index, sizeof value);
                    pixel = value;
                } else {
                    pixel = bytes[index];
                }
                this->put_weighted_event(static_cast<uint32_t>(column), static_cast<uint32_t>(row),
                                         static_cast<uint32_t>(n), pixel);
            }
        }
    }

    // A blob position scaled to raw units; false when it is not a number or
    // does not fit a 64-bit integer.
    static bool blob_coordinate(float scale, float value, uint32_t& out) {
        const double scaled = static_cast<double>(scale * value);
        if (!std::isfinite(scaled) || scaled <= -9223372036854775808.0 || scaled >= 9223372036854775808.0)
            return false;
        out = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(scaled)));
        return true;
    }

    void add_blobs(BlobBlock& blobs, uint32_t shift) {
        const size_t bytes = blobs.block.size() * sizeof(uint64_t);
        if (bytes < 8) return;
        uint32_t head[2];
        std::memcpy(head, blobs.data(), sizeof head);
        const uint64_t first = head[0];
        const uint64_t count = head[1];
        // Only the positions the block really holds are read.
        if (first > bytes || count > (bytes - first) / 8) return;
        const float scale = std::ldexp(1.0f, static_cast<int>(shift % 32));
        const auto* positions = static_cast<const unsigned char*>(blobs.data()) + first;
        DldEventRecord event{};
        event.sum = last_frame_;
        for (uint64_t i = 0; i < count; ++i) {
            float xy[2];
            std::memcpy(xy, positions + 8 * i, sizeof xy);
            if (!blob_coordinate(scale, xy[0], event.dif1) || !blob_coordinate(scale, xy[1], event.dif2)) continue;
            this->bin_event(event);
        }
    }

    uint32_t last_frame_ = 0;
};

template <class Pipe, class Gen>
int32_t register_pipe(BufferPipeList& list, const zk_pipe_dld_image_params_t& p, Gen gen) {
    auto pipe = std::make_shared<Pipe>(list, p, std::move(gen));
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

template <class Reorderer, class T>
int32_t open_2d(BufferPipeList& list, void* params) {
    const auto& p = *static_cast<const zk_pipe_dld_image_params_t*>(params);
    check_divisors(p);
    return cal::with_generator<T>(list.intensity_calibration(), [&](auto gen) {
        using Gen = decltype(gen);
        if constexpr (std::is_same_v<Reorderer, ReordererXY>)
            return register_pipe<Image2D_pixels_flim<T, Gen, ImageSourceBoth>>(list, p, std::move(gen));
        else
            return register_pipe<Image2D<Reorderer, T, Gen, ImageSourceBoth>>(list, p, std::move(gen));
    });
}

} // namespace

template <class Cell>
int32_t open_image_xy_pipe(BufferPipeList& list, void* params) {
    return open_2d<ReordererXY, Cell>(list, params);
}

template <class Cell>
int32_t open_image_xt_pipe(BufferPipeList& list, void* params) {
    return open_2d<ReordererXT, Cell>(list, params);
}

template <class Cell>
int32_t open_image_yt_pipe(BufferPipeList& list, void* params) {
    return open_2d<ReordererYT, Cell>(list, params);
}

template <class Cell>
int32_t open_image_xy_ext_pipe(BufferPipeList& list, void* params) {
    const auto& ext = *static_cast<const zk_pipe_dld_image_xy_ext_params_t*>(params);
    if (!ext.source) throw error::Parameter("Image2D[250]: Image source missing");
    if (ext.source->version != 0) return -9000;
    const zk_pipe_dld_image_params_t& p = ext.image;
    check_divisors(p);
    const cal::GenConstOne1 gen;
    switch (ext.source->source) {
    case 0: return register_pipe<Image2D_pixels_flim<Cell, cal::GenConstOne1, ImageSourceEventsOnly>>(list, p, gen);
    case 1: return register_pipe<Image2D_pixels_flim<Cell, cal::GenConstOne1, ImageSourcePixelsOnly>>(list, p, gen);
    default: return register_pipe<Image2D_pixels_flim<Cell, cal::GenConstOne1, ImageSourceBoth>>(list, p, gen);
    }
}

#define ZK_IMAGE_PIPES(Cell)                                           \
    template int32_t open_image_xy_pipe<Cell>(BufferPipeList&, void*); \
    template int32_t open_image_xt_pipe<Cell>(BufferPipeList&, void*); \
    template int32_t open_image_yt_pipe<Cell>(BufferPipeList&, void*);
ZK_IMAGE_PIPES(uint8_t)
ZK_IMAGE_PIPES(uint16_t)
ZK_IMAGE_PIPES(uint32_t)
ZK_IMAGE_PIPES(uint64_t)
ZK_IMAGE_PIPES(float)
ZK_IMAGE_PIPES(double)
#undef ZK_IMAGE_PIPES
template int32_t open_image_xy_ext_pipe<uint8_t>(BufferPipeList&, void*);
template int32_t open_image_xy_ext_pipe<uint16_t>(BufferPipeList&, void*);
template int32_t open_image_xy_ext_pipe<uint32_t>(BufferPipeList&, void*);
template int32_t open_image_xy_ext_pipe<uint64_t>(BufferPipeList&, void*);

} // namespace udps
