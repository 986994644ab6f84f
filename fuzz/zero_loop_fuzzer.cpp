// Data processing zero's word loop, fed as the byte pipe feeds it: the loop
// runs until the producer closes and reads the input in pieces. The first
// input byte picks one of a few device set-ups, the second the piece size
// and the flags the device leaves at a start; the rest is the byte stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dp/transform/Transformation.h"
#include "dp/zero/LoopImage.h"
#include "dp/zero/ZeroLoop.h"
#include "dp/zero/ZeroTestHost.h"
#include "udps/BufferPipeList.h"
#include "udps/Pipe.h"
#include "udps/StreamDataPipe.h"

namespace {

using zero_test::LoopImage;
using zero_test::ZeroTestHost;

void tdc_default(ZeroTestHost&) {}

// Chrono stack, burst averaging and time sorting over a look-ahead, with the
// new signs.
void tdc_extras(ZeroTestHost& host) {
    host.settings.new_signs = true;
    host.settings.timing.extended_time_range = true;
    host.settings.look_ahead_depth = 4;
    host.settings.chrono_stack = true;
    host.settings.chrono_references.fill(-1);
    host.settings.chrono_references[1] = 0;
    host.settings.burst_count = 2;
    host.settings.burst_max_gap = 10;
    host.settings.edge_offsets_on = true;
    host.settings.edge_offsets = {10, 20, 30};
    host.settings.common_edge_offset = 5;
}

// 32-bit TDC words with the time above the channel, a time tag between
// them and a binning of 4.
void tdc_tagged(ZeroTestHost& host) {
    zk_tdc_format& f = host.settings.input;
    f.channel_offset = 0;
    f.channel_length = 4;
    f.time_tag_offset = 4;
    f.time_tag_length = 8;
    f.time_data_offset = 12;
    f.time_data_length = 20;
    host.settings.output = f;
    host.settings.timing.time_binning_shift = 2;
}

// 64-bit TDC words with a time tag and a start counter, extended time range.
void tdc_wide(ZeroTestHost& host) {
    zk_tdc_format& f = host.settings.input;
    f.total_bits = 64;
    f.time_tag_offset = 32;
    f.time_tag_length = 24;
    f.start_counter_offset = 56;
    f.start_counter_length = 8;
    host.settings.output = f;
    host.settings.timing.extended_time_range = true;
    host.settings.expected_subdevices = 3;
}

// 32-bit TDC words with a 10-bit start counter between the time and a
// time tag; TDC:RD_Format 0 extends it by the epochs, -4 takes it as it is,
// -1 gives it the 8-bit scheme's time.
template <int kRdFormat>
void tdc_start_counter(ZeroTestHost& host) {
    zk_tdc_format& f = host.settings.input;
    f.channel_offset = 28;
    f.channel_length = 4;
    f.time_data_offset = 0;
    f.time_data_length = 14;
    f.start_counter_offset = 14;
    f.start_counter_length = 10;
    f.time_tag_offset = 24;
    f.time_tag_length = 4;
    host.settings.output = f;
    host.settings.rd_format = kRdFormat;
    host.settings.timing.time_binning_shift = kRdFormat == 0 ? 1 : 0;
}

void dca(ZeroTestHost& host) {
    tdc_wide(host);
    host.settings.device_type = vocabulary::kDevTypeDCA;
    host.settings.dca_bin = 100;
    host.settings.dca_window = 500;
}

// Delay-line words carrying dif1, dif2 and sum.
void dld_words(ZeroTestHost& host) {
    host.settings.device_type = vocabulary::kDevType2DDLD;
    zero_test::use_delay_line_words(host);
    // Placed as a device places them: wraps below the region offsets, taken
    // from the field centres, pre-offsets and shifts binned.
    device::DldParams& d = host.dld_block;
    d.field_shift_x = d.field_shift_y = 10;
    d.field_shift_t = 12;
    d.extent_x = d.extent_y = 512;
    d.roi_block_x.offset = 40;
    d.roi_block_y.offset = 7;
    d.roi_block_t.offset = 100;
    d.offset_x = 4096;
    d.offset_y = -30;
    d.shift_x = 999;
    d.shift_y = -3;
    d.binning.x = 1;
    d.binning.y = 2;
    host.settings.dld_words =
        dp::dld_word_settings(dp::delay_line_settings(d, host.dev).words, host.settings.dld_words);
}

void dld_wide_words(ZeroTestHost& host) {
    host.settings.device_type = vocabulary::kDevType2DDLD;
    zero_test::use_wide_delay_line_words(host);
    host.settings.timing.extended_time_range = true;
}

// TDC words of a two-dimensional delay line: hits assembled into events.
void dld_hits(ZeroTestHost& host) {
    host.settings.device_type = vocabulary::kDevType2DDLD;
    for (int32_t k = 0; k < 4; ++k) host.dld_block.channel_roles[static_cast<size_t>(k)] = k;
    host.settings.multi_hit_depth = 3;
    host.settings.debug_level = 1;
    host.dld_block.offset_x = -64;
    host.dld_block.shift_x = 2048;
    host.dld_block.binning.x = 3;
    host.dld_block.binning.y = 40;
    host.dev.histo_time_offset = 7;
    host.dev.histo_time_modulo = 3200;
}

// One-dimensional delay lines: pairs of a line's two ends.
void dld_pairs(ZeroTestHost& host) {
    host.settings.device_type = vocabulary::kDevType1DDLD;
    host.dld_block.windows[0].time_dif1_min = -100;
    host.dld_block.windows[0].time_dif1_max = 100;
    host.settings.debug_level = 1;
}

// TDC words of a two-dimensional delay line assembled into single-hit
// quads: times of 12 bits, so that many quads fall into the windows, a time
// tag, channels 4 to 7 named by no position, subdevices placed apart.
void dld_quads(ZeroTestHost& host) {
    host.settings.device_type = vocabulary::kDevType2DDLD;
    zk_tdc_format& f = host.settings.input;
    f.time_data_length = 12;
    f.time_tag_offset = 12;
    f.time_tag_length = 4;
    host.settings.output = f;
    host.settings.time_tag_mode = 2;
    host.settings.channel_stride = 64;
    for (size_t k = 0; k < 8; ++k)
        host.dld_block.channel_roles[k] = k < 4 ? static_cast<int32_t>(k) : vocabulary::kChannelRoleNone;
    host.dld_block.windows[0].sum_dif_min = -1000;
    host.dld_block.offset_x = -64;
    host.dld_block.shift_x = 2048;
    host.dld_block.shift_y = 4096;
    host.dld_block.binning.y = 1;
    host.dev.histo_time_offset = 7;
    host.dev.histo_time_modulo = 3200;
}

// The same hits in 64-bit words: the time tag of 32 bits above the time,
// the channel at the top.
void dld_wide_quads(ZeroTestHost& host) {
    dld_quads(host);
    zk_tdc_format& f = host.settings.input;
    f.total_bits = 64;
    f.channel_offset = 60;
    f.time_tag_length = 32;
    host.settings.output = f;
}

// The same hits without a time tag: the quads' events are then built in
// their run's slots directly.
void dld_untagged_quads(ZeroTestHost& host) {
    dld_quads(host);
    host.settings.input.time_tag_length = 0;
    host.settings.output.time_tag_length = 0;
    host.settings.timing.time_binning_shift = 1;
}

// The same hits found by the multi-hit finder, four deep.
void dld_multi_hit_quads(ZeroTestHost& host) {
    dld_quads(host);
    host.settings.multi_hit_depth = 4;
}

void dld_wide_multi_hit_quads(ZeroTestHost& host) {
    dld_wide_quads(host);
    host.settings.multi_hit_depth = 2;
}

// Multi-hit quads with a channel field of 12 bits: a channel above 1023
// switches multi-hit off until the next start.
void dld_multi_hit_wide_channels(ZeroTestHost& host) {
    dld_multi_hit_quads(host);
    zk_tdc_format& f = host.settings.input;
    f.time_tag_length = 0;
    f.channel_offset = 20;
    f.channel_length = 12;
    host.settings.output = f;
    host.settings.multi_hit_depth = 5;
}

// Four time offsets above the sums: the quads' sums fold from below 0. Four
// offsets are a whole number of periods (100 bins), so the events must be
// those of the same hits without an offset. 12-bit times sum to at most
// 16380 (before the epochs), 28-bit ones to about 2^30.
constexpr int32_t kFarOffset12 = 25 * 200;
constexpr int32_t kFarOffset28 = 25 << 24;

void dld_hits_far_offset(ZeroTestHost& host) {
    dld_hits(host);
    host.dev.histo_time_offset = kFarOffset28;
}

void dld_quads_far_offset(ZeroTestHost& host) {
    dld_quads(host);
    host.dev.histo_time_offset = kFarOffset12;
}

void dld_wide_quads_far_offset(ZeroTestHost& host) {
    dld_wide_quads(host);
    host.dev.histo_time_offset = kFarOffset12;
}

void dld_multi_hit_quads_far_offset(ZeroTestHost& host) {
    dld_multi_hit_quads(host);
    host.dev.histo_time_offset = kFarOffset12;
}

void flim(ZeroTestHost& host) { host.settings.device_type = vocabulary::kDevTypeFLIM; }

// The older FLIM sign stream: no time-data field.
void older_flim(ZeroTestHost& host) {
    host.settings.device_type = vocabulary::kDevTypeFLIM;
    host.settings.input.time_data_length = 0;
    host.settings.dld_words.data_word_mode = 1;
}

struct Config {
    void (*configure)(ZeroTestHost&);
    bool wide;
    dp::ZeroVariant variant;
    // The set-up has a shorter road for plain data words, taken only while
    // no client word is wanted: the input also runs with a client consumer
    // (the general road), and both must give the same events.
    bool compare_roads = false;
    // Plain delay-line words may also be binned straight through an image's
    // stage: the input also runs into an image beside a second one, which
    // makes the loop hand its events over as records, and both images must
    // come out the same.
    bool compare_images = false;
    // The time offset folds away (four offsets are whole periods): the
    // input also runs without it, and both must give the same events.
    bool offset_folds_away = false;
};

constexpr Config kConfigs[] = {
    {tdc_default, false, dp::ZeroVariant::Zero, true},
    {tdc_extras, false, dp::ZeroVariant::Zero},
    {tdc_wide, true, dp::ZeroVariant::Zero, true},
    {dca, true, dp::ZeroVariant::Zero},
    {dld_words, false, dp::ZeroVariant::Zero, true, true},
    {dld_words, false, dp::ZeroVariant::Two},
    {dld_wide_words, true, dp::ZeroVariant::Two},
    {dld_hits, false, dp::ZeroVariant::Zero, true},
    {dld_hits, false, dp::ZeroVariant::Two, true},
    {dld_pairs, false, dp::ZeroVariant::Zero},
    {flim, false, dp::ZeroVariant::Zero},
    {older_flim, false, dp::ZeroVariant::Zero},
    {tdc_tagged, false, dp::ZeroVariant::Zero, true},
    {tdc_start_counter<0>, false, dp::ZeroVariant::Zero, true},
    {tdc_start_counter<-4>, false, dp::ZeroVariant::Zero, true},
    {tdc_start_counter<-1>, false, dp::ZeroVariant::Zero, true},
    {dld_quads, false, dp::ZeroVariant::Zero, true},
    {dld_quads, false, dp::ZeroVariant::Two, true},
    {dld_untagged_quads, false, dp::ZeroVariant::Zero, true},
    {dld_untagged_quads, false, dp::ZeroVariant::Two, true},
    {dld_wide_quads, true, dp::ZeroVariant::Zero, true},
    {dld_multi_hit_quads, false, dp::ZeroVariant::Zero, true},
    {dld_multi_hit_quads, false, dp::ZeroVariant::Two, true},
    {dld_wide_multi_hit_quads, true, dp::ZeroVariant::Zero, true},
    {dld_wide_multi_hit_quads, true, dp::ZeroVariant::Two, true},
    {dld_multi_hit_wide_channels, false, dp::ZeroVariant::Zero, true},
    {dld_hits_far_offset, false, dp::ZeroVariant::Zero, true, false, true},
    {dld_hits_far_offset, false, dp::ZeroVariant::Two, true, false, true},
    {dld_quads_far_offset, false, dp::ZeroVariant::Zero, true, false, true},
    {dld_quads_far_offset, false, dp::ZeroVariant::Two, true, false, true},
    {dld_wide_quads_far_offset, true, dp::ZeroVariant::Zero, true, false, true},
    {dld_multi_hit_quads_far_offset, false, dp::ZeroVariant::Zero, true, false, true},
    {dld_multi_hit_quads_far_offset, false, dp::ZeroVariant::Two, true, false, true},
};
constexpr size_t kConfigCount = sizeof kConfigs / sizeof kConfigs[0];

template <class Word, dp::ZeroVariant V>
void run(ZeroTestHost& host) {
    dp::ZeroLoop<Word, V> loop(host);
    loop.run();
}

// The input as the device would hand it: pieces of 1 to 128 bytes, cut
// anywhere, as the byte pipe may hand them.
void feed(ZeroTestHost& host, const Config& config, const uint8_t* data, size_t size, bool without_offset = false) {
    config.configure(host);
    if (without_offset) host.dev.histo_time_offset = 0;
    const size_t piece = (data[1] & 0x7F) + 1;
    if (data[1] & 0x80) {
        host.shared.flag = 1;
        host.shared.first_flags[0] = 0;
        host.shared.second_flags[0] = 0;
    }
    for (size_t next = 2; next < size; next += piece) {
        const size_t n = std::min(piece, size - next);
        host.stream.add_piece(std::vector<unsigned char>(data + next, data + next + n));
    }
    if (config.wide) {
        if (config.variant == dp::ZeroVariant::Two)
            run<uint64_t, dp::ZeroVariant::Two>(host);
        else
            run<uint64_t, dp::ZeroVariant::Zero>(host);
    } else {
        if (config.variant == dp::ZeroVariant::Two)
            run<uint32_t, dp::ZeroVariant::Two>(host);
        else
            run<uint32_t, dp::ZeroVariant::Zero>(host);
    }
}

bool same_tdc(const udps::TdcEventRecord& a, const udps::TdcEventRecord& b) {
    return a.subdevice == b.subdevice && a.channel == b.channel && a.start_counter == b.start_counter &&
           a.time_tag == b.time_tag && a.time_data == b.time_data && a.master_rst_counter == b.master_rst_counter;
}

bool same_dld(const udps::DldEventRecord& a, const udps::DldEventRecord& b) {
    return a.subdevice == b.subdevice && a.channel == b.channel && a.start_counter == b.start_counter &&
           a.time_tag == b.time_tag && a.dif1 == b.dif1 && a.dif2 == b.dif2 && a.sum == b.sum &&
           a.master_rst_counter == b.master_rst_counter && a.adc == b.adc && a.signal_bit == b.signal_bit;
}

template <class Record, class Same>
bool same_records(const std::vector<Record>& a, const std::vector<Record>& b, Same same) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

void count_dld_events(void* priv, const zk_dld_event*, uint64_t count) { *static_cast<uint64_t*>(priv) += count; }

// An x-y image and the raw event stream on one list, as the program opens
// them; with `client_callbacks` a user-callbacks pipe beside them, whose
// client code makes the list hand each event to every pipe before the next
// instead of a whole batch to one pipe after the other.
class ImageAndStream {
public:
    static constexpr uint32_t kSide = 128;

    static zk_pipe_dld_image_xy_params_t plain_image() {
        zk_pipe_dld_image_xy_params_t record{};
        record.depth = ZK_DEPTH_U32;
        record.channel = -1;
        record.binning = {1, 1, 1};
        record.roi_size = {kSide, kSide, ~uint64_t{0}};
        return record;
    }

    ImageAndStream(const zk_tdc_format& output, bool client_callbacks,
                   zk_pipe_dld_image_xy_params_t record = plain_image())
        : cells_(size_t{record.roi_size.x} * record.roi_size.y) {
        image_ = list_.open_pipe(ZK_PIPE_DLD_IMAGE_XY, &record);
        udps::open_tdc_events_pipe(list_, udps::make_stream_format_params<uint32_t>(output, false), bytes_);
        if (client_callbacks) {
            callbacks_.priv = &client_events_;
            callbacks_.dld_event = count_dld_events;
            const zk_pipe_user_callbacks_params_t* record_address = &callbacks_;
            list_.open_pipe(ZK_PIPE_USER_CALLBACKS, &record_address);
        }
    }

    // One measurement of the events, in runs whose lengths the input's
    // bytes give; the stream's words and the image's cells after it.
    std::vector<uint32_t> measure(const std::vector<udps::DldEventRecord>& events, const uint8_t* data, size_t size) {
        list_.start_of_measurement();
        size_t next = 0;
        for (size_t r = 0; next < events.size(); ++r) {
            const size_t n = std::min<size_t>(data[r % size] * 3u + 1u, events.size() - next);
            list_.put_dld_events(events.data() + next, n);
            next += n;
        }
        list_.end_of_measurement();
        std::vector<uint32_t> out(bytes_->available() / sizeof(uint32_t));
        if (!out.empty()) bytes_->read(out.data(), out.size() * sizeof(uint32_t), 0);
        void* buffer = nullptr;
        if (list_.read_pipe(image_, &buffer, 0) != 0 || buffer == nullptr) __builtin_trap();
        const auto* cells = static_cast<const uint32_t*>(buffer);
        out.insert(out.end(), cells, cells + cells_);
        return out;
    }

    uint64_t client_events() const { return client_events_; }

private:
    udps::BufferPipeList list_;
    std::shared_ptr<udps::Pipe> bytes_ = std::make_shared<udps::Pipe>(size_t{1} << 16);
    const size_t cells_;
    int32_t image_ = -1;
    zk_pipe_user_callbacks_params_t callbacks_{};
    uint64_t client_events_ = 0;
};

// A road may leave out the TDC events while the output takes none: the
// output asked once per block answers by the bits of the last input byte
// (an odd byte: never). All else must be as the same input left it with
// every answer yes (`taken`), TDC events that were made in their order
// among its own.
bool same_without_tdc_asked(const Config& config, const uint8_t* data, size_t size, const ZeroTestHost& taken) {
    const uint8_t last = data[size - 1];
    ZeroTestHost asked;
    asked.out.tdc_answers = (last & 1) ? 0u : last * 0x01010101u;
    feed(asked, config, data, size);
    const auto without_tdc = [](std::vector<std::string> sequence) {
        sequence.erase(std::remove(sequence.begin(), sequence.end(), "tdc"), sequence.end());
        return sequence;
    };
    size_t next = 0;
    for (const udps::TdcEventRecord& e : asked.out.tdc) {
        while (next < taken.out.tdc.size() && !same_tdc(taken.out.tdc[next], e)) ++next;
        if (next == taken.out.tdc.size()) return false;
        ++next;
    }
    return same_records(asked.out.dld, taken.out.dld, same_dld) &&
           without_tdc(asked.out.sequence) == without_tdc(taken.out.sequence) && asked.out.ops == taken.out.ops &&
           asked.event_count == taken.event_count && asked.transform.calls == taken.transform.calls &&
           std::memcmp(&asked.out.statistics, &taken.out.statistics, sizeof(statistics_t)) == 0;
}

// The image of the last input byte: a channel filter, a modulo fold, a time
// window, binned axes.
zk_pipe_dld_image_params_t image_of(uint8_t b) {
    zk_pipe_dld_image_params_t image{};
    image.depth = ZK_DEPTH_U32;
    image.channel = (b & 3) == 3 ? 0 : (b & 3) == 2 ? 1 : -1;
    image.modulo = (b & 4) ? 32u * (100u + 37u * (b >> 5)) : 0;
    image.binning = {1u + ((b >> 3) & 3) * 20u, 1u + ((b >> 5) & 1) * 30u, 1};
    image.roi_offset = {(b & 16) ? 3500u : 0u, 0, (b & 8) ? 40u : 0u};
    image.roi_size = {160, 160, (b & 8) ? 200u : ~uint64_t{0}};
    return image;
}

bool same_images(const Config& config, const uint8_t* data, size_t size) {
    const zk_pipe_dld_image_params_t image = image_of(data[size - 1]);
    LoopImage staged(image, false);
    LoopImage recorded(image, true);
    ZeroTestHost staging;
    ZeroTestHost recording;
    staging.output_to = &staged.output();
    recording.output_to = &recorded.output();
    const int drift = data[size - 1] & 1;
    staging.transform.drift = drift;
    recording.transform.drift = drift;
    feed(staging, config, data, size);
    feed(recording, config, data, size);
    staged.output().end_of_measurement();
    recorded.output().end_of_measurement();
    return staged.images() == recorded.images() && staging.event_count == recording.event_count &&
           staging.transform.calls == recording.transform.calls;
}

// The positions of the delay-line events stretched, as one run and as one
// call per position, each on a fresh thread (so from the same dither): the
// stretch of the last bytes, the positions moved by the byte before them
// times 2^23 (to reach both ends of the int range).
bool same_stretch(const ZeroTestHost& host, const uint8_t* data, size_t size) {
    static const double kStretches[] = {0.9, 1.0, 1.0000001, 1.7, -0.3, -1.0, 0.5, 5e6, -5e6, 1e-9};
    constexpr size_t kStretchCount = sizeof kStretches / sizeof kStretches[0];
    if (size < 4) return true;
    static dp::Transformation transformation(vocabulary::kDevType2DDLD, true);
    if (transformation.grid().loaded()) return true;
    dp::DelayLineSettings dld = host.zero_settings().dld;
    dld.transform = vocabulary::DldTransformParams{};
    dld.transform.stretch_x = kStretches[data[size - 1] % kStretchCount];
    dld.transform.stretch_y = kStretches[data[size - 2] % kStretchCount];
    const int64_t moved = (static_cast<int64_t>(data[size - 3]) - 128) * (int64_t{1} << 23);
    std::vector<int> run_x, run_y;
    for (const udps::DldEventRecord& e : host.out.dld) {
        run_x.push_back(static_cast<int>(std::clamp<int64_t>(int64_t{static_cast<int32_t>(e.dif1)} + moved, INT32_MIN,
                                                             INT32_MAX)));
        run_y.push_back(static_cast<int>(std::clamp<int64_t>(int64_t{static_cast<int32_t>(e.dif2)} - moved, INT32_MIN,
                                                             INT32_MAX)));
    }
    std::vector<int> single_x = run_x, single_y = run_y;
    std::thread([&] { transformation.apply_run(dld, run_x.data(), run_y.data(), run_x.size(), false, 0); }).join();
    std::thread([&] {
        for (size_t k = 0; k < single_x.size(); ++k) transformation.apply(dld, single_x[k], single_y[k], false, 0);
    }).join();
    return run_x == single_x && run_y == single_y;
}

// The stream words of `host`'s events, packed by the loop into a stream
// pipe's stage of the words' width instead.
template <class Word>
bool packed_as_records(const Config& config, const uint8_t* data, size_t size, const ZeroTestHost& host) {
    ZeroTestHost packing;
    config.configure(packing);
    zero_test::PackingRecorder<Word> recorder(packing.settings.output, (data[1] & 0x7F) % 9 + 1,
                                              (data[1] & 0x80) ? 2 : 0);
    packing.output_to = &recorder;
    feed(packing, config, data, size);
    std::vector<Word> words;
    for (const udps::TdcEventRecord& e : host.out.tdc) words.push_back(recorder.placers().word_of(e));
    return !recorder.overfilled && recorder.words == words && recorder.sequence == host.out.sequence &&
           recorder.ops == host.out.ops && packing.event_count == host.event_count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Config& config = kConfigs[data[0] % kConfigCount];
    ZeroTestHost host;
    feed(host, config, data, size);
    if (!config.compare_roads) return 0;

    ZeroTestHost general;
    general.with_consumer = true;
    feed(general, config, data, size);
    const bool same = same_records(host.out.tdc, general.out.tdc, same_tdc) &&
                      same_records(host.out.dld, general.out.dld, same_dld) &&
                      host.out.sequence == general.out.sequence && host.out.ops == general.out.ops &&
                      host.event_count == general.event_count &&
                      std::memcmp(&host.out.statistics, &general.out.statistics, sizeof(statistics_t)) == 0;
    if (!same) __builtin_trap();
    if (!same_without_tdc_asked(config, data, size, host)) __builtin_trap();
    if (config.offset_folds_away) {
        ZeroTestHost unshifted;
        feed(unshifted, config, data, size, true);
        if (!same_records(host.out.dld, unshifted.out.dld, same_dld) ||
            !same_records(host.out.tdc, unshifted.out.tdc, same_tdc))
            __builtin_trap();
    }
    if (!config.wide && !host.out.dld.empty()) {
        ImageAndStream whole(host.settings.output, false);
        ImageAndStream single(host.settings.output, true);
        const std::vector<uint32_t> by_batches = whole.measure(host.out.dld, data, size);
        if (by_batches != single.measure(host.out.dld, data, size) || single.client_events() != host.out.dld.size())
            __builtin_trap();
        // The same with the image of the last byte: its batches take the
        // shorter test per event where its axes allow, single events the
        // general one.
        const zk_pipe_dld_image_params_t image = image_of(data[size - 1]);
        ImageAndStream image_whole(host.settings.output, false, image);
        ImageAndStream image_single(host.settings.output, true, image);
        if (image_whole.measure(host.out.dld, data, size) != image_single.measure(host.out.dld, data, size))
            __builtin_trap();
    }
    if (config.compare_images && !host.out.dld.empty() && !same_images(config, data, size)) __builtin_trap();
    if (config.compare_images && !host.out.dld.empty() && !same_stretch(host, data, size)) __builtin_trap();
    if (host.out.tdc.empty()) return 0;
    // TDC hits may also be packed straight into a stream pipe's stage: a
    // small room, and every other offer declined when the second byte's top
    // bit is set.
    const bool packed_same = config.wide ? packed_as_records<uint64_t>(config, data, size, host)
                                         : packed_as_records<uint32_t>(config, data, size, host);
    if (!packed_same) __builtin_trap();
    return 0;
}
