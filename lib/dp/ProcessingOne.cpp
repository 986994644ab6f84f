/*
 * Sets up and runs data processing one for 32-bit or 64-bit words. The unpacker reads the stream
 * and works on three parts built before it: the control-sign table, the data-sign acceptor and the
 * processing chain. One template holds them for either word type, and the choice between the types
 * is made once, at set-up.
 */
#include "dp/ProcessingOne.h"

#include <cstdint>
#include <string>

#include "core/Log1.h"
#include "dp/InitError.h"
#include "dp/ProcessingChain.h"
#include "dp/StreamReadLoop.h"
#include "dp/signs/ControlSignTables.h"
#include "dp/unpack/FpgaStreamUnpacker.h"
#include "dp/unpack/UnpackerCesys.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/words/StreamFraming.h"
#include "vocabulary/contracts/iFpgaCapabilities.h"

namespace dp {

namespace {

template <class Word>
class ProcessingOneFor final : public ProcessingOne {
public:
    // The members are initialised in the order they are declared, whatever the order written here.
    // The unpacker is made last, in the body, because it is handed the three others by reference;
    // an exception there destroys them again.
    explicit ProcessingOneFor(iProcessingHost& host)
        : host_(host),
          table_(build_control_sign_table(host.device_type(), host.new_signs(), &host.capabilities())),
          data_(make_data_sign_acceptor<Word>(DataSignSetup{
              host.input_format(), host.device_type(), host.capabilities().sd_format_extension(), host.sd_format()})),
          chain_(build_processing_chain(host)) {
        log1().log_ii("proc chain: %s\n", chain_->describe().c_str());
        if (!vocabulary::frames_16_bit_units(host.device_class())) {
            // Devices that do not frame in 16-bit units take this unpacker at either word width.
            unpacker_ = make_unpacker<Word>(*chain_, table_, *data_);
        } else if constexpr (sizeof(Word) == 8) {
            // Decided at compile time by the word type, so the cesys unpacker below is
            // instantiated for 32-bit words only. The throw itself happens only for a device that
            // frames in 16-bit units.
            throw InitError("cesys device cannot operate on 64 bit stream");
        } else {
            unpacker_ = make_cesys_unpacker(*chain_, table_, *data_);
        }
    }

    void run() override { read_until_closed<Word>(host_, *unpacker_); }

private:
    // Destroyed in reverse: the unpacker first, then the chain, the data-sign
    // acceptor and the control-sign table.
    iProcessingHost& host_;
    // The chain and the unpacker depend on this order of declaration; moving a member changes both
    // construction and destruction.
    ControlSignTable table_;
    std::unique_ptr<iDataSignAcceptor<Word>> data_;
    std::unique_ptr<iDataElementAcceptor> chain_;
    std::unique_ptr<iUnpacker> unpacker_;
};

} // namespace

std::unique_ptr<ProcessingOne> set_up_processing_one(iProcessingHost& host, bool wide_words) {
    if (wide_words) return std::make_unique<ProcessingOneFor<uint64_t>>(host);
    return std::make_unique<ProcessingOneFor<uint32_t>>(host);
}

} // namespace dp
