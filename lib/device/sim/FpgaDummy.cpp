#include "device/sim/FpgaDummy.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/Log1.h"
#include "core/mt.h"
#include "device/sim/SimWordFile.h"

template <class Reader, class Finder>
size_t CGPX_Dummy::FpgaDummy::replay_with(unsigned char* out, size_t capacity) {
    // The concrete types let the per-value calls of the loop inline, and the
    // count is kept locally for the read.
    int expected = remaining_.load();
    int due = expected;
    const size_t stored =
        CGPX_Dummy_::replay(static_cast<Reader&>(*reader_), static_cast<Finder&>(*finder_), due, out, capacity);
    // A start that came in meanwhile wins.
    remaining_.compare_exchange_strong(expected, due);
    return stored;
}

CGPX_Dummy::FpgaDummy::FpgaDummy(const std::shared_ptr<CGPX_Dummy_::iFpgaIterationsListenerAcceptor>& acceptor,
                                 const std::string& file_name, unsigned idle_read_wait_ms,
                                 const CGPX_Dummy_::StreamReading& reading)
    : acceptor_(acceptor), idle_read_wait_ms_(idle_read_wait_ms), finder32_(reading), finder64_(reading) {
    SimWordFile file = load_sim_word_file(file_name);
    if (file.stopped_at_line != 0)
        log1().log_ee("simulation data file %s: line %zu is not hexadecimal; replaying the %zu values before it\n",
                      file_name.c_str(), file.stopped_at_line, file.reads.size());

    if (file.width == SimWordFile::Width::Bits32) {
        reader_ = std::make_unique<FileReader32>(std::move(file.reads), finder32_);
        replay_ = &FpgaDummy::replay_with<FileReader32, EndOfStreamFinder32>;
        register29_ = std::make_unique<CGPX_Dummy_::Register29For32BitFiles>();
    } else {
        finder_ = &finder64_;
        generator_ = &empty64_;
        reader_ = std::make_unique<FileReader64>(std::move(file.reads), finder64_);
        replay_ = &FpgaDummy::replay_with<FileReader64, EndOfStreamFinder64>;
        register29_ = std::make_unique<CGPX_Dummy_::Register29For64BitFiles>();
    }

    if (acceptor) acceptor->set_listener(this);
    set_ready();
}

CGPX_Dummy::FpgaDummy::~FpgaDummy() {
    if (auto acceptor = acceptor_.lock()) acceptor->remove_listener(this);
}

void CGPX_Dummy::FpgaDummy::read_as(const CGPX_Dummy_::StreamReading& reading) {
    finder32_ = EndOfStreamFinder32(reading);
    finder64_ = EndOfStreamFinder64(reading);
}

bool CGPX_Dummy::FpgaDummy::fpga_reset() {
    reader_->rewind();
    return true;
}

bool CGPX_Dummy::FpgaDummy::reg_set_impl(uint32_t address, uint32_t value) {
    if (address == kIterationsRegister) {
        iterations_ = static_cast<int>(value);
        if (auto acceptor = acceptor_.lock()) acceptor->set_iterations(static_cast<int>(value));
    }
    return true;
}

bool CGPX_Dummy::FpgaDummy::reg_get_impl(uint32_t address, uint32_t& value) {
    value = address == kRegisterSizeProbe ? register29_->value() : 0;
    return true;
}

void CGPX_Dummy::FpgaDummy::start() {
    // An interrupt not yet served belongs to the previous start; closing
    // words already begun are still delivered first.
    end_due_ = false;
    finder_->measurement_started();
    remaining_ = iterations_.load();
}

void CGPX_Dummy::FpgaDummy::interrupt() {
    remaining_ = 0;
    end_due_ = true;
}

size_t CGPX_Dummy::FpgaDummy::deliver_closing(unsigned char* out, size_t capacity) {
    const size_t count = std::min(capacity, closing_.size() - closing_sent_);
    std::memcpy(out, closing_.data() + closing_sent_, count * sizeof(uint32_t));
    closing_sent_ += count;
    if (closing_sent_ == closing_.size()) {
        closing_.clear();
        closing_sent_ = 0;
    }
    return count;
}

int CGPX_Dummy::FpgaDummy::read_data(void* buffer, int size) {
    if (!generator_->fits(size)) return 0;
    const size_t capacity = static_cast<size_t>(size) / sizeof(uint32_t);
    auto* out = static_cast<unsigned char*>(buffer);
    if (closing_.empty() && end_due_.exchange(false)) {
        // Made on the reader thread, which alone moves the replay on.
        const uint32_t high_half = finder_->high_half_due() ? reader_->next() : 0;
        closing_ = finder_->close(high_half);
    }
    if (!closing_.empty()) return static_cast<int>(deliver_closing(out, capacity) * sizeof(uint32_t));
    if (remaining_ == 0) {
        // Answering at once would keep the reader and the processing busy
        // for as long as nothing comes.
        if (idle_read_wait_ms_ != 0) sleep_ms(idle_read_wait_ms_);
        return generator_->write(buffer);
    }

    const size_t stored = (this->*replay_)(out, capacity);
    return static_cast<int>(stored * sizeof(uint32_t));
}
