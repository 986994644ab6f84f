#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceParams.h"
#include "dp/ProcessingSettings.h"
#include "dp/loops/LoopTestHost.h"
#include "dp/zero/iZeroHost.h"
#include "udps/EventWordPlacers.h"
#include "udps/StreamFormatParams.h"
#include "vocabulary/shared/TotCorrectionTable.h"

namespace zero_test {

// Keeps every event and every measurement operation reaching the pipes.
class EventRecorder : public udps::iProcessorDataOutput {
public:
    void device_lost() override {}
    void start_of_measurement() override { ops.push_back("start"); }
    void end_of_measurement() override { ops.push_back("end"); }
    void put_statistics(const statistics_t* block) override {
        ops.push_back("statistics");
        statistics = *block;
    }
    void tick(bool) override {
        ops.push_back("tick");
        sequence.push_back("tick");
    }
    void put_tdc_event(const udps::TdcEventRecord& e) override {
        tdc.push_back(e);
        sequence.push_back("tdc");
    }
    void put_dld_event(const udps::DldEventRecord& e) override {
        dld.push_back(e);
        sequence.push_back("dld");
    }
    void put_weighted_event(const udps::WeightedEventRecord& e) override { weighted.push_back(e); }
    void put_time_weight(uint32_t t, uint32_t weight) override { time_weights.push_back({t, weight}); }
    // One bit of `tdc_answers` per question, from the lowest, over and over.
    bool takes_tdc_events() const override { return (tdc_answers >> (tdc_questions++ % 32)) & 1u; }

    // What takes_tdc_events answers: all bits set, always yes; 0, always no.
    uint32_t tdc_answers = ~0u;
    mutable unsigned tdc_questions = 0;

    std::vector<std::string> ops;
    // Events and ticks in the order they arrived.
    std::vector<std::string> sequence;
    std::vector<udps::TdcEventRecord> tdc;
    std::vector<udps::DldEventRecord> dld;
    std::vector<udps::WeightedEventRecord> weighted;
    std::vector<std::pair<uint32_t, uint32_t>> time_weights;
    statistics_t statistics{};
};

// Offers the loop the stage of a TDC stream pipe of Word (32 or 64 bits):
// `room` words at a time, declining every `decline`-th offer (0: never).
// Keeps the stream's words in order, the packed ones and those of the
// events handed over as records, packed as the pipe packs them.
template <class Word = uint32_t>
class PackingRecorder final : public EventRecorder {
public:
    PackingRecorder(const zk_tdc_format& output, size_t room, unsigned decline)
        : placers_(udps::make_stream_format_params<Word>(output, false)), buffer_(room), decline_(decline) {}

    using EventRecorder::pack_tdc_words;
    bool pack_tdc_words(udps::iTdcWordPacker<Word>& packer) override {
        if (decline_ != 0 && ++offers_ % decline_ == 0) return false;
        Stage stage(*this);
        packer.pack(stage);
        ++packed_offers;
        return true;
    }
    void put_tdc_event(const udps::TdcEventRecord& e) override {
        EventRecorder::put_tdc_event(e);
        words.push_back(placers_.word_of(e));
    }

    const udps::TdcPlacers<Word>& placers() const { return placers_; }

    std::vector<Word> words;
    int packed_offers = 0;
    // More words staged than the room held.
    bool overfilled = false;

private:
    class Stage final : public udps::iTdcWordStage<Word> {
    public:
        explicit Stage(PackingRecorder& to) : to_(to) {}
        const udps::TdcPlacers<Word>& placers() const override { return to_.placers_; }
        Word* words() override { return to_.buffer_.data(); }
        size_t room() const override { return to_.buffer_.size(); }
        void staged(size_t count) override {
            if (count > to_.buffer_.size()) {
                to_.overfilled = true;
                count = to_.buffer_.size();
            }
            to_.words.insert(to_.words.end(), to_.buffer_.begin(), to_.buffer_.begin() + static_cast<long>(count));
            to_.sequence.insert(to_.sequence.end(), count, "tdc");
        }

    private:
        PackingRecorder& to_;
    };

    udps::TdcPlacers<Word> placers_;
    std::vector<Word> buffer_;
    unsigned decline_;
    unsigned offers_ = 0;
};

// Leaves positions as they are, unless `drift` is set: then the n-th call
// (from 0) moves both by n × drift, so that a result shows the order of the
// calls. Remembers the layer and quadrant of each call.
class IdentityTransformation : public dp::iPositionTransformation {
public:
    void apply(const dp::DelayLineSettings&, int& x, int& y, bool second_layer, int quadrant) override {
        const int n = static_cast<int>(calls.size());
        x += n * drift;
        y += n * drift;
        calls.push_back({second_layer, quadrant});
    }
    void reload() override {}

    int drift = 0;
    std::vector<std::pair<bool, int>> calls;
};

// The device as data processing zero sees it, with a TDC input format of
// 4 channel bits above 28 time bits by default. The delay line's part of
// the settings is derived from `dld_block` and `dev` as the device derives
// it, whatever `settings.dld` holds.
class ZeroTestHost : public dp::iZeroHost {
public:
    ZeroTestHost() : words(shared.spin_lock), tot("no_such_cal_tot.cfg") {
        settings.input.total_bits = 32;
        settings.input.channel_offset = 28;
        settings.input.channel_length = 4;
        settings.input.time_data_length = 28;
        settings.output = settings.input;
    }

    vocabulary::DLDCommonData shared;
    dp::ZeroSettings settings;
    device::DldParams dld_block;
    device::DevParams dev;
    IConfiguration config;
    loops_test::Capabilities caps;
    loops_test::ScriptedProducer stream;
    loops_test::CountingEom eom;
    vocabulary::ClientWordBuffer words;
    loops_test::RecordingConsumer consumer;
    bool with_consumer = false;
    int buffer_full_calls = 0;
    uint32_t event_count = 77;
    bool zero_request = false;
    EventRecorder out;
    // Where the events go when not to `out`.
    udps::iProcessorDataOutput* output_to = nullptr;
    int processing = 0;
    int broken_ram_blocks = 0;
    vocabulary::TotCorrectionTable tot;
    IdentityTransformation transform;
    vocabulary::FlimScanSettings flim;
    vocabulary::FlimCounters counters;

    const IConfiguration& configuration() const override { return config; }
    int device_type() const override { return settings.device_type; }
    int device_class() const override { return 2; }
    const zk_tdc_format& input_format() const override { return settings.input; }
    bool new_signs() const override { return settings.new_signs; }
    int sd_format() const override { return settings.sd_format; }
    const vocabulary::iCapabilities& capabilities() const override { return caps; }
    IBytesProducer& producer() override { return stream; }
    udps::iProcessorDataOutput& output() override { return output_to != nullptr ? *output_to : out; }
    vocabulary::EOMAcceptor& end_of_measure_acceptor() override { return eom; }
    void report_activation(int) override {}
    void report_activation_failure() override {}
    dp::HostInterfaces interfaces() override {
        dp::HostInterfaces offered;
        offered.loop = this;
        offered.zero = this;
        return offered;
    }

    int processing_index() const override { return processing; }
    vocabulary::DLDCommonData& common() override { return shared; }
    const zk_tdc_format& output_format() const override { return settings.output; }
    vocabulary::ClientWordBuffer& client_words() override { return words; }
    IBytesConsumer* raw_word_consumer() override { return with_consumer ? &consumer : nullptr; }
    void buffer_full() override { ++buffer_full_calls; }
    dp::RawDumpSettings raw_dump_settings() const override { return {}; }
    void clear_tdc_flag0_if_kept_open() override {}
    void set_event_count(uint32_t count) override { event_count = count; }
    int pixel_trigger_mode() const override { return vocabulary::kPixelTriggerOldStyleInternal; }
    dp::LineCorrectionTable line_correction_table() const override { return {}; }
    bool stopping() const override { return false; }

    dp::ZeroSettings zero_settings() const override {
        dp::ZeroSettings s = settings;
        s.dld = dp::delay_line_settings(dld_block, dev);
        return s;
    }
    vocabulary::FlimScanSettings flim_scan_settings() const override { return flim; }
    vocabulary::FlimCounters& flim_counters() override { return counters; }
    const vocabulary::TotCorrectionTable& tot_table() const override { return tot; }
    dp::iPositionTransformation& transformation() override { return transform; }
    void report_broken_ram_block() override { ++broken_ram_blocks; }
    void apply_zero_master_reset(void* counters, size_t length) override {
        if (!zero_request) return;
        zero_request = false;
        std::memset(counters, 0, length);
    }
};

// A TDC word of the default format.
inline uint32_t hit(uint32_t channel, uint32_t time) { return (channel << 28) | (time & 0x0FFFFFFFu); }

// Three runs of `count` data words (`word_of(k)` for k from 0), longer than
// the loop's runs of events: after a start, after a master reset, and after
// subdevice number 2. `kResetSides` gives the subdevice and master-reset
// count an event of each run must carry.
template <class WordOf>
std::vector<uint32_t> runs_around_reset_and_subdevice(uint32_t count, WordOf word_of) {
    std::vector<uint32_t> words = {0xFFFFFFFCu};
    for (const std::vector<uint32_t>& between :
         {std::vector<uint32_t>{}, std::vector<uint32_t>{0xFFFFFFF1u}, std::vector<uint32_t>{0xFFFFFFF2u, 2}}) {
        words.insert(words.end(), between.begin(), between.end());
        for (uint32_t k = 0; k < count; ++k) words.push_back(word_of(k));
    }
    words.push_back(0xFFFFFFFFu);
    return words;
}

struct ResetSide {
    uint32_t subdevice;
    uint32_t master_reset;
};
constexpr ResetSide kResetSides[3] = {{0, 0}, {0, 1}, {2, 0}};

// Delay-line words of layout `f`, in and out, decoded as data words.
inline void use_delay_line_words(ZeroTestHost& host, const zk_tdc_format& f) {
    host.settings.input = f;
    host.settings.output = f;
    host.settings.dld_words.data_word_mode = 1;
}

// Delay-line words of the given width: dif1 (0, 10), dif2 (10, 10), sum
// (20, 12), no channel field.
inline void use_delay_line_words(ZeroTestHost& host, unsigned total_bits = 32) {
    zk_tdc_format f{};
    f.total_bits = static_cast<uint8_t>(total_bits);
    f.channel_offset = 32;
    f.dif1_length = 10;
    f.dif2_offset = 10;
    f.dif2_length = 10;
    f.sum_offset = 20;
    f.sum_length = 12;
    use_delay_line_words(host, f);
}

// 64-bit delay-line words: dif1 (0, 12), dif2 (12, 12), sum (24, 37),
// channel (61, 3).
inline void use_wide_delay_line_words(ZeroTestHost& host) {
    zk_tdc_format f{};
    f.total_bits = 64;
    f.channel_offset = 61;
    f.channel_length = 3;
    f.dif1_length = 12;
    f.dif2_offset = 12;
    f.dif2_length = 12;
    f.sum_offset = 24;
    f.sum_length = 37;
    use_delay_line_words(host, f);
}

} // namespace zero_test
