#include "device/sim/FpgaDummy.h"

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
                                 const std::string& file_name, unsigned idle_read_wait_ms, bool new_signs)
    : acceptor_(acceptor), idle_read_wait_ms_(idle_read_wait_ms), finder32_(new_signs), finder64_(new_signs) {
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
    // An end still due from an interrupt belongs to the previous start.
    end_due_ = false;
    remaining_ = iterations_.load();
}

void CGPX_Dummy::FpgaDummy::interrupt() {
    remaining_ = 0;
    end_due_ = true;
}

int CGPX_Dummy::FpgaDummy::read_data(void* buffer, int size) {
    if (!generator_->fits(size)) return 0;
    if (end_due_.exchange(false)) return generator_->write_end_of_measure(buffer);
    if (remaining_ == 0) {
        // Answering at once would keep the reader and the processing busy
        // for as long as nothing comes.
        if (idle_read_wait_ms_ != 0) sleep_ms(idle_read_wait_ms_);
        return generator_->write(buffer);
    }

    const size_t capacity = static_cast<size_t>(size) / sizeof(uint32_t);
    const size_t stored = (this->*replay_)(static_cast<unsigned char*>(buffer), capacity);
    return static_cast<int>(stored * sizeof(uint32_t));
}
