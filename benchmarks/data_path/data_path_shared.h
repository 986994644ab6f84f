#pragma once

// Shared pieces of the data-path benchmark: the generated word sets, a
// simulated device opened through the C interface, and the frame of one
// case (one measurement per iteration, timed end to end beside its bare
// loop over the same words in memory, the two results compared).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/c_interface/CompletionRecorder.h"
#include "api/c_interface/SimulatedDevice.h"
#include "reader_alone.h"
#include "support/ScratchCurrentDirectory.h"
#include "zkTDC1.h"

namespace data_path {

using Clock = std::chrono::steady_clock;

// Data words of one measurement: 100 Mi, unless ZK_DATA_PATH_WORDS asks
// for another count (smaller for a quick look under a profiler).
size_t data_words();
// A millisecond tick every this many data words.
constexpr size_t kTickEvery = 10000;
// A measurement time far beyond what the replay takes: the stream ends it.
constexpr unsigned kLongMs = 600000;

double seconds_since(Clock::time_point start);

// The control signs of a stream of 32- or 64-bit words: the sixteen values
// at the top of the range.
template <class Word>
struct Signs {
    static constexpr Word kFirst = static_cast<Word>(~Word{0}) - 0xF;
    static constexpr Word kEndOfMeasure = kFirst;
    static constexpr Word kMillisecondTick = kFirst + 10;
    static constexpr Word kStartMeasure = kFirst + 12;

    static bool is_sign(Word w) { return w >= kFirst; }
};

// Writes the simulated device's word file: one word a line, 8 or 16
// hexadecimal digits.
void write_sim_file(const std::string& path, const std::vector<uint32_t>& words);
void write_sim_file(const std::string& path, const std::vector<uint64_t>& words);

// One measurement of generated words, kept in memory for the bare loop and
// written as the simulated device's word file into its own scratch folder.
// `make(rng, i)` gives data word i.
template <class Word>
class WordSet {
public:
    template <class Make>
    WordSet(size_t count, Make make) {
        std::mt19937 rng(7);
        words_.reserve(count + count / kTickEvery + 2);
        words_.push_back(Signs<Word>::kStartMeasure);
        for (size_t i = 0; i < count; ++i) {
            if (i % kTickEvery == kTickEvery - 1) words_.push_back(Signs<Word>::kMillisecondTick);
            words_.push_back(make(rng, i));
        }
        words_.push_back(Signs<Word>::kEndOfMeasure);
        write_sim_file(sim_file(), words_);
        reader_s_ = reader_alone_seconds(sim_file(), words_.size(), sizeof(Word), kReaderRuns);
    }

    const std::vector<Word>& words() const { return words_; }
    std::string sim_file() const { return files_.path("sim.txt"); }
    const std::string& dir() const { return files_.dir(); }
    // The median time of the reader alone on this set's file, measured
    // once when the set is made; negative when it failed.
    double reader_seconds() const { return reader_s_; }

private:
    static constexpr int kReaderRuns = 5;

    SimulatedDeviceFiles files_;
    std::vector<Word> words_;
    double reader_s_ = -1;
};

// The word set of the cases that run now. Only one is held at a time: a set
// of 100 Mi 32-bit words takes about 0.4 GB of memory and 0.9 GB of disk
// (one of 60 Mi 64-bit words 0.5 GB and 1 GB), and the cases are run set by
// set.
struct WordSetSlot {
    std::string name;
    std::shared_ptr<const void> set;
};
inline WordSetSlot& word_set_slot() {
    static WordSetSlot slot;
    return slot;
}

template <class Word, class Make>
const WordSet<Word>& held_word_set(const std::string& name, size_t count, Make make) {
    WordSetSlot& slot = word_set_slot();
    if (slot.name != name) {
        // The old set goes first, so that two never take room together.
        slot.set.reset();
        slot.name.clear();
        slot.set = std::make_shared<const WordSet<Word>>(count, make);
        slot.name = name;
    }
    return *static_cast<const WordSet<Word>*>(slot.set.get());
}

// A device opened through the C interface on one word file, closed with
// the object.
class Device {
public:
    template <class Word>
    Device(const WordSet<Word>& set, const std::string& ini_lines) : Device(set.sim_file(), set.dir(), ini_lines) {}
    Device(const std::string& sim_file, const std::string& dir, const std::string& ini_lines);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Negative when the device could not be opened.
    int handle() const { return handle_; }
    // The layout of the words the device's pipes hand out.
    zk_tdc_format output_format() const;

    // One measurement, started and waited for; false when it was refused or
    // did not end.
    bool measure();

private:
    static inline int next_id_ = 0;
    CompletionRecorder completion_{true};
    int handle_ = -1;
    size_t measurements_ = 0;
};

// What a road delivered, or what its bare loop computed: the events counted
// and a sum that depends on where each of them went (its cell, its word, its
// time), so that events in the wrong place do not pass as the same result.
struct Tally {
    uint64_t events = 0;
    uint64_t checksum = 0;

    bool operator==(const Tally& o) const { return events == o.events && checksum == o.checksum; }
    std::string describe() const;
};

// An image and an event stream filled by the same measurement.
struct TwoTallies {
    Tally image;
    Tally stream;

    bool operator==(const TwoTallies& o) const { return image == o.image && stream == o.stream; }
    uint64_t events() const { return image.events; }
    std::string describe() const;
};

inline uint64_t events_of(const Tally& t) { return t.events; }
inline uint64_t events_of(const TwoTallies& t) { return t.events(); }

// Whether a case's image must equal its bare loop's cell by cell, or only in
// its total (when the road moves events between cells by design).
enum class CellMatch { Exact, TotalOnly };

// The tally of an image or histogram of u32 cells.
Tally tally_of_cells(const uint32_t* cells, size_t count, CellMatch match);

// The tally of the next buffer of an image or histogram pipe; empty when
// none could be read.
std::optional<Tally> read_cells(int handle, int pipe, size_t count, CellMatch match);

// The client's buffer for the raw event stream: 4 MiB, made and touched
// once per case, so that the client is ready the moment a measurement
// starts (the stream drops what its pipe cannot take).
struct StreamBuffer {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(size_t{4} << 20);
};

// One measurement while a client thread drains the raw event stream in large
// reads; the tally of its data words (events) and their sum, or empty when
// the measurement failed. The stream's words are 32 or 64 bits wide, as the
// device's output format says.
std::optional<Tally> drain_one_measurement(Device& device, StreamBuffer& buffer);

// Ends a case whose device or pipe the library refused, with what was
// refused and the code the library returned.
void skip_open_failure(benchmark::State& state, const std::string& what, int code);

// Timing of the bare loop and of the whole road, turned into the counters.
struct Timings {
    double end_to_end_s = 0;
    double bare_s = 0;
    size_t runs = 0;
    // The reader alone's time for one measurement of the same words (the
    // median of the set's runs).
    double reader_s = 0;
};

void report(benchmark::State& state, const Timings& t, size_t words);

// Runs `work` once and returns its time; its result lands in `result`.
template <class Work, class Result>
double time_bare(Work work, Result& result) {
    const auto start = Clock::now();
    result = work();
    benchmark::DoNotOptimize(result);
    return seconds_since(start);
}

// The frame of every case, on a device that is open with its pipes:
// untimed warm-up measurements until the 128 MiB reader pipe has been
// filled once (the first pass of a device through it also touches its
// memory for the first time, which costs far more than the copies; a steady
// acquisition does not pay for that), then per iteration one measurement
// timed end to end by `measure` (its result, or empty when it failed) and
// the bare loop timed alone; both results must be equal. The set's
// reader-alone time stands beside them.
template <class Word, class Measure, class Bare>
void run_case(benchmark::State& state, const WordSet<Word>& set, Measure measure, Bare bare) {
    if (set.reader_seconds() < 0) return state.SkipWithError("the reader alone did not deliver the file's words");
    for (size_t k = 0; k < warm_up_measurements(set.words().size() * sizeof(Word)); ++k) {
        if (!measure()) return state.SkipWithError("warm-up measurement failed");
    }
    Timings t;
    t.reader_s = set.reader_seconds();
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto result = measure();
        const double elapsed = seconds_since(start);
        if (!result) return state.SkipWithError("measurement failed or its result could not be read");
        state.SetIterationTime(elapsed);
        t.end_to_end_s += elapsed;

        decltype(bare()) expected{};
        t.bare_s += time_bare(bare, expected);
        ++t.runs;
        if (!(*result == expected)) {
            state.SkipWithError(
                ("counts differ: end to end " + result->describe() + ", bare " + expected.describe()).c_str());
            return;
        }
        state.counters["events"] = static_cast<double>(events_of(expected));
    }
    report(state, t, set.words().size());
}

// What a case needs of the device's word layout to take its road: null
// when it has it, else what is missing.
using LayoutCheck = const char* (*)(const zk_tdc_format& output);

// One image or histogram case: the device, one pipe of u32 cells read back
// after each measurement; the bare loop fills `cells` of the same size.
template <class Word, class OpenPipe, class Bare>
void image_case(benchmark::State& state, const WordSet<Word>& set, const std::string& ini, size_t cell_count,
                OpenPipe open_pipe, Bare bare, CellMatch match = CellMatch::Exact, LayoutCheck check = nullptr) {
    ScratchCurrentDirectory scratch;
    Device device(set, ini);
    if (device.handle() < 0) return skip_open_failure(state, "device init", device.handle());
    if (check != nullptr) {
        if (const char* missing = check(device.output_format())) return state.SkipWithError(missing);
    }
    const int pipe = open_pipe(device.handle());
    if (pipe < 0) return skip_open_failure(state, "pipe open", pipe);
    std::vector<uint32_t> cells(cell_count);
    run_case(
        state, set,
        [&]() -> std::optional<Tally> {
            if (!device.measure()) return std::nullopt;
            return read_cells(device.handle(), pipe, cell_count, match);
        },
        [&] {
            std::fill(cells.begin(), cells.end(), 0);
            bare(set.words(), cells);
            return tally_of_cells(cells.data(), cells.size(), match);
        });
}

// Registers one case: one measurement is one iteration; its time is the
// wall time of the whole road, measured by hand since the work runs on the
// library's threads.
void add_case(const char* name, void (*run)(benchmark::State&));

// The image pipe of the delay-line cases: u32 cells, all channels and
// times, `side` x `side` cells from `offset` on both axes. `allocator` and
// `priv` give client buffers, as the GUI program uses them.
int open_xy_image(int handle, uint32_t offset, uint32_t side, zk_allocator_cb allocator = nullptr,
                  void* priv = nullptr);

} // namespace data_path
