#include "dp/DataProcessingThread.h"

#include <exception>
#include <memory>
#include <optional>

#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "device/DeviceParams.h"
#include "device/MeasurementStatus.h"
#include "device/iProcessingDevice.h"
#include "device/threads/BufferFullSignalizer.h"
#include "dp/ProcessingLoops.h"
#include "dp/hr/Dld2HRLoop.h"
#include "dp/loops/iLoopHost.h"
#include "dp/srm/iSrmDevice.h"
#include "dp/zero/iZeroHost.h"
#include "dp/zero/flim/iFlimHost.h"
#include "udps/iProcessorDataOutput.h"

namespace dp {

namespace {

// Makes sure the device hears from the thread exactly once, whichever way
// the set-up ends.
class ActivationReport {
public:
    explicit ActivationReport(iProcessingHost& host) : host_(host) {}
    ~ActivationReport() {
        if (!reported_) host_.report_activation_failure();
    }
    ActivationReport(const ActivationReport&) = delete;
    ActivationReport& operator=(const ActivationReport&) = delete;

    void activated(int processing) {
        reported_ = true;
        host_.report_activation(processing);
    }

private:
    iProcessingHost& host_;
    bool reported_ = false;
};

bool wide_words(const ProcessingChoice& choice, unsigned total_bits) {
    switch (choice.loop) {
    case Loop::Unpacker64:
    case Loop::Dld2HR64: return true;
    case Loop::Unpacker32:
    case Loop::Dld2HR32: return false;
    default: return total_bits == 64;
    }
}

// Chooses and sets up one loop; it runs after the activation report.
class ChosenProcessing {
public:
    explicit ChosenProcessing(iProcessingHost& host) {
        ActivationReport report(host);
        const int dp_type = host.wanted_processing();
        const unsigned bits = host.input_total_bits();
        std::optional<ProcessingChoice> choice = choose_processing(dp_type, host.device_type(), bits);
        if (choice && choice->processing == kProcessingOne) {
            loop_ = try_processing_one(host, wide_words(*choice, bits));
            if (loop_) {
                report.activated(kProcessingOne);
                return;
            }
            choice = choose_older_loop(dp_type, host.device_type(), bits);
        }
        if (!choice) return;
        loop_ = set_up_older_loop(host, host.interfaces(), choice->loop, wide_words(*choice, bits));
        report.activated(choice->processing);
    }

    void run() {
        if (loop_) loop_->run();
    }

private:
    std::unique_ptr<iProcessingLoop> loop_;
};

void log_thread_failure(const char* text) { log1().log_ee("data processing: %s\n", text); }

} // namespace

void run_data_processing(iProcessingHost& host) {
    try {
        ChosenProcessing processing(host);
        processing.run();
    } catch (const std::exception& e) {
        log_thread_failure(e.what());
    } catch (...) {
        log_thread_failure("unknown failure");
    }
}

namespace {

// The device as the data processing sees it.
class DeviceHost final : public iZeroHost, public iDelayLineSource, public iSrmDevice {
public:
    explicit DeviceHost(iProcessingDevice& device) : device_(device), output_(device.pipes()) {}

    const IConfiguration& configuration() const override { return device_.configuration(); }
    int wanted_processing() const override { return device_.wanted_dp_type(); }
    int device_type() const override { return device_.dev_params().device_type; }
    int device_class() const override { return device_.settings().dev_class; }
    const zk_tdc_format& input_format() const override { return device_.tdc_params().input_format; }
    bool new_signs() const override { return device_.tdc_params().new_signs; }
    int sd_format() const override { return device_.dld_params().sd_format; }
    const Fpga_::iCapabilities& capabilities() const override { return device_.capabilities(); }
    IBytesProducer& producer() override { return device_.current_producer(); }
    iProcessorDataOutput& output() override { return output_; }
    device::EOMAcceptor& end_of_measure_acceptor() override { return device_.control(); }
    void report_activation(int processing) override { device_.report_dp_activation(processing); }
    void report_activation_failure() override { device_.report_dp_activation_failure(); }
    HostInterfaces interfaces() override {
        HostInterfaces offered;
        offered.loop = this;
        offered.zero = this;
        offered.camera = this;
        offered.delay_line = this;
        return offered;
    }
    ChainSettings chain_settings() const override {
        ChainSettings c = device_.with_params([](const TdcParams& tdc, const DldParams& dld, const DevParams& dev,
                                                 const DeviceSettings& settings) {
            ChainSettings s;
            s.device_type = dev.device_type;
            s.format = tdc.input_format;
            s.timing = stream_timing(tdc);
            s.histogram_time_modulo = dev.histo_time_modulo;
            s.reference_measurement = tdc.ref_measure;
            s.chrono_depth = tdc.ref_measure && tdc.chrono_depth > 0 ? static_cast<uint64_t>(tdc.chrono_depth) : 0;
            s.rd_format = tdc.rd_format;
            s.burst_value = tdc.burst_value;
            s.burst_shift = tdc.burst_shift;
            s.burst_max_period = tdc.burst_max_period;
            s.window = dld.windows[0];
            s.shift_x = dld.shift_x;
            s.shift_y = dld.shift_y;
            s.binning_shift_x = dld.binning.x;
            s.binning_shift_y = dld.binning.y;
            s.pre_offset_x = dld.offset_x;
            s.pre_offset_y = dld.offset_y;
            dp::one::PointTransformationSettings& t = s.transformation;
            t.radial_strength = dld.transform.r_strength;
            t.x_stretch = dld.transform.stretch_x;
            t.y_stretch = dld.transform.stretch_y;
            t.x_centre = dld.transform.r_offset_x;
            t.y_centre = dld.transform.r_offset_y;
            t.x_pixel_size = dld.geometry.pix_size_x;
            t.y_pixel_size = dld.geometry.pix_size_y;
            t.radial_minimum = dld.transform.r_min;
            t.radial_factor = dld.transform.r_factor;
            t.rotation_angle = dld.transform.rotation_phi;
            ChainSettings::PositionGeometry& g = s.geometry;
            g.x_width = dld.field_shift_x;
            g.y_width = dld.field_shift_y;
            g.time_width = static_cast<uint32_t>(dld.field_shift_t);
            g.x_threshold = static_cast<int32_t>(dld.roi_block_x.offset);
            g.y_threshold = static_cast<int32_t>(dld.roi_block_y.offset);
            g.time_threshold = static_cast<int64_t>(dld.roi_block_t.offset);
            g.x_centre = static_cast<int32_t>(dld.extent_x);
            g.y_centre = static_cast<int32_t>(dld.extent_y);
            s.data_flow_off = tdc.data_flow_off;
            s.multi_hit_depth = dld.multi_hit_depth;
            s.bulk = {settings.debug_level, settings.save_bulk, settings.simulation, settings.bulk_file_name};
            return s;
        });
        c.flim = device_.flim_scan_settings();
        return c;
    }

    int processing_index() const override { return device_.device_index(); }
    DLDCommonData& common() override { return device_.common_data(); }
    const zk_tdc_format& output_format() const override { return device_.tdc_params().output_format; }
    ClientWordBuffer& client_words() override { return device_.client_words(); }
    // The device offers no raw-word consumer of its own.
    IBytesConsumer* raw_word_consumer() override { return nullptr; }
    void buffer_full() override {
        try {
            device_.buffer_full_signalizer().signal();
        } catch (const std::exception&) {
            // Refused while idle or ending: nothing runs that could be stopped.
        }
    }
    RawDumpSettings raw_dump_settings() const override {
        const DeviceSettings& settings = device_.settings();
        return {settings.save_bulk, settings.simulation, settings.debug_level, settings.bulk_file_name};
    }
    void clear_tdc_flag0_if_kept_open() override {
        if (device_.clears_tdc_flag0_at_end()) device_.set_tdc_flag0(false);
    }
    void set_event_count(uint32_t count) override {
        device_.measurement_status().progress[0] = static_cast<int32_t>(count);
    }
    int pixel_trigger_mode() const override { return device_.flim_pixel_trigger_mode(); }
    LineCorrectionTable line_correction_table() const override {
        iProcessingDevice::LineCorrection table = device_.flim_line_correction();
        return {table.pixels_per_line, table.both_way_scan, std::move(table.table)};
    }
    bool stopping() const override { return device_.processing_stopping(); }

    const DldParams& dld_params() const override { return device_.dld_params(); }
    DldEventPlacement event_placement() const override {
        return device_.with_params([](const TdcParams&, const DldParams& dld, const DevParams& dev,
                                      const DeviceSettings&) { return placement_of(dld, dev); });
    }
    cam::ICMOS* sensor() override { return device_.get_cmos(); }
    int status_info() override { return device_.fpga_status_info(); }
    ZeroSettings zero_settings() const override {
        return device_.with_params([](const TdcParams& tdc, const DldParams& dld, const DevParams& dev,
                                      const DeviceSettings& settings) {
            ZeroSettings z;
            z.device_type = dev.device_type;
            z.input = tdc.input_format;
            z.output = tdc.output_format;
            z.new_signs = tdc.new_signs;
            z.time_tag_mode = tdc.time_tag;
            z.rd_format = tdc.rd_format;
            z.sd_format = dld.sd_format;
            z.debug_level = settings.debug_level;
            z.multi_hit_depth = dld.multi_hit_depth < 0 ? 0u : static_cast<unsigned>(dld.multi_hit_depth);
            z.expected_subdevices = tdc.subdevice_mask > 0 ? static_cast<uint32_t>(tdc.subdevice_mask) & 0xFFFFu : 1u;
            z.look_ahead_depth = tdc.chrono_stack ? tdc.chrono_depth : 0;
            z.timing = stream_timing(tdc);
            z.thread_shift = tdc.channel_index_pos < 0 ? 0u : static_cast<unsigned>(tdc.channel_index_pos);
            z.channel_stride = tdc.subdev_to_channel_stride;
            z.pulse_id_to_stream = dev.pulse_id_to_stream;
            z.pulse_id_latency = dev.pulse_id_latency;
            z.dca_bin = dev.dca_single_delay < 0 ? 0u : static_cast<uint32_t>(dev.dca_single_delay);
            z.dca_window = dev.dca_max_delay < 0 ? 0u : static_cast<uint32_t>(dev.dca_max_delay);
            z.burst_count = tdc.burst_value > 0 ? static_cast<uint32_t>(tdc.burst_value) : 0u;
            z.burst_shift = tdc.burst_shift < 0    ? 0u
                            : tdc.burst_shift > 63 ? 63u
                                                   : static_cast<unsigned>(tdc.burst_shift);
            z.burst_max_gap = tdc.burst_max_period < 0 ? 0u : static_cast<uint64_t>(tdc.burst_max_period);
            z.chrono_stack = tdc.chrono_stack;
            z.chrono_references = tdc.ref_channels;
            z.edge_offsets_on = tdc.edge_offsets_on;
            z.edge_offsets = tdc.edge_offsets;
            z.common_edge_offset = tdc.common_edge_offset;
            z.dld = dld;
            z.placement = placement_of(dld, dev);
            // Inputs in the delay-line layout carry coordinates in their data
            // words, placed by the position-field geometry as the chain's
            // format splitter places them.
            if (tdc.input_format.time_data_length == 0 && tdc.input_format.dif1_length != 0) {
                z.dld_words.data_word_mode = 1;
                // Sums are measured from the time threshold, as the chain
                // measures them; only an extended time range, whose prefix
                // words carry the high part, extends them instead.
                z.dld_words.sum_mode = tdc.extended_time_range ? 0 : 1;
                z.dld_words = dld_word_settings(dld, z.dld_words);
            }
            return z;
        });
    }
    const device::TotCorrectionTable& tot_table() const override { return device_.tot_table(); }
    iTransformation& transformation() override { return device_.transformation(); }
    void apply_zero_master_reset(void* counters, size_t length) override {
        device_.apply_zero_master_reset(counters, length);
    }
    void report_broken_ram_block() override {
        device_.measurement_status().ram_error = true;
        beep(1500, 100);
    }
    FlimScanSettings flim_scan_settings() const override { return device_.flim_scan_settings(); }
    FlimCounters& flim_counters() override { return device_.flim_counters(); }

private:
    iProcessingDevice& device_;
    iProcessorDataOutput& output_;
};

} // namespace

DataProcessingThread::~DataProcessingThread() { join(); }

void DataProcessingThread::start(iProcessingDevice& device) {
    if (started_ || pthread_create(&handle_, nullptr, &dp_thread_entry, &device) != 0)
        throw error::System("v2\\MT[74]: not enough system resources");
    started_ = true;
}

void DataProcessingThread::join() {
    if (!started_ || pthread_equal(handle_, pthread_self()) != 0) return;
    pthread_join(handle_, nullptr);
    started_ = false;
}

} // namespace dp

std::unique_ptr<iProcessingThread> make_processing_thread() { return std::make_unique<dp::DataProcessingThread>(); }

extern "C" void* dp_thread_entry(void* device) {
    dp::DeviceHost host(*static_cast<iProcessingDevice*>(device));
    dp::run_data_processing(host);
    return nullptr;
}
