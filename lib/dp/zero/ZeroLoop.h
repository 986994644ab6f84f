#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dp/channels/ChannelMaps.h"
#include "dp/hits/GroupQuadAssembler.h"
#include "dp/hits/MultiHitQuadFinder.h"
#include "dp/hits/PairHitAssembler.h"
#include "dp/hits/QuadHitAssembler.h"
#include "dp/hits/QuadResult.h"
#include "dp/zero/SumEpochs.h"
#include "dp/zero/flim/FlimLoopLinks.h"
#include "dp/zero/flim/FlimScan.h"
#include "dp/zero/iZeroHost.h"
#include "udps/EventRecords.h"

namespace dp {

class PlainTdcHits;

// The two loops built from this code: data processing zero, and data
// processing 2, its reduction for two-dimensional delay-line detectors.
enum class ZeroVariant { Zero, Two };

// Data processing zero (or 2) over stream words of type Word (uint32_t or
// uint64_t). Words are decoded in place in one read buffer; a tail of the
// look-ahead depth is carried into the next block. The per-word path takes
// no lock except the device spin lock around client words, allocates
// nothing and logs nothing.
template <class Word, ZeroVariant V>
class ZeroLoop {
public:
    static constexpr size_t kBufferBytes = 0x80000;

    // Builds everything the loop needs; the caller reports the activation
    // afterwards.
    explicit ZeroLoop(iZeroHost& host);

    // Until the producer reports closed.
    void run();

    // One block of `count` whole words at `words` (decoded in place; signs
    // may be overwritten). `readable` words from `words` on may be read and
    // reordered by the local time sorting (the carried look-ahead tail); less
    // than `count` means `count`. For tests and the read loop.
    void decode(unsigned char* words, size_t count, size_t readable = 0);

private:
    static constexpr bool kTwo = V == ZeroVariant::Two;
    static constexpr Word kAllOnes = static_cast<Word>(~Word{0});
    static constexpr Word kFirstSign = kAllOnes - 0xF;
    static constexpr unsigned kChannels = 16;
    static constexpr uint32_t kRamWords = 2048;

    struct Field {
        unsigned offset = 0;
        unsigned width = 0;
        uint64_t mask = 0;
        // What `of` uses: a field beyond the word reads as 0 without a
        // branch per word.
        unsigned shift = 0;
        uint64_t read_mask = 0;
        bool present() const { return width != 0; }
        uint64_t of(uint64_t word) const { return (word >> shift) & read_mask; }
    };
    struct Fields {
        Field channel, time, tag, start_counter, dif1, dif2, sum, sign_counter;
    };
    enum class Path { Tdc, Dld };

    void take_settings();
    static Field field(unsigned offset, unsigned width);
    static Fields fields_of(const zk_tdc_format& format);

    Word load(size_t i) const;
    static Word load_from(const unsigned char* block, size_t i);
    void store(size_t i, Word w);
    bool is_sign(Word w) const { return w >= kFirstSign; }
    Word end_word() const { return new_signs_ ? kFirstSign : kAllOnes; }

    // Whether the data words from here on go straight to the word decoding
    // of their path, as dispatch would send them: no subdevice number,
    // statistics, RAM block, pulse ID or FLIM duration word is awaited and
    // no local sorting is on. Only signs change that.
    bool plain_words_ahead() const;
    // Decodes the data words from `i` on up to the next sign (or `count`)
    // without the per-word dispatch; returns where it stopped.
    template <Path P>
    size_t plain_words(size_t i, size_t count);
    // Whether the data words ahead are plain TDC hits: a TDC device whose
    // words carry no start counter, without burst averaging, chrono
    // references, modulo or client words, past the start checks.
    bool plain_tdc_ahead() const;
    // The processing thread's bits in an event's channel.
    uint32_t thread_channel_bits() const;
    // plain_words for such hits, with what stays fixed between two signs
    // taken once: gives the same events and leaves the same state.
    size_t plain_tdc_words(size_t i, size_t count);
    // The same hits packed straight into the stream words of the one pipe
    // that takes events, while the pipe list offers its stage; returns
    // where it stopped.
    size_t packed_tdc_words(size_t i, size_t count);
    // The hit reading of the subdevice's plain words, and the state that
    // the plain hits from `first` up to `end` leave.
    PlainTdcHits plain_tdc_hits(uint32_t subdevice) const;
    void plain_tdc_done(const PlainTdcHits& hits, size_t first, size_t end);
    // Words packed under one hold of the pipe list's lock.
    static constexpr size_t kWordsPerLock = 0x4000;
    // The same for 2D delay-line words of 32 bits without start counter,
    // extended time range or client words.
    bool plain_dld_ahead() const;
    size_t plain_dld_words(size_t i, size_t count);
    int corrected_dif1(uint64_t word) const;
    int corrected_dif2(uint64_t word) const;
    // Returns true when the word at `i` is to be decoded again (it was
    // overwritten by the end word).
    bool dispatch(size_t i);
    bool tdc_path(size_t i, Word w);
    bool dld_path(size_t i, Word w);
    // The word after the 64 entries must be `end`; any other is replaced by
    // it (a RamBegin is let through on the delay-line path).
    bool capture_statistics(size_t i, Word w, Path path, Word end);
    bool capture_ram(Word w);
    bool sign(size_t i, unsigned code, Path path);

    void start_subdevice(Path path);
    void end_subdevice(Path path);
    void complete_measurement(Path path);
    void hand_over();
    bool flim_sign_stream(size_t i, Word w);
    bool flim() const { return !kTwo && settings_.device_type == kDevTypeFLIM; }
    bool bad_acquisition(size_t i);
    void millisecond_tick();
    void nop(Path path);
    void broken_ram_block();

    void tdc_word(Word w);
    // Moves the earliest of the next data words within the look-ahead to
    // `i` when it is less than 4096 bins before the word there.
    void sort_locally(size_t i);
    void extend(uint64_t& time, uint64_t& start_counter);
    // False when the hit ends here (no events).
    bool average_burst(uint32_t channel, uint64_t& time);
    void bin(uint64_t& time);
    bool chrono_reference(uint32_t channel, uint64_t& time);
    // Delay-line data words: positions and sum from the word itself.
    void dld_word(Word w);
    uint64_t dld_sum(uint64_t field, bool simple);
    void extend_dld_word(uint64_t& sum, uint64_t& start_counter) const;
    // One-dimensional delay lines: the pair of a line's two ends.
    void assemble_pair(uint32_t channel, uint64_t time, uint64_t start_counter);
    // One-dimensional delay lines: the event, or copies for the lines
    // around a dead one.
    void deliver_bridged_event(const udps::DldEventRecord& e);
    // The events go out in runs of one kind, built in place and handed
    // over in one call each: a run ends when it is full, when an event of
    // the other kind follows, and before anything else reaches the output,
    // so the output sees every call in stream order as before.
    udps::TdcEventRecord& next_tdc_event();
    udps::DldEventRecord& next_dld_event();
    void pass_events();
    // Debug histograms of one-dimensional delay lines as time weights.
    void put_subdevice_time_weights();
    void put_assembler_time_weights(Path path);
    bool older_flim_stream() const { return !kTwo && !in_.time.present() && settings_.device_type == kDevTypeFLIM; }
    void older_flim_nop(bool end_to_control);
    // Extra bytes the older FLIM sign stream carries into the next block.
    size_t older_flim_realignment(size_t block_bytes, size_t decodable_bytes) const;
    void assemble(uint32_t channel, uint64_t time, uint64_t start_counter);
    void emit_tdc_event();
    void emit_dld_event();
    uint64_t pack_client_word(uint32_t channel, uint64_t time, uint64_t tag, uint64_t start_counter, uint64_t value,
                              uint32_t dif1, uint32_t dif2, uint64_t sum) const;
    void write_client_word(uint64_t word);
    // Whether a client word of an event goes anywhere: to the raw-word
    // consumer or into a client buffer.
    bool client_words_wanted() const;

    iZeroHost& host_;
    // What the events of one block go to, looked up from the host once per
    // block rather than once per event.
    iProcessorDataOutput* output_ = nullptr;
    iTransformation* transformation_ = nullptr;
    IBytesConsumer* raw_consumer_ = nullptr;
    ClientWordBuffer* client_words_ = nullptr;
    uint32_t processing_index_ = 0;
    ZeroSettings settings_;
    Fields in_;
    Fields out_;
    bool new_signs_ = false;
    int look_ahead_ = 0;

    std::vector<unsigned char> buffer_;
    unsigned char* block_ = nullptr;
    uint64_t scratch_ = 0;

    uint32_t subdevice_ = 0;
    bool subdevice_follows_ = false;
    int pulse_words_ = 0;
    uint64_t pulse_id_ = 0;

    bool stat_active_ = false;
    size_t stat_count_ = 0;
    std::array<uint32_t, 64> stat_{};
    bool ram_active_ = false;
    uint32_t ram_count_ = 0;

    uint32_t start_mask_ = 0;
    uint32_t end_mask_ = 0;
    std::array<uint32_t, kChannels> master_reset_{};
    std::array<uint64_t, kChannels> epoch_{};
    std::array<uint64_t, kChannels> latch_{};
    std::array<uint64_t, kChannels> sc_epoch1_{};
    std::array<uint64_t, kChannels> sc_epoch2_{};
    std::array<uint32_t, kChannels> bad_acquisitions_{};
    uint64_t previous_start_counter_ = 0;
    std::array<uint32_t, 4> hit_counts_{};
    uint32_t nops_ = 0;
    uint32_t event_count_ = 0;
    int start_checks_ = 0;

    // The current hit.
    bool tdc_pending_ = false;
    bool dld_ready_ = false;
    uint32_t channel_ = 0;
    uint32_t edge_ = 0;
    uint64_t time_ = 0;
    uint64_t tag_ = 0;
    uint64_t start_counter_ = 0;
    uint64_t last_time_ = 0;
    int quadrant_ = -1;

    // The DLD event in the making.
    int32_t dif1_ = 0;
    int32_t dif2_ = 0;
    int32_t sumdif_ = 0;
    uint64_t sum_ = 0;

    // Time-tag extension.
    uint64_t tag_samples_ = 0;
    uint64_t tag_last_ = 0;
    uint64_t tag_offset_ = 0;
    uint64_t tag_period_ = 0x10000;

    // The TDC-word extras in use, chosen once per measurement, and the
    // words readable from the block start (look-ahead included).
    bool sorts_ = false;
    bool bursts_ = false;
    bool chrono_ = false;
    bool edge_offsets_ = false;
    size_t readable_ = 0;

    // Where delay-line positions land, from the DLD block: the binning
    // shifts, and the pre-offset plus DLD:ShiftX (and Y) as added to the
    // raw differences of assembled hits, and as added, each binned, to the
    // positions of data words (the second layer of 8SDLD takes only the
    // shift).
    struct PositionPlacement {
        unsigned x_binning = 0;
        unsigned y_binning = 0;
        int64_t x_raw_offset = 0;
        int64_t y_raw_offset = 0;
        int32_t x_word_offset = 0;
        int32_t y_word_offset = 0;
        int32_t x_second_layer_offset = 0;
        int32_t y_second_layer_offset = 0;
    };
    PositionPlacement placement_;
    static PositionPlacement position_placement(const DldParams& dld);

    // Burst averaging per channel.
    std::array<uint32_t, kChannels> burst_count_{};
    std::array<uint64_t, kChannels> burst_sum_{};
    std::array<uint64_t, kChannels> burst_last_{};

    // Chrono stack per channel: a hit seen since the start, and its time.
    std::array<uint8_t, kChannels> reference_set_{};
    std::array<uint64_t, kChannels> reference_last_{};

    // DCA per channel.
    std::array<uint64_t, kChannels> dca_start_counter_{};
    std::array<uint64_t, kChannels> dca_first_{};

    // Sum extension of 32-bit delay-line words.
    uint64_t sum_prefix_ = 0;
    SumEpochs sum_epochs_;

    ChannelMaps maps_;

    LoopFlimMarkers flim_markers_;
    FlimScan flim_;

    static constexpr size_t kRunLength = 128;
    std::array<udps::TdcEventRecord, kRunLength> tdc_run_{};
    std::array<udps::DldEventRecord, kRunLength> dld_run_{};
    size_t tdc_run_count_ = 0;
    size_t dld_run_count_ = 0;
    // The fields the plain roads give every event of a run alike (the
    // channel only on the delay-line road): written into every slot of a
    // run once and left there until another road writes a slot, so that an
    // event costs a few stores, not ten.
    struct RunFill {
        bool valid = false;
        uint32_t subdevice = 0;
        uint32_t channel = 0;
        uint64_t start_counter = 0;
        uint32_t master_reset = 0;
        bool operator==(const RunFill& o) const {
            return valid == o.valid && subdevice == o.subdevice && channel == o.channel &&
                   start_counter == o.start_counter && master_reset == o.master_reset;
        }
    };
    RunFill tdc_fill_;
    RunFill dld_fill_;
    template <class Record>
    static void fill_run(std::array<Record, kRunLength>& run, size_t from, RunFill& held, const RunFill& wanted);

    QuadResult result_;
    MultiHitQuadFinder multi_hit_;
    QuadHitAssembler quad_;
    GroupQuadAssembler group_;
    PairHitAssembler pair_;
};

// The loops as the data-processing thread runs them: built (and the
// activation reported) by the constructor, run until the producer closes.
class ZeroProcessing {
public:
    ZeroProcessing(iZeroHost& host, ZeroVariant variant);
    void run();

    class Runner {
    public:
        virtual ~Runner() = default;
        virtual void run() = 0;
    };

private:
    std::unique_ptr<Runner> loop_;
};

} // namespace dp
