/*
 * Writes generated words to disk for the simulated device, has the library replay them and reduces
 * what its pipes deliver to tallies that a bare loop's result can be compared with. The pipes must
 * be open before Device::measure is called: read_cells takes an image's cells once that has
 * returned, while drain_one_measurement empties the event stream from a second thread during it.
 * The times the caller gathers become counters in report.
 */
#include "data_path_shared.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace data_path {

// The environment is read once, at the first call, so the count stays the same for the whole run.
// Unset, 0 or text without a leading number gives 104857600.
size_t data_words() {
    static const size_t count = [] {
        const char* text = std::getenv("ZK_DATA_PATH_WORDS");
        const unsigned long long asked = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
        return asked != 0 ? static_cast<size_t>(asked) : size_t{100} << 20;
    }();
    return count;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

namespace {

template <class Word>
void write_words(const std::string& path, const std::vector<Word>& words) {
    static const char kHex[] = "0123456789ABCDEF";
    constexpr int kDigits = 2 * sizeof(Word);
    constexpr size_t kChunk = size_t{17} << 16;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) std::abort();
    std::vector<char> chunk;
    chunk.reserve(kChunk);
    for (size_t i = 0; i < words.size(); ++i) {
        const Word w = words[i];
        for (int k = kDigits - 1; k >= 0; --k) chunk.push_back(kHex[(w >> (4 * k)) & 0xF]);
        chunk.push_back('\n');
        // Written out as soon as another line might not fit, so the chunk never outgrows its
        // reserve: a 32-bit word takes 9 bytes, which puts the threshold at 1114112 - 9. The last
        // word sends the rest.
        if (chunk.size() >= kChunk - kDigits - 1 || i + 1 == words.size()) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size()) std::abort();
            chunk.clear();
        }
    }
}

// Drains the raw event stream of words of type Word.
template <class Word>
std::optional<Tally> drain_words(Device& device, StreamBuffer& buffer) {
    std::atomic<bool> ended{false};
    Tally tally;
    std::thread client([&] {
        unsigned char* bytes = buffer.bytes.data();
        const size_t capacity = buffer.bytes.size();
        // Bytes of a word that a read split, kept for the next one.
        size_t carried = 0;
        for (;;) {
            // Once the measurement has ended, the pipe holds all it will get:
            // the last reads need not wait, and an empty one is the end. Until
            // then an empty pipe is waited for in short slices, so that the
            // end is seen soon.
            const bool after_end = ended;
            // after_end is taken before this read. Looked at only after an empty read, it could
            // already be true for words that came in between, and they would stay in the pipe.
            const int got =
                zk_tdc_pipe_read2(device.handle(), bytes + carried, capacity - carried, after_end ? 0 : 2);
            if (got > 0) {
                const size_t have = carried + static_cast<size_t>(got);
                // With 32-bit words, 10 bytes make 2 whole words and leave 2 bytes, which move to
                // the front for the next read to complete.
                const size_t whole = have / sizeof(Word);
                // In locals and without a branch, so that the loop keeps
                // pace with the library: what the stream's pipe cannot take
                // while the client is busy is lost.
                uint64_t events = 0;
                uint64_t sum = 0;
                for (size_t k = 0; k < whole; ++k) {
                    Word w;
                    std::memcpy(&w, bytes + k * sizeof(Word), sizeof w);
                    const bool data = !Signs<Word>::is_sign(w);
                    events += data;
                    sum += data ? w : 0;
                }
                tally.events += events;
                tally.checksum += sum;
                carried = have - whole * sizeof(Word);
                std::memmove(bytes, bytes + whole * sizeof(Word), carried);
                continue;
            }
            if (got != -17 || after_end) break;
        }
    });
    const bool finished = device.measure();
    // Set even when the measurement failed, or the client would keep waiting on time-outs and the
    // join would not return. The tally is read only after the join, so it needs no lock.
    ended = true;
    client.join();
    if (!finished) return std::nullopt;
    return tally;
}

} // namespace

void write_sim_file(const std::string& path, const std::vector<uint32_t>& words) { write_words(path, words); }
void write_sim_file(const std::string& path, const std::vector<uint64_t>& words) { write_words(path, words); }

Device::Device(const std::string& sim_file, const std::string& dir, const std::string& ini_lines) {
    const std::string ini = dir + "/device_" + std::to_string(next_id_++) + ".ini";
    std::FILE* out = std::fopen(ini.c_str(), "w");
    if (out == nullptr) return;
    const std::string text = "[TDC]\nConfVsn=1\nSimulationDataFile=" + sim_file + "\n" + ini_lines;
    std::fputs(text.c_str(), out);
    std::fclose(out);
    handle_ = zk_tdc_init_inifile(ini.c_str());
    if (handle_ >= 0) zk_tdc_set_complete_callback2(handle_, &completion_, CompletionRecorder::callback);
}

// The body runs before completion_ is destroyed, so the recorder handed to the library still
// exists while the device closes.
Device::~Device() {
    if (handle_ >= 0) zk_tdc_deinit2(handle_);
}

zk_tdc_format Device::output_format() const {
    zk_tdc_format format{};
    if (zk_tdc_get_format2(handle_, &format) != 0) format = zk_tdc_format{};
    return format;
}

// completion_ is kept across measurements, so the wait is for the running number, 3 at the third
// call.
bool Device::measure() {
    ++measurements_;
    if (zk_tdc_start_measure2(handle_, kLongMs) != 0) return false;
    return completion_.wait_for(measurements_, std::chrono::seconds(600));
}

std::string Tally::describe() const {
    return std::to_string(events) + " events (checksum " + std::to_string(checksum) + ")";
}

std::string TwoTallies::describe() const { return "image " + image.describe() + ", stream " + stream.describe(); }

// The weight k + 1 makes cell 0 count too: cells 2, 0, 1 give 3 events and checksum 2 + 3 = 5;
// with the last event one cell lower it is 4. TotalOnly leaves just the events to compare.
Tally tally_of_cells(const uint32_t* cells, size_t count, CellMatch match) {
    Tally t;
    for (size_t k = 0; k < count; ++k) {
        t.events += cells[k];
        t.checksum += uint64_t{cells[k]} * (k + 1);
    }
    if (match == CellMatch::TotalOnly) t.checksum = 0;
    return t;
}

std::optional<Tally> read_cells(int handle, int pipe, size_t count, CellMatch match) {
    void* buffer = nullptr;
    if (zk_pipe_read2(handle, pipe, &buffer, 60000) < 0 || buffer == nullptr) return std::nullopt;
    return tally_of_cells(static_cast<const uint32_t*>(buffer), count, match);
}

std::optional<Tally> drain_one_measurement(Device& device, StreamBuffer& buffer) {
    if (device.output_format().total_bits == 64) return drain_words<uint64_t>(device, buffer);
    return drain_words<uint32_t>(device, buffer);
}

// end_to_end_s and bare_s are sums over all runs, reader_s is for one measurement. With 3 s end to
// end over 2 runs, 1 s bare and 1.2 s for the reader, ratio is 3 and over_reader 1.5 / 1.2 = 1.25.
void report(benchmark::State& state, const Timings& t, size_t words) {
    const double all = static_cast<double>(words) * static_cast<double>(t.runs);
    state.counters["words/s"] = benchmark::Counter(all, benchmark::Counter::kIsRate);
    state.counters["bare_words/s"] = all / t.bare_s;
    state.counters["ratio"] = t.end_to_end_s / t.bare_s;
    const double per_run = t.end_to_end_s / static_cast<double>(t.runs);
    state.counters["reader_words/s"] = static_cast<double>(words) / t.reader_s;
    state.counters["over_reader"] = per_run / t.reader_s;
}

void skip_open_failure(benchmark::State& state, const std::string& what, int code) {
    state.SkipWithError((what + " refused with " + std::to_string(code)).c_str());
}

void add_case(const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

// Offset 3584 and side 1024 take positions 3584 to 4607 on each axis; a reader of the pipe must
// count side * side cells.
int open_xy_image(int handle, uint32_t offset, uint32_t side, zk_allocator_cb allocator, void* priv) {
    zk_pipe_dld_image_xy_params_t p{};
    p.depth = ZK_DEPTH_U32;
    p.channel = -1;
    p.binning = {1, 1, 1};
    p.roi_offset = {offset, offset, 0};
    p.roi_size = {side, side, UINT64_MAX};
    p.allocator_priv = priv;
    p.allocator_cb = allocator;
    return zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &p);
}

} // namespace data_path
