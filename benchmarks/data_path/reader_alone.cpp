#include "reader_alone.h"

#include "data_path_shared.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/pipes/Pipe3.h"
#include "device/fpga/iFpgaErrorAcceptor.h"
#include "device/sim/FpgaDummy.h"
#include "device/sim/GpxDummy.h"
#include "device/threads/FpgaReader.h"
#include "dp/StreamReadLoop.h"

namespace data_path {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kGiveUpAfter = std::chrono::seconds(600);

bool ends_with_end_sign(const unsigned char* tail, size_t word_size) {
    if (word_size == 8) {
        uint64_t w;
        std::memcpy(&w, tail, sizeof w);
        return w == Signs<uint64_t>::kEndOfMeasure;
    }
    uint32_t w;
    std::memcpy(&w, tail + 4, sizeof w);
    return w == Signs<uint32_t>::kEndOfMeasure;
}

// One rig: made, measured and dropped within one call of
// reader_alone_seconds.
class ReaderAlone : private device::iFpgaErrorAcceptor {
public:
    // Parses the file once, as the device does when it opens.
    ReaderAlone(const std::string& sim_file, size_t words, size_t word_size);
    ~ReaderAlone() override = default;
    ReaderAlone(const ReaderAlone&) = delete;
    ReaderAlone& operator=(const ReaderAlone&) = delete;

    // One measurement from the start to the last of its bytes out of the
    // pipe; its time in seconds, or a negative value when the reader failed,
    // the bytes did not all come or the last word was not the end sign.
    double measure();

private:
    int fpga_error(int code) override;
    // Back to idle, the pipe emptied of what the device replayed beyond the
    // measurement and the file rewound, so that the next one starts clean.
    void settle();

    size_t bytes_;
    size_t word_size_;
    std::shared_ptr<device::CGPX_Dummy> gpx_;
    std::shared_ptr<device::CGPX_Dummy::FpgaDummy> fpga_;
    Pipe3 pipe_{Pipe3::kDefaultSize};
    std::vector<unsigned char> drain_;
    std::atomic<bool> failed_{false};
    // Last: its thread ends before the objects it uses go.
    std::unique_ptr<device::FpgaReader> reader_;
};

ReaderAlone::ReaderAlone(const std::string& sim_file, size_t words, size_t word_size)
    : bytes_(words * word_size),
      word_size_(word_size),
      gpx_(std::make_shared<device::CGPX_Dummy>(0, "reader alone")),
      fpga_(std::make_shared<device::CGPX_Dummy::FpgaDummy>(gpx_, sim_file)),
      drain_(word_size == 8 ? dp::stream_buffer_size<uint64_t>() : dp::stream_buffer_size<uint32_t>()) {
    fpga_->fpga_reset();
    device::iFpgaErrorAcceptor& errors = *this;
    reader_ = std::make_unique<device::FpgaReader>(fpga_, *gpx_, pipe_, nullptr, errors);
    reader_->start_thread();
}

int ReaderAlone::fpga_error(int) {
    failed_ = true;
    return 0;
}

double ReaderAlone::measure() {
    // The last 8 bytes drained, whatever the reads' sizes.
    unsigned char tail[8] = {};
    size_t got = 0;
    const auto start = Clock::now();
    reader_->start_measure(static_cast<int>(kLongMs));
    while (got < bytes_) {
        const int n = pipe_.read(drain_.data(), std::min(drain_.size(), bytes_ - got), 1000);
        if (n == -17 && !failed_ && Clock::now() - start < kGiveUpAfter) continue;
        if (n < 0) break;
        const auto count = static_cast<size_t>(n);
        if (count >= sizeof tail) {
            std::memcpy(tail, drain_.data() + count - sizeof tail, sizeof tail);
        } else {
            std::memmove(tail, tail + count, sizeof tail - count);
            std::memcpy(tail + sizeof tail - count, drain_.data(), count);
        }
        got += count;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    settle();
    if (got != bytes_ || !ends_with_end_sign(tail, word_size_)) return -1;
    return elapsed;
}

void ReaderAlone::settle() {
    reader_->send_idle();
    const auto start = Clock::now();
    while (reader_->running() && Clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (pipe_.read(drain_.data(), drain_.size(), 0) > 0) {
    }
    // The reader is idle: the next read comes after the next start command.
    fpga_->fpga_reset();
}

} // namespace

size_t warm_up_measurements(size_t bytes) {
    const size_t pipe = Pipe3::kDefaultSize;
    return bytes == 0 ? 1 : std::max<size_t>(1, (pipe + bytes - 1) / bytes);
}

double reader_alone_seconds(const std::string& sim_file, size_t words, size_t word_size, int runs) {
    ReaderAlone rig(sim_file, words, word_size);
    for (size_t k = 0; k < warm_up_measurements(words * word_size); ++k) {
        if (rig.measure() < 0) return -1;
    }
    std::vector<double> times;
    for (int k = 0; k < runs; ++k) {
        const double t = rig.measure();
        if (t < 0) return -1;
        times.push_back(t);
    }
    if (times.empty()) return -1;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

} // namespace data_path
