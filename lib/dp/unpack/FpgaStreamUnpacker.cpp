/*
 * Builds the data-sign acceptor for a device's input format by choosing among extractor sequences
 * fixed at compile time. The time-data length, then the device and SD type, select a branch; that
 * branch makes its main extractor and pairs it with the matching end step. Both kinds of word then
 * share one helper, which puts the optional fields in front and wraps the sequence in an acceptor.
 * Set-ups that cannot be served throw before any acceptor exists.
 */
#include "dp/unpack/FpgaStreamUnpacker.h"

#include <utility>

#include "core/Log1.h"
#include "core/errors.h"
#include "dp/InitError.h"
#include "dp/unpack/DataSignAcceptor.h"
#include "dp/unpack/FieldExtractors.h"
#include "vocabulary/words/DetectorKinds.h"

// Every combination of extractors that an input format can ask for is
// compiled here into its own unpacker loop; the format only picks one.
namespace dp {

namespace {

// The argument order is the order in which the steps run, and the last one must be an end step,
// since Pipeline takes its Element type from it.
template <class W, class... Steps>
std::unique_ptr<iDataSignAcceptor<W>> acceptor_of(Steps... steps) {
    using Extract = fe::Pipeline<W, Steps...>;
    return std::make_unique<DataSignAcceptor<W, Extract>>(Extract(std::move(steps)...));
}

// Runs the start counter and the time tag, where the format has them, before
// the main extractor: start counter first, then tag.
template <class W, class Main, class End>
std::unique_ptr<iDataSignAcceptor<W>> with_counter_and_tag(const zk_tdc_format& format, Main main, End end) {
    const fe::ValueExtractor<W, fe::Field::StartCounter> counter(
        fe::FieldPlace<W>::of_width(format.start_counter_offset, format.start_counter_length));
    const fe::ValueExtractor<W, fe::Field::Tag> tag(fe::FieldPlace<W>::of_width(format.time_tag_offset,
                                                                                format.time_tag_length));
    // Length 0 means the field is absent. Its mask would be 0 too, so leaving the step out gives
    // the same zero from the work record without the work per word.
    const bool has_counter = format.start_counter_length != 0;
    const bool has_tag = format.time_tag_length != 0;
    if (has_counter && has_tag) return acceptor_of<W>(counter, tag, std::move(main), end);
    if (has_counter) return acceptor_of<W>(counter, std::move(main), end);
    if (has_tag) return acceptor_of<W>(tag, std::move(main), end);
    // For 32-bit RD words this is exactly the type PlainRd32, for which FourElements has its SSE2
    // form; an added step here would lose that match.
    return acceptor_of<W>(std::move(main), end);
}

template <class W>
std::unique_ptr<iDataSignAcceptor<W>> rd_acceptor(const zk_tdc_format& format) {
    const fe::TimeChannelExtractor<W> main(fe::FieldPlace<W>::of_width(format.time_data_offset,
                                                                       format.time_data_length),
                                           fe::FieldPlace<W>::of_width(format.channel_offset, format.channel_length));
    return with_counter_and_tag<W>(format, main, fe::EndRd<W>{});
}

template <class W>
std::unique_ptr<iDataSignAcceptor<W>> prima_acceptor(const DataSignSetup& setup) {
    // The layout tables are indexed without a bounds check, so the format has to be tested first.
    if (!fe::sd_format_known(setup.sd_format)) {
        if constexpr (sizeof(W) == 8) {
            throw error::NotImplemented("dp\\FpgaStreamUnpacker[89]: sd format is not supported");
        } else {
            throw error::NotImplemented("dp\\FpgaStreamUnpacker[46]: sd format is not supported");
        }
    }
    const fe::SdPrimaExtractor<W> main(fe::sd_prima_layout<W>(setup.sd_format));
    return with_counter_and_tag<W>(setup.input, main, fe::EndSd<W>{});
}

template <class W>
std::unique_ptr<iDataSignAcceptor<W>> secunda_acceptor(const DataSignSetup& setup) {
    // This must be decided at compile time: SdSecundaExtractor takes 32-bit words and records
    // only, so the other branch would not compile for 64 bits.
    if constexpr (sizeof(W) == 8) {
        (void)setup;
        throw error::NotImplemented("dp\\FpgaStreamUnpacker[144]: No device supports sd secunda in 64 bit mode");
    } else {
        if (!fe::sd_format_known(setup.sd_format)) {
            throw error::NotImplemented("dp\\FpgaStreamUnpacker[136]: sd format is not supported");
        }
        const auto format = static_cast<size_t>(setup.sd_format);
        // The high shift equals the width of the low sum. In format 0 that is 13 bits, so a high
        // word of 3 followed by a low sum of 5 gives 3 * 8192 + 5 = 24581.
        const fe::SdSecundaExtractor main(fe::sd_secunda_layout(setup.sd_format), fe::kSdSecundaHighShift[format]);
        return with_counter_and_tag<W>(setup.input, main, fe::EndSd<W>{});
    }
}

} // namespace

template <class W>
std::unique_ptr<iDataSignAcceptor<W>> make_data_sign_acceptor(const DataSignSetup& setup) {
    // SD words are the ones without a time-data field.
    if (setup.input.time_data_length != 0) return rd_acceptor<W>(setup.input);
    // Reached only without time data; a FLIM device whose format has it was served as RD above.
    if (setup.device_type == vocabulary::kDevTypeFLIM) {
        log1().log_ii("flim is unimplemented, failure\n");
        throw InitError();
    }
    switch (setup.sd_type) {
    case kSdTypePrima: return prima_acceptor<W>(setup);
    case kSdTypeSecunda: return secunda_acceptor<W>(setup);
    default: log1().log_ii("unsupported sd type, failure\n"); throw InitError();
    }
}

template <class W>
std::unique_ptr<iUnpacker> make_unpacker(iDataElementAcceptor& chain, const ControlSignTable& table,
                                         iDataSignAcceptor<W>& data) {
    // The pipeline type is hidden behind the interface here, so the acceptor itself has to make
    // the unpacker.
    return data.make_unpacker(chain, table);
}

// The template bodies are in this source file, so other sources can link only against the two word
// widths instantiated here.
template std::unique_ptr<iDataSignAcceptor<uint32_t>> make_data_sign_acceptor<uint32_t>(const DataSignSetup&);
template std::unique_ptr<iDataSignAcceptor<uint64_t>> make_data_sign_acceptor<uint64_t>(const DataSignSetup&);
template std::unique_ptr<iUnpacker> make_unpacker<uint32_t>(iDataElementAcceptor&, const ControlSignTable&,
                                                            iDataSignAcceptor<uint32_t>&);
template std::unique_ptr<iUnpacker> make_unpacker<uint64_t>(iDataElementAcceptor&, const ControlSignTable&,
                                                            iDataSignAcceptor<uint64_t>&);

} // namespace dp
