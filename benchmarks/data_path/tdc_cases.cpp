// TDC hits decoded by data processing zero on its TDC path, into a
// histogram of their times or into the raw event stream.

#include <algorithm>
#include <string>
#include <vector>

#include "data_path_cases.h"

namespace data_path {

const WordSet<uint32_t>& tdc_words() {
    return held_word_set<uint32_t>("tdc", data_words(), [](std::mt19937& rng, size_t) {
        const uint32_t r = rng();
        return ((r >> 29) << 28) | (r & (kTdcTimes - 1));
    });
}

namespace {

// The simulated device reads word files of at most 1 GiB: at 17 characters
// a 64-bit word that is about 63 M words, so the 64-bit sets keep to 60 Mi.
constexpr size_t kMaxWords64 = size_t{60} << 20;

// 64-bit words with a 32-bit time tag in the upper half (TDC:TimeTag), the
// 32-bit TDC layout in the lower half; the time tag moves on every 16 hits.
const WordSet<uint64_t>& time_tag_words() {
    return held_word_set<uint64_t>("tdc with time tags", std::min(data_words(), kMaxWords64),
                                   [](std::mt19937& rng, size_t i) {
                                       const uint32_t r = rng();
                                       const uint32_t low = ((r >> 29) << 28) | (r & (kTdcTimes - 1));
                                       return (uint64_t{static_cast<uint32_t>(i >> 4)} << 32) | low;
                                   });
}
const std::string kTimeTagIni = std::string(kTdcIni) + "[TDC]\nTimeTag=1\n";

// With a start counter (a periodic start of 2^16 time bins): the time keeps
// the 16 bits below the period, the start counter the 12 bits from there up
// to the channel; a new start every 64 hits.
constexpr unsigned kStartPeriodBits = 16;
constexpr unsigned kStartCounterBits = 12;
const WordSet<uint32_t>& start_counter_words() {
    return held_word_set<uint32_t>("tdc with start counters", data_words(), [](std::mt19937& rng, size_t i) {
        const uint32_t r = rng();
        const uint32_t start_counter = static_cast<uint32_t>(i >> 6) & ((1u << kStartCounterBits) - 1);
        return ((r >> 29) << 28) | (start_counter << kStartPeriodBits) | (r & (kTdcTimes - 1));
    });
}
const std::string kStartCounterIni = std::string(kTdcIni) + "[TDC]\nStartCounter=1\nExt_Gpx_Start=1\nStartPeriod=" +
                                     std::to_string(1u << kStartPeriodBits) + "\n";

const char* start_counter_layout(const zk_tdc_format& f) {
    if (f.start_counter_length != kStartCounterBits || f.start_counter_offset != kStartPeriodBits ||
        f.time_data_length != kStartPeriodBits)
        return "the device's words carry no start counter at bits 16 to 27";
    return nullptr;
}

// A histogram of all channels: 8192 cells of 8 time bins each.
constexpr uint32_t kHistoShift = 3;
constexpr uint32_t kHistoCells = kTdcTimes >> kHistoShift;

int open_histogram(int handle) {
    zk_pipe_tdc_histo_params_t p{};
    p.depth = ZK_DEPTH_U32;
    p.channel = -1;
    p.binning = 1u << kHistoShift;
    p.size = kHistoCells;
    return zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &p);
}

// Bins the time field (the word's low bits under `time_mask`) of every hit.
template <class Word>
auto bare_histogram(Word time_mask) {
    return [time_mask](const std::vector<Word>& words, std::vector<uint32_t>& cells) {
        for (Word w : words) {
            if (Signs<Word>::is_sign(w)) continue;
            const uint64_t cell = (w & time_mask) >> kHistoShift;
            if (cell < kHistoCells) ++cells[cell];
        }
    };
}

// The raw event stream's floor: every data word copied out. A TDC device
// hands its words out in the layout they came in, so the stream's words
// are the data words themselves.
template <class Word>
Tally bare_copy(const std::vector<Word>& words, std::vector<Word>& out) {
    Tally t;
    for (Word w : words) {
        if (Signs<Word>::is_sign(w)) continue;
        out[t.events++] = w;
        t.checksum += w;
    }
    return t;
}

// The raw event stream, drained by a client thread in large reads while
// each measurement runs.
template <class Word>
void raw_stream_case(benchmark::State& state, const WordSet<Word>& set, const std::string& ini) {
    ScratchCurrentDirectory scratch;
    Device device(set, ini);
    if (device.handle() < 0) return skip_open_failure(state, "device init", device.handle());
    const int opened = zk_tdc_pipe_open2(device.handle(), size_t{64} << 20, nullptr, nullptr);
    if (opened != 0) return skip_open_failure(state, "raw event pipe open", opened);
    StreamBuffer buffer;
    std::vector<Word> copy(set.words().size());
    run_case(
        state, set, [&] { return drain_one_measurement(device, buffer); },
        [&] { return bare_copy(set.words(), copy); });
    zk_tdc_pipe_close2(device.handle());
}

} // namespace

void tdc_histogram(benchmark::State& state) {
    image_case(state, tdc_words(), kTdcIni, kHistoCells, open_histogram, bare_histogram<uint32_t>(kTdcTimeMask));
}

void tdc_raw_event_stream(benchmark::State& state) { raw_stream_case(state, tdc_words(), kTdcIni); }

void tdc_time_tag_histogram(benchmark::State& state) {
    image_case(state, time_tag_words(), kTimeTagIni, kHistoCells, open_histogram,
               bare_histogram<uint64_t>(kTdcTimeMask));
}

void tdc_time_tag_raw_event_stream(benchmark::State& state) { raw_stream_case(state, time_tag_words(), kTimeTagIni); }

void tdc_start_counter_histogram(benchmark::State& state) {
    image_case(state, start_counter_words(), kStartCounterIni, kHistoCells, open_histogram,
               bare_histogram<uint32_t>((1u << kStartPeriodBits) - 1), CellMatch::Exact, start_counter_layout);
}

} // namespace data_path
