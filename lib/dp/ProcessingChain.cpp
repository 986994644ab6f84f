/*
 * Gathers the inputs of the chain of data processing one and hands them to the chain builder. The
 * reference channels come from the configuration, while the chain's settings, its output and the
 * acceptor of measurement ends come from the host. The bulk choice is made from the settings, so
 * these are read before it.
 */
#include "dp/ProcessingChain.h"

#include <string>

#include "config/ConfigKeys.h"
#include "config/IConfiguration.h"
#include "config/ReadNow.h"
#include "core/errors.h"
#include "dp/bulk/BulkFileParam.h"
#include "dp/chain/DataElementsAcceptorChainBuilder.h"
#include "dp/iProcessingHost.h"
#include "vocabulary/contracts/iFpgaCapabilities.h"

namespace dp {

namespace {

ReferenceChannels reference_channels(const IConfiguration& config) {
    ReferenceChannels references{};
    // The index is appended to the key as a decimal number, so slot 3 reads the key ending in 3;
    // -1 is the default handed to each read.
    for (size_t i = 0; i < references.size(); ++i)
        references[i] = config::read_now<int>(config, config::keys::tdc::kReferenceChannel + std::to_string(i), -1);
    return references;
}

// A bulk file is written only while debugging a real device: the simulated
// device replays a word file already.
std::unique_ptr<bulk_file::iParam> bulk_file_param(iProcessingHost& host, const ProcessingSettings::Bulk& bulk) {
    // Tested before the word width, so that a width such as 48 bits stops the set-up only when a
    // bulk file would really be written.
    if (bulk.debug_level == 0 || !bulk.save_bulk || bulk.simulation) return std::make_unique<bulk_file::NoBulkFile>();
    const zk_tdc_format& format = host.input_format();
    if (format.total_bits != 32 && format.total_bits != 64)
        throw error::NotImplemented("DLD[4075]: total bits length not 32 or 64 bit");
    // The check above leaves only two widths, so a false flag here means 64-bit words.
    return std::make_unique<bulk_file::BulkFileParam>(
        bulk.file_name, &format, host.capabilities().make_sign_packer_ctor(format.total_bits == 32));
}

} // namespace

std::unique_ptr<iDataElementAcceptor> build_processing_chain(iProcessingHost& host) {
    const ReferenceChannels references = reference_channels(host.configuration());
    const ChainSettings settings = host.chain_settings();
    // Owned by this call and destroyed on return: the chain may use it only while it is being
    // built.
    const std::unique_ptr<bulk_file::iParam> bulk = bulk_file_param(host, settings.bulk);
    return build_acceptor_chain(settings, references, host.output(), host.end_of_measure_acceptor(), *bulk);
}

} // namespace dp
