#include "dp/hr/Dld2HRLoop.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "dp/PlacedPosition.h"
#include "dp/ProcessingKeys.h"
#include "dp/hits/TripleQuadAssembler.h"
#include "dp/loops/BlockReader.h"
#include "dp/loops/MeasurementCycle.h"
#include "dp/loops/PendingWordQueue.h"
#include "dp/loops/ReadBlocks.h"
#include "dp/loops/RawBulkDump.h"
#include "dp/loops/StatisticsCapture.h"
#include "dp/loops/iLoopHost.h"
#include "dp/unpack/FieldExtractors.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/DLDCommonData.h"
#include "vocabulary/words/StreamSigns.h"

namespace dp {

namespace {

constexpr size_t kBlockBytes = 1024;

// Word offsets in the statistics block: the per-channel hit counts, and
// the event count with the two copies it gets at the end.
constexpr size_t kChannelCounts = 16;
constexpr size_t kEventsCopyB = 512 / 4;
constexpr size_t kEventsCopyA = 528 / 4;
constexpr size_t kEventCount = 544 / 4;

// Debug view of the groups' sum differences: group g is drawn around
// 2000 + 500 g.
constexpr int64_t kDebugTimeBase = 2000;
constexpr int64_t kDebugTimeStep = 500;
constexpr int kDebugSumLevel = 5;

struct Settings {
    // As the loop was set up: its window stays; the rest is taken again at
    // every start.
    DelayLineSettings line;
    bool time_source_group = false;
    bool debug_sums = false;
    RawDumpSettings dump;
};

Settings read_settings(const iLoopHost& host, const iDelayLineSource& delay_line) {
    Settings s;
    s.line = delay_line.delay_line_settings();
    s.time_source_group = host.configuration().get_int(dp::keys::kHrTimeSource, 0) == 1;
    s.dump = host.raw_dump_settings();
    s.debug_sums = s.dump.debug_level == kDebugSumLevel;
    return s;
}

// The words of one stream width: everything the loop keeps across blocks,
// and the per-word path, which takes no lock and allocates nothing.
template <class Word>
class HrWords {
public:
    HrWords(iLoopHost& host, iDelayLineSource& delay_line, const Settings& settings)
        : host_(host),
          output_(host.output()),
          statistics_(host.common().statistics.words),
          delay_line_(delay_line),
          line_(settings.line),
          transformation_(delay_line.transformation()),
          settings_(settings),
          cycle_(host) {
        assembler_.emplace(settings.line.windows[0], result_, settings.time_source_group);
        const zk_tdc_format& f = host.input_format();
        channel_ = fe::FieldPlace<Word>::of_width(f.channel_offset, f.channel_length);
        time_ = fe::FieldPlace<Word>::of_width(f.time_data_offset, f.time_data_length);
        counter_ = fe::FieldPlace<Word>::of_width(f.start_counter_offset, f.start_counter_length);
        // A counter that fills the whole 64 bits leaves no room for the
        // sign count above it; without a counter field the count is all.
        counter_width_ = f.start_counter_length;
        extends_ = counter_width_ < 64;
        counter_top_ = extends_ && counter_width_ > 0 ? uint64_t{1} << (counter_width_ - 1) : 0;
    }

    // The whole words of the reader's block. A word that ends a statistics
    // capture is replaced in the block by the end sign. Once the start is
    // over at a word, the words after it are not decoded.
    void process(BlockReader& reader) {
        unsigned char* const block = reader.data();
        const size_t count = reader.size() / sizeof(Word);
        for (size_t i = 0; i < count; ++i) {
            unsigned char* at = block + i * sizeof(Word);
            Word word;
            std::memcpy(&word, at, sizeof(Word));
            const bool sign = word >= kFirstSign;
            const unsigned code = static_cast<unsigned>(word & 0xF);
            uint32_t tag = 0;
            // Subdevice numbers are of no use here: the announced word goes.
            if (pending_step(pending_, sign && code == vocabulary::stream_sign::kSubDeviceNumberFollow, tag) !=
                PendingStep::Free)
                continue;
            if (capture_.active()) {
                if (capture_.take_word(word, kEndSign) == StatisticsCapture::Take::Stored) continue;
                std::memcpy(at, &word, sizeof(Word));
                reader.goes_on_after((i + 1) * sizeof(Word));
                end_measurement();
                if (reader.over()) return;
                continue;
            }
            if (sign) {
                // The end sign, and a Nop through the watchdog, may end a
                // measurement.
                if (code == vocabulary::stream_sign::kEndOfMeasure || code == vocabulary::stream_sign::kNop)
                    reader.goes_on_after((i + 1) * sizeof(Word));
                control_sign(code);
                if (reader.over()) return;
            } else if (cycle_.started()) {
                data_word(word);
            }
        }
    }

    // The start ends where the processing stands: the open measurement is
    // handed over as at its end sign, and the next start's stream is read
    // as from the beginning.
    void end_start() {
        end_measurement(true);
        pending_ = PendingWordQueue{};
        capture_ = StatisticsCapture{};
        watchdog_.reset();
        assembler_.emplace(settings_.line.windows[0], result_, settings_.time_source_group);
        signs_ = 0;
        latched_signs_ = 0;
        master_resets_ = 0;
    }

private:
    static constexpr Word kFirstSign = vocabulary::stream_sign::kFirst<Word>;
    static constexpr Word kEndSign = kFirstSign;

    void control_sign(unsigned code) {
        switch (code) {
        case vocabulary::stream_sign::kEndOfMeasure: end_measurement(); break;
        case vocabulary::stream_sign::kMasterRst: ++master_resets_; break;
        case vocabulary::stream_sign::kSignCounterRising: latched_signs_ = signs_; break;
        case vocabulary::stream_sign::kSignCounterFalling: ++signs_; break;
        case vocabulary::stream_sign::kMillisecondTick: output_.tick(true); break;
        case vocabulary::stream_sign::kStatBegin:
            // A measurement that begins at its statistics block counts its
            // own hits and events, not the last measurement's too.
            if (cycle_.start()) clear_counts();
            capture_.start();
            break;
        case vocabulary::stream_sign::kStartMeasure:
            if (cycle_.start()) start_measurement();
            break;
        case vocabulary::stream_sign::kNop: watchdog_.nop(host_); break;
        default: break;
        }
    }

    void start_measurement() {
        // The device may have re-read its settings for this measurement.
        line_ = delay_line_.delay_line_settings();
        signs_ = 0;
        latched_signs_ = 0;
        clear_counts();
    }

    void clear_counts() {
        std::fill(statistics_, statistics_ + kChannelCounts, 0u);
        statistics_[kEventsCopyB] = 0;
        statistics_[kEventsCopyA] = 0;
        statistics_[kEventCount] = 0;
    }

    // `at_stop`: the start ends where the processing stands.
    void end_measurement(bool at_stop = false) {
        if (!cycle_.end(at_stop)) return;
        watchdog_.reset();
        statistics_[kEventsCopyA] = statistics_[kEventCount];
        statistics_[kEventsCopyB] = statistics_[kEventsCopyA];
        cycle_.hand_over_and_report();
    }

    void data_word(Word word) {
        const uint32_t channel = static_cast<uint32_t>(channel_(word));
        const uint64_t time = time_(word);
        uint64_t counter = counter_(word);
        ++statistics_[channel & 15u];
        // A hit taken just before the sign counter advanced still shows the
        // counter's top bit: it belongs to the count latched at the edge.
        if (extends_) counter += ((counter & counter_top_) != 0 ? latched_signs_ : signs_) << counter_width_;

        tdc_.channel = channel;
        tdc_.start_counter = counter;
        tdc_.time_data = time;
        tdc_.master_rst_counter = master_resets_;
        output_.put_tdc_event(tdc_);

        if (assembler_->add(channel, time, counter)) dld_event();
    }

    void dld_event() {
        const DldEventPlacement& p = line_.events;
        const vocabulary::DldWindow& window = settings_.line.windows[0];
        int x = -1;
        int y = -1;
        const uint64_t t = p.time_of(result_.sum);
        if (position_in_window(result_.dif1, window.time_dif1_min, x) &&
            position_in_window(result_.dif2, window.time_dif2_min, y)) {
            transformation_.apply(line_, x, y, false, 0);
            // Positions outside the radial cut reach no image.
            if (cut_away(x, y)) return;
            x = moved(x, int64_t{p.x_offsets[0]} + p.x_offsets[1]);
            y = moved(y, int64_t{p.y_offsets[0]} + p.y_offsets[1]);
        } else {
            x = y = -1;
        }

        dld_.dif1 = static_cast<uint32_t>(x);
        dld_.dif2 = static_cast<uint32_t>(y);
        if (settings_.debug_sums) {
            for (unsigned g = 0; g < assembler_->group_count(); ++g) {
                const int64_t at = kDebugTimeBase + kDebugTimeStep * g + assembler_->group_sum_difference(g);
                dld_.sum = std::max<int64_t>(0, at);
                output_.put_dld_event(dld_);
            }
        } else {
            dld_.sum = static_cast<int64_t>(t);
            output_.put_dld_event(dld_);
        }
        ++statistics_[kEventCount];
    }

    iLoopHost& host_;
    udps::iProcessorDataOutput& output_;
    uint32_t* statistics_;
    iDelayLineSource& delay_line_;
    // The delay line's settings of the running measurement.
    DelayLineSettings line_;
    iPositionTransformation& transformation_;
    const Settings settings_;

    fe::FieldPlace<Word> channel_;
    fe::FieldPlace<Word> time_;
    fe::FieldPlace<Word> counter_;
    unsigned counter_width_ = 0;
    bool extends_ = false;
    uint64_t counter_top_ = 0;

    // Sign-counter count, its value at the last rising edge, master resets.
    uint64_t signs_ = 0;
    uint64_t latched_signs_ = 0;
    uint32_t master_resets_ = 0;

    QuadResult result_;
    // Made anew when a start ends where the processing stands, so that no
    // half-assembled event reaches into the next start.
    std::optional<TripleQuadAssembler> assembler_;
    // Fields the loop does not name stay 0 in every event.
    udps::TdcEventRecord tdc_{};
    udps::DldEventRecord dld_{};

    PendingWordQueue pending_;
    StatisticsCapture capture_;
    MeasurementCycle cycle_;
    IdleWatchdog watchdog_;
};

template <class Word>
class HrLoop final : public iProcessingLoop {
public:
    HrLoop(iLoopHost& host, iDelayLineSource& delay_line)
        : host_(host),
          settings_(read_settings(host, delay_line)),
          words_(host, delay_line, settings_),
          reader_(kBlockBytes, sizeof(Word), host.start_gate()) {
        if (dumps_raw_blocks(settings_.dump, false))
            dump_.emplace(settings_.dump.path,
                          sizeof(Word) == 8 ? RawDumpFormat::Words64WithoutEnds : RawDumpFormat::Words32WithoutEnds);
    }

    void run() override {
        log1().log_ii("data processing zero for 2DDLDHR\n");
        read_blocks(host_, reader_, *this);
    }

    void block(BlockReader& reader) {
        if (dump_) dump_->append(reader.data(), reader.size());
        words_.process(reader);
    }
    // What the reader holds is less than a word.
    void end_start(BlockReader&) { words_.end_start(); }

private:
    iLoopHost& host_;
    const Settings settings_;
    HrWords<Word> words_;
    BlockReader reader_;
    std::optional<RawBulkDump> dump_;
};

} // namespace

std::unique_ptr<iProcessingLoop> make_2ddldhr_loop(iLoopHost& host, iDelayLineSource& delay_line, bool wide_words) {
    if (wide_words) return std::make_unique<HrLoop<uint64_t>>(host, delay_line);
    return std::make_unique<HrLoop<uint32_t>>(host, delay_line);
}

} // namespace dp
