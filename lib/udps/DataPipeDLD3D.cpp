/*
 * Adds events up into two kinds of buffers: a cube of x, y and time cells, and a histogram over
 * time alone. The open functions turn the binning into shifts, build a pipe for the chosen cell
 * type and enter it in the list. Each data operation then asks the shared Window3D for a cell
 * relative to the region's offset and drops whatever falls outside. Events and weights take
 * different routes through the window because they treat the sign of a coordinate differently.
 */
#include "udps/DataPipeDLD3D.h"

#include <limits>
#include <memory>

#include "core/errors.h"
#include "udps/BufferPipeList.h"
#include "udps/CellOps.h"
#include "udps/DataPipe.h"
#include "udps/IntensityGenerators.h"

namespace udps {

namespace {

// Needs a nonzero value, since the search for the highest set bit has no other end. 8 gives 3; 12
// also stops at bit 3, but 1 << 3 is 8, so it is refused.
uint32_t shift_of(uint64_t value, const char* message) {
    uint32_t high = 63;
    while (!(value >> high)) --high;
    if (value != (uint64_t{1} << high)) throw error::BinningSet(message);
    return high;
}

// Window and shifts shared by the cube and the sum histogram.
struct Window3D {
    Window3D(const zk_pipe_dld_image_params_t& p, const BinningShifts& s)
        : modulo(p.modulo),
          shift_x(s.x),
          shift_y(s.y),
          shift_t(s.t),
          offset_x(p.roi_offset.x),
          offset_y(p.roi_offset.y),
          offset_t(p.roi_offset.t),
          size_x(p.roi_size.x),
          size_y(p.roi_size.y),
          size_t_(p.roi_size.t),
          channel(p.channel) {}

    // The offset-relative cell of an event, or false when it lies outside.
    bool locate(const DldEventRecord& e, uint32_t& x, uint32_t& y, uint64_t& t) const {
        if (channel >= 0 && e.channel != static_cast<uint32_t>(channel)) return false;
        // Unsigned subtraction turns a cell before the offset into a huge number, so one
        // comparison covers both edges: with offset 100 and size 50, cell 90 becomes 4294967286
        // and is outside.
        x = (e.dif1 >> shift_x) - offset_x;
        if (x >= size_x) return false;
        y = (e.dif2 >> shift_y) - offset_y;
        if (y >= size_y) return false;
        // With a modulo of 3200 (100 time bins), a sum of 250 folds to 50; a shift of 1 and an
        // offset of 5 then give cell 20.
        t = (cells::fold(static_cast<uint64_t>(e.sum), modulo) >> shift_t) - offset_t;
        return t < size_t_;
    }

    // A weighted event's time: widened with its sign, then shifted.
    bool locate_time(uint32_t raw, uint64_t& t) const {
        t = (static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(raw))) >> shift_t) - offset_t;
        return t < size_t_;
    }

    // The sum histogram's time weights take the other order: the 32-bit
    // time is shifted with its sign and then widened. A shift of 32 or more
    // leaves only the sign.
    bool locate_time_weight(uint32_t raw, uint64_t& t) const {
        // Before the offset, a time of -8 with a shift of 2 gives 2^64 - 2 here, but 2^62 - 2 in
        // locate_time.
        const auto time = static_cast<int32_t>(raw);
        const int32_t shifted = shift_t < 32 ? time >> shift_t : (time < 0 ? -1 : 0);
        t = static_cast<uint64_t>(int64_t{shifted}) - offset_t;
        return t < size_t_;
    }

    bool locate_xy(uint32_t raw_x, uint32_t raw_y, uint32_t& x, uint32_t& y) const {
        // The shift keeps the sign: -4 with a shift of 1 becomes -2, which is 4294967294 unsigned
        // and outside a window of 512 cells that starts at 0.
        x = static_cast<uint32_t>(static_cast<int32_t>(raw_x) >> shift_x) - offset_x;
        if (x >= size_x) return false;
        y = static_cast<uint32_t>(static_cast<int32_t>(raw_y) >> shift_y) - offset_y;
        return y < size_y;
    }

    const uint64_t modulo;
    const uint32_t shift_x, shift_y;
    const uint64_t shift_t;
    const uint32_t offset_x, offset_y;
    const uint64_t offset_t;
    const uint32_t size_x, size_y;
    const uint64_t size_t_;
    const int32_t channel;
};

uint64_t cube_cells(const zk_pipe_dld_image_params_t& p) {
    const uint64_t plane = uint64_t{p.roi_size.x} * p.roi_size.y;
    // A plane of 65536 x 65536 cells is one too many for 32 bits and is refused. Testing plane !=
    // 0 guards the division; an empty region passes with 0 cells and its pipe then rejects every
    // event.
    if (plane > std::numeric_limits<uint32_t>::max() ||
        (plane != 0 && p.roi_size.t > std::numeric_limits<uint64_t>::max() / plane))
        throw error::Parameter("DataPipeDLD3D[70]: Cube size too large");
    return plane * p.roi_size.t;
}

template <class T, class Gen>
class DataPipeDLD3D final : public DataPipe<T> {
public:
    // The size checks run while the base's arguments are built, so a cube that is too large throws
    // before DataPipe takes an id.
    DataPipeDLD3D(BufferPipeList& list, const zk_pipe_dld_image_params_t& p, const BinningShifts& s, Gen gen)
        : DataPipe<T>(list.pipe_id_pool(),
                      make_data_allocator(p.allocator_priv, p.allocator_cb, buffer_bytes(cube_cells(p), sizeof(T))),
                      p.accumulation),
          window_(p, s),
          plane_(uint64_t{p.roi_size.x} * p.roi_size.y),
          gen_(std::move(gen)) {}

    void put_dld_event(const DldEventRecord& event) override {
        T* const cells = this->current();
        if (!cells) return;
        uint32_t x, y;
        uint64_t t;
        if (!window_.locate(event, x, y, t)) return;
        // The generator gets the raw coordinates, not the binned cell, so its value does not
        // depend on binning or region.
        cells::add(cells[index(x, y, t)], gen_.template value<T>(event.dif1, event.dif2));
    }

    void put_weighted_event(uint32_t raw_x, uint32_t raw_y, uint32_t raw_t, uint32_t weight) override {
        T* const cells = this->current();
        if (!cells) return;
        uint64_t t;
        uint32_t x, y;
        if (!window_.locate_time(raw_t, t) || !window_.locate_xy(raw_x, raw_y, x, y)) return;
        cells::add(cells[index(x, y, t)], cells::from_u32<T>(weight));
    }

    void scale_pixel(uint32_t raw_x, uint32_t raw_y, double factor) override {
        T* const cells = this->current();
        if (!cells) return;
        uint32_t x, y;
        if (!window_.locate_xy(raw_x, raw_y, x, y)) return;
        // Rescales what the pixel has gathered so far in all its time cells; later events are
        // added unscaled. An integer cell of 10 with factor 0.25 becomes 3, as 2.5 is rounded up.
        for (uint64_t t = 0; t < window_.size_t_; ++t) {
            T& cell = cells[index(x, y, t)];
            cell = cells::scaled(cell, factor);
        }
    }

private:
    // x runs fastest, then y, then t: in a 4 x 3 plane, x = 1, y = 2, t = 5 is cell 1 + 8 + 60 =
    // 69.
    uint64_t index(uint32_t x, uint32_t y, uint64_t t) const { return x + uint64_t{window_.size_x} * y + plane_ * t; }

    const Window3D window_;
    const uint64_t plane_;
    const Gen gen_;
};

template <class T>
class DataPipeDLDSumHisto final : public DataPipe<T> {
public:
    DataPipeDLDSumHisto(BufferPipeList& list, const zk_pipe_dld_image_params_t& p, const BinningShifts& s)
        : DataPipe<T>(list.pipe_id_pool(),
                      make_data_allocator(p.allocator_priv, p.allocator_cb, buffer_bytes(p.roi_size.t, sizeof(T))),
                      p.accumulation),
          window_(p, s) {}

    void put_dld_event(const DldEventRecord& event) override {
        T* const cells = this->current();
        if (!cells) return;
        uint32_t x, y;
        uint64_t t;
        // x and y serve only to reject events outside the region; the buffer has one cell per time
        // step.
        if (!window_.locate(event, x, y, t)) return;
        cells::add(cells[t], T(1));
    }

    // A weight arrives without position or channel, so only its time is checked against the
    // window.
    void put_time_weight(uint32_t raw_t, uint32_t weight) override {
        T* const cells = this->current();
        if (!cells) return;
        uint64_t t;
        if (!window_.locate_time_weight(raw_t, t)) return;
        cells::add(cells[t], cells::from_u32<T>(weight));
    }

private:
    const Window3D window_;
};

template <class Pipe, class... Args>
int32_t register_pipe(BufferPipeList& list, Args&&... args) {
    auto pipe = std::make_shared<Pipe>(list, std::forward<Args>(args)...);
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

} // namespace

BinningShifts binning_to_shifts(const zk3du_t& b) {
    if (b.x == 0 || b.y == 0 || b.t == 0) throw error::BinningSet("udps/DataPipe[101]: Wrong binnig");
    BinningShifts s{};
    s.x = shift_of(b.x, "udps/DataPipe[106]: Wrong binnig");
    s.y = shift_of(b.y, "udps/DataPipe[115]: Wrong binnig");
    s.t = shift_of(b.t, "udps/DataPipe[124]: Wrong binnig");
    return s;
}

template <class Cell>
int32_t open_image_3d_pipe(BufferPipeList& list, void* params) {
    const auto& p = *static_cast<const zk_pipe_dld_image_params_t*>(params);
    const BinningShifts shifts = binning_to_shifts(p.binning);
    // The generator's type becomes part of the pipe's type, so its value call needs no virtual
    // dispatch per event.
    return cal::with_generator<Cell>(list.intensity_calibration(), [&](auto gen) {
        return register_pipe<DataPipeDLD3D<Cell, decltype(gen)>>(list, p, shifts, std::move(gen));
    });
}

template <class Cell>
int32_t open_sum_histo_pipe(BufferPipeList& list, void* params) {
    const auto& p = *static_cast<const zk_pipe_dld_image_params_t*>(params);
    const BinningShifts shifts = binning_to_shifts(p.binning);
    return register_pipe<DataPipeDLDSumHisto<Cell>>(list, p, shifts);
}

// The templates are defined in a source file, so other sources can link only the cell types
// instantiated here; the sum histogram has no floating-point one.
template int32_t open_image_3d_pipe<uint8_t>(BufferPipeList&, void*);
template int32_t open_image_3d_pipe<uint16_t>(BufferPipeList&, void*);
template int32_t open_image_3d_pipe<uint32_t>(BufferPipeList&, void*);
template int32_t open_image_3d_pipe<uint64_t>(BufferPipeList&, void*);
template int32_t open_image_3d_pipe<float>(BufferPipeList&, void*);
template int32_t open_image_3d_pipe<double>(BufferPipeList&, void*);
template int32_t open_sum_histo_pipe<uint8_t>(BufferPipeList&, void*);
template int32_t open_sum_histo_pipe<uint16_t>(BufferPipeList&, void*);
template int32_t open_sum_histo_pipe<uint32_t>(BufferPipeList&, void*);
template int32_t open_sum_histo_pipe<uint64_t>(BufferPipeList&, void*);

} // namespace udps
