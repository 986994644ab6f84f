/*
 * Histograms of TDC hit times, registered as pipes in the pipe list. An open function settles the
 * shift and the size, builds the pipe, inserts it and returns its id. Hits then go through
 * count(), which filters by channel, folds, bins and range-checks a time before it adds one to a
 * cell of the current buffer. The plain and the time stamp variant share one class template and
 * differ in the header before the cells. The old interface's pipes only lay out and provide
 * buffers.
 */
#include "udps/DataPipeTDCHisto.h"

#include <array>
#include <cstring>
#include <memory>

#include "core/errors.h"
#include "udps/BufferPipeList.h"
#include "udps/DataPipe.h"

namespace udps {

namespace {

// log2 of the low 32 bits of the binning; 0 for 0 and 1.
int32_t binning_shift(uint64_t binning) {
    const auto b = static_cast<uint32_t>(binning);
    // Zero has no set bit, so the search below would run past bit 0 into negative shifts.
    if (b == 0) return 0;
    int32_t high = 31;
    while (!(b >> high)) --high;
    // 8 has its highest bit at 3 and equals 1 << 3, so the shift is 3; 12 has the same highest bit
    // but differs from 8 and is refused.
    if (b != (uint32_t{1} << high)) throw error::BinningSet("udps/DataPipe[138]: Wrong binnig");
    return high;
}

// Cells of the 8-byte time stamp header.
template <class Cell, bool kTimeStamp>
constexpr uint32_t header_cells() {
    // 8 cells of uint8, 4 of uint16, 2 of uint32, 1 of uint64.
    return kTimeStamp ? static_cast<uint32_t>(sizeof(uint64_t) / sizeof(Cell)) : 0;
}

template <class Cell, bool kTimeStamp>
class DataPipeTDCHisto final : public DataPipe<Cell> {
public:
    // `p.size` includes the header: the buffer is allocated for all of it, while cells_ keeps only
    // the countable rest. A size of 10 uint32 cells with a time stamp leaves 8 for hits.
    DataPipeTDCHisto(BufferPipeList& list, const zk_pipe_tdc_histo_params_t& p, int32_t shift)
        : DataPipe<Cell>(list.pipe_id_pool(),
                         make_data_allocator(p.allocator_priv, p.allocator_cb, buffer_bytes(p.size, sizeof(Cell))),
                         p.accumulation),
          channel_(p.channel),
          filter_(p.channel != -1),
          modulo_(p.modulo),
          shift_(shift),
          offset_(p.offset),
          cells_(p.size - header_cells<Cell, kTimeStamp>()) {}

    void put_tdc_event(const TdcEventRecord& event) override {
        // Hits that arrive while the pipe has no buffer are lost.
        if (Cell* const cells = this->current()) count(cells, event);
    }

    void put_tdc_events(const TdcEventRecord* events, size_t n) override {
        Cell* const cells = this->current();
        if (!cells) return;
        for (size_t k = 0; k < n; ++k) count(cells, events[k]);
    }

    void set_time_stamp(uint64_t stamp) override {
        if constexpr (kTimeStamp) {
            // Overwrites the stamp before it, so the buffer keeps the last one. Copied as bytes
            // because the cells may be narrower than the stamp.
            if (Cell* const cells = this->current()) std::memcpy(cells, &stamp, sizeof(stamp));
        } else {
            (void)stamp;
        }
    }

private:
    void count(Cell* cells, const TdcEventRecord& event) const {
        if (filter_ && event.channel != static_cast<uint32_t>(channel_)) return;
        uint64_t t = event.time_data;
        // The modulo is in 1/32 of a time unit, hence the shift by 5 around the remainder. With
        // modulo 320 times repeat every 10 units: 23 becomes 736, leaves 96 and folds to 3.
        if (modulo_ != 0) t = ((t << 5) % modulo_) >> 5;
        // The offset is in bins, not time units. At shift 3, time 100 falls in bin 12: offset 10
        // makes it cell 2, while offset 13 wraps to 2^64 - 1, which the single test below drops
        // along with times past the end.
        const uint64_t i = (t >> shift_) - offset_;
        if (i >= cells_) return;
        Cell& cell = cells[header_cells<Cell, kTimeStamp>() + i];
        // A full cell wraps to 0 instead of saturating: a uint8 cell at 255 starts again.
        cell = static_cast<Cell>(cell + 1);
    }

    const int32_t channel_;
    const bool filter_;
    // 0 turns folding off.
    const uint64_t modulo_;
    const int32_t shift_;
    const uint64_t offset_;
    const uint32_t cells_;
};

template <class Cell, bool kTimeStamp>
int32_t open_histo(BufferPipeList& list, void* params) {
    const auto& p = *static_cast<const zk_pipe_tdc_histo_params_t*>(params);
    // Without room after the header the cell count would wrap around. A
    // plain histogram of size 0 has no header: it counts nothing and hands
    // over empty buffers.
    if constexpr (kTimeStamp) {
        if (p.size <= header_cells<Cell, kTimeStamp>())
            throw error::Parameter("DataPipe[145]: Histogram size does not exceed its header");
    }
    // Worked out before the pipe exists, so a refused binning leaves nothing in the list.
    const int32_t shift = binning_shift(p.binning);
    auto pipe = std::make_shared<DataPipeTDCHisto<Cell, kTimeStamp>>(list, p, shift);
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

// Counts nothing: how hits would be binned into these buffers is not settled.
class DataPipeTDCLegacyHisto final : public DataPipe<uint32_t> {
public:
    struct ChannelEntry {
        uint64_t offset; // in cells
        bool enabled;
    };

    DataPipeTDCLegacyHisto(BufferPipeList& list, const LegacyHistoParams& p, uint64_t cells,
                           const std::array<ChannelEntry, 64>& channels)
        : DataPipe<uint32_t>(list.pipe_id_pool(), make_allocator(p, cells), static_cast<int32_t>(p.accumulation)),
          stored_(p.stored),
          bins_(p.bins),
          channels_(channels) {}

private:
    static std::unique_ptr<iDataAllocator> make_allocator(const LegacyHistoParams& p, uint64_t cells) {
        const size_t bytes = buffer_bytes(cells, sizeof(uint32_t));
        // The provider gets no size; the byte count goes only to the internal allocator.
        if (p.get_buffer) return std::make_unique<LegacyAllocator>(p.priv, p.get_buffer);
        return std::make_unique<DataAllocator_internal2>(bytes, 3);
    }

    // The old provider hands out unsigned cells.
    class LegacyAllocator final : public iDataAllocator {
    public:
        LegacyAllocator(void* priv, LegacyHistoBufferProvider provider) : priv_(priv), provider_(provider) {}
        void* allocate() override {
            // Stays null if the provider sets nothing.
            unsigned* buffer = nullptr;
            provider_(priv_, &buffer);
            return buffer;
        }
        void on_read(void*) override {}

    private:
        void* priv_;
        LegacyHistoBufferProvider provider_;
    };

    [[maybe_unused]] const uint64_t stored_;
    [[maybe_unused]] const uint32_t bins_;
    [[maybe_unused]] const std::array<ChannelEntry, 64> channels_;
};

// Channel by channel in ascending order, each enabled one `bins` cells after
// the one before.
std::array<DataPipeTDCLegacyHisto::ChannelEntry, 64> build_channel_offsets(uint64_t mask, uint32_t bins,
                                                                           uint64_t& cells) {
    std::array<DataPipeTDCLegacyHisto::ChannelEntry, 64> channels{};
    cells = 0;
    for (unsigned channel = 0; channel < 64; ++channel) {
        if (!(mask >> channel & 1)) continue;
        // Mask 5 with 100 bins puts channel 0 at cell 0 and channel 2 at cell 100, 200 cells in
        // all. Channels outside the mask keep offset 0 and stay disabled.
        channels[channel] = {cells, true};
        // Cannot overflow: 64 channels of 32-bit bin counts stay below 2^38.
        cells += bins;
    }
    return channels;
}

int32_t register_legacy(BufferPipeList& list, const LegacyHistoParams& p, uint64_t cells,
                        const std::array<DataPipeTDCLegacyHisto::ChannelEntry, 64>& channels) {
    auto pipe = std::make_shared<DataPipeTDCLegacyHisto>(list, p, cells, channels);
    const int32_t id = pipe->id();
    list.insert_pipe(std::move(pipe));
    return id;
}

} // namespace

template <class Cell>
int32_t open_tdc_histo_pipe(BufferPipeList& list, void* params) {
    return open_histo<Cell, false>(list, params);
}

template <class Cell>
int32_t open_tdc_histo_time_stamp_pipe(BufferPipeList& list, void* params) {
    return open_histo<Cell, true>(list, params);
}

// The template bodies live in this source file, so other files can link only to the cell types
// listed here; a new one needs its own line for both variants.
template int32_t open_tdc_histo_pipe<uint8_t>(BufferPipeList&, void*);
template int32_t open_tdc_histo_pipe<uint16_t>(BufferPipeList&, void*);
template int32_t open_tdc_histo_pipe<uint32_t>(BufferPipeList&, void*);
template int32_t open_tdc_histo_pipe<uint64_t>(BufferPipeList&, void*);
template int32_t open_tdc_histo_time_stamp_pipe<uint8_t>(BufferPipeList&, void*);
template int32_t open_tdc_histo_time_stamp_pipe<uint16_t>(BufferPipeList&, void*);
template int32_t open_tdc_histo_time_stamp_pipe<uint32_t>(BufferPipeList&, void*);
template int32_t open_tdc_histo_time_stamp_pipe<uint64_t>(BufferPipeList&, void*);

int32_t open_legacy_histo_together_pipe(BufferPipeList& list, const LegacyHistoParams& params) {
    // One histogram of `bins` cells for all channels; the empty table marks no channel as enabled.
    return register_legacy(list, params, params.bins, {});
}

int32_t open_legacy_histo_pipe(BufferPipeList& list, const LegacyHistoParamsExt& params) {
    uint64_t cells = 0;
    // Also sets `cells`, which the registration needs for the buffer size; an empty mask leaves it
    // 0.
    const auto channels = build_channel_offsets(params.channel_mask, params.base.bins, cells);
    return register_legacy(list, params.base, cells, channels);
}

} // namespace udps
