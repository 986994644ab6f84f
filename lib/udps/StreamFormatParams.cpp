/*
 * Translates the client's bit layout of an event word into the masks and positions that the stream
 * pipes pack with. The time-data width decides between TDC and DLD words, and only the fields of
 * the chosen kind are filled in; the others keep their zero mask and so count as absent.
 */
#include "udps/StreamFormatParams.h"

namespace udps {

namespace {

// The mask is not shifted: offset 8 and length 4 give mask 0xF at position 8. Length 0 gives mask
// 0, which present() reports as absent.
template <class Word>
StreamField<Word> field(uint8_t offset, uint8_t length) {
    StreamField<Word> result;
    result.mask = field_mask<Word>(length);
    result.position = offset;
    return result;
}

} // namespace

template <class Word>
StreamFormatParams<Word> make_stream_format_params(const zk_tdc_format& format, bool flim_device) {
    StreamFormatParams<Word> params;
    params.time_tag = field<Word>(format.time_tag_offset, format.time_tag_length);
    params.start_counter = field<Word>(format.start_counter_offset, format.start_counter_length);
    params.kind = format.time_data_length != 0 ? ElementKind::Tdc : ElementKind::Dld;
    if (params.kind == ElementKind::Tdc) {
        params.time_data = field<Word>(format.time_data_offset, format.time_data_length);
        params.channel = field<Word>(format.channel_offset, format.channel_length);
        params.sign_counter = field<Word>(format.sign_counter_offset, format.sign_counter_length);
    } else {
        params.dif1 = field<Word>(format.dif1_offset, format.dif1_length);
        params.dif2 = field<Word>(format.dif2_offset, format.dif2_length);
        params.sum = field<Word>(format.sum_offset, format.sum_length);
        params.rst_counter = field<Word>(format.sign_counter_offset, format.sign_counter_length);
    }
    const unsigned both = ZK_FLOW_SEPARATORS | ZK_FLOW_STATISTICS;
    params.millis = (format.flow_flags & ZK_FLOW_MILLISECONDS) != 0;
    params.separators_with_statistics = (format.flow_flags & both) == both;
    params.flim = flim_device;
    return params;
}

// The template body is visible only here, so each word width needs its own instantiation.
template StreamFormatParams<uint32_t> make_stream_format_params<uint32_t>(const zk_tdc_format&, bool);
template StreamFormatParams<uint64_t> make_stream_format_params<uint64_t>(const zk_tdc_format&, bool);

} // namespace udps
