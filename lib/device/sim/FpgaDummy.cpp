#include "device/sim/FpgaDummy.h"

#include <utility>

#include "core/Log1.h"
#include "device/sim/SimWordFile.h"
#include "vocabulary/shared/StartLedger.h"

namespace device {

CGPX_Dummy::FpgaDummy::FpgaDummy(const std::shared_ptr<CGPX_Dummy_::iFpgaIterationsListenerAcceptor>& acceptor,
                                 const std::string& file_name)
    : acceptor_(acceptor) {
    SimWordFile file = load_sim_word_file(file_name);
    if (file.stopped_at_line != 0)
        log1().log_ee("simulation data file %s: line %zu is not hexadecimal; replaying the %zu values before it\n",
                      file_name.c_str(), file.stopped_at_line, file.reads.size());

    wide_ = file.width == SimWordFile::Width::Bits64;
    cycle_ = CGPX_Dummy_::ReplayCycle(file.reads, wide_);
    if (wide_) {
        register29_ = std::make_unique<CGPX_Dummy_::Register29For64BitFiles>();
    } else {
        register29_ = std::make_unique<CGPX_Dummy_::Register29For32BitFiles>();
    }

    if (acceptor) acceptor->set_listener(this);
    set_ready();
}

CGPX_Dummy::FpgaDummy::~FpgaDummy() {
    if (auto acceptor = acceptor_.lock()) acceptor->remove_listener(this);
}

bool CGPX_Dummy::FpgaDummy::fpga_reset() {
    cycle_.seek(0);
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
    if (ledger_ != nullptr) {
        if (start_ != 0) {
            const vocabulary::StartLedger::Resume resume = ledger_->resume();
            if (resume.after_end && resume.offset >= start_offset_ && resume.offset - start_offset_ <= delivered_) {
                cycle_.seek(start_position_ + (resume.offset - start_offset_));
            } else {
                cycle_.seek(0);
            }
        }
        start_ = ledger_->newest_start(start_offset_);
    }
    start_position_ = cycle_.position();
    delivered_ = 0;
    delivering_ = true;
}

void CGPX_Dummy::FpgaDummy::interrupt() {
    if (!delivering_) return;
    delivering_ = false;
    if (ledger_ != nullptr && start_ != 0) ledger_->stream_stopped_at(start_, start_offset_ + delivered_);
}

int CGPX_Dummy::FpgaDummy::read_data(void* buffer, int size) {
    const int word = wide_ ? 8 : 4;
    if (size < word || !delivering_) return 0;
    // A file replays at memory speed: without a bound the stream would run
    // up to the byte pipe's size ahead of the processing, and all of it
    // past a start's end would be replayed only to be dropped.
    if (ledger_ != nullptr && start_offset_ + delivered_ >= ledger_->taken() + kMostAhead) return 0;
    const size_t count = static_cast<size_t>(size) / sizeof(uint32_t) * sizeof(uint32_t);
    cycle_.copy(static_cast<unsigned char*>(buffer), count);
    delivered_ += count;
    return static_cast<int>(count);
}

} // namespace device
