#include "reader_alone.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace data_path {

namespace {

using Clock = std::chrono::steady_clock;

// As the device opens the simulated device: a read with nothing due waits
// this long before it answers with an empty sign.
constexpr unsigned kIdleReadWaitMs = 5;
// A measurement time far beyond what the replay takes: the file's end sign
// ends it.
constexpr int kLongMs = 600000;
// The processing thread's read sizes for 32- and 64-bit words.
constexpr size_t kReadBytes32 = 0x40000;
constexpr size_t kReadBytes64 = 0x80000;
constexpr auto kGiveUpAfter = std::chrono::seconds(600);

bool ends_with_end_sign(const unsigned char* tail, size_t word_size) {
    if (word_size == 8) {
        uint64_t w;
        std::memcpy(&w, tail, sizeof w);
        return w == 0xFFFFFFFFFFFFFFF0u;
    }
    uint32_t w;
    std::memcpy(&w, tail + 4, sizeof w);
    return w == 0xFFFFFFF0u;
}

} // namespace

ReaderAlone::ReaderAlone(const std::string& sim_file, size_t words, size_t word_size)
    : bytes_(words * word_size),
      word_size_(word_size),
      gpx_(std::make_shared<CGPX_Dummy>(0, "reader alone")),
      fpga_(std::make_shared<CGPX_Dummy::FpgaDummy>(gpx_, sim_file, kIdleReadWaitMs)),
      drain_(word_size == 8 ? kReadBytes64 : kReadBytes32) {
    fpga_->fpga_reset();
    // One pass through the file a start, as a measurement of one iteration.
    fpga_->reg_set(CGPX_Dummy::FpgaDummy::kIterationsRegister, 1);
    iFpgaErrorAcceptor& errors = *this;
    reader_ = std::make_unique<FpgaReader>(fpga_, *gpx_, pipe_, nullptr, errors);
    reader_->start_thread();
}

ReaderAlone::~ReaderAlone() = default;

int ReaderAlone::fpga_error(int) {
    failed_ = true;
    return 0;
}

double ReaderAlone::measure() {
    // The last 8 bytes drained, whatever the reads' sizes.
    unsigned char tail[8] = {};
    size_t got = 0;
    const auto start = Clock::now();
    reader_->start_measure(kLongMs);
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
}

} // namespace data_path
