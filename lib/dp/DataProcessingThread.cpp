/*
 * Runs the device's data processing on a POSIX thread of its own. DataProcessingThread::start
 * hands dp_thread_entry the device and the transformation made earlier; the entry wraps both in a
 * DeviceHost on the new thread's stack and passes that to run_data_processing. There
 * ChosenProcessing picks and sets up a loop through the host, tells the device the outcome and
 * only then runs the loop. Reading and measurement ends share the host's one StartGate. The order
 * of calls is make_transformation, start, join, and join returns only once the loop has ended.
 */
#include "dp/DataProcessingThread.h"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "config/IConfiguration.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "device/DeviceParams.h"
#include "device/iProcessingDevice.h"
#include "device/threads/BufferFullSignalizer.h"
#include "dp/ProcessingLoops.h"
#include "dp/ProcessingSettings.h"
#include "dp/StartGate.h"
#include "dp/hr/Dld2HRLoop.h"
#include "dp/loops/iLoopHost.h"
#include "dp/srm/iSrmDevice.h"
#include "dp/transform/MakeTransformation.h"
#include "dp/zero/flim/iFlimHost.h"
#include "dp/zero/iZeroHost.h"
#include "udps/iProcessorDataOutput.h"
#include "vocabulary/shared/MeasurementStatus.h"

namespace dp {

namespace {

// Makes sure the device hears from the thread exactly once, whichever way
// the set-up ends.
class ActivationReport {
public:
    explicit ActivationReport(iProcessingHost& host) : host_(host) {}
    // Also runs while an exception unwinds the ChosenProcessing constructor, so the device hears
    // of the failure before run_data_processing logs it.
    ~ActivationReport() {
        if (!reported_) host_.report_activation_failure();
    }
    ActivationReport(const ActivationReport&) = delete;
    ActivationReport& operator=(const ActivationReport&) = delete;

    void activated(int processing) {
        // Set before the call: should report_activation throw, the destructor must not send a
        // failure report as well.
        reported_ = true;
        host_.report_activation(processing);
    }

private:
    iProcessingHost& host_;
    bool reported_ = false;
};

// A loop with its width in its name overrules the input format: Unpacker32 gives false even when
// total_bits is 64. For the other loops the format decides: 64 gives true, any other value false.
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
        // Local to the constructor, so that one of the two reports has gone out before run() can
        // be called.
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
            // Replaces the whole choice, so that the report at the end carries the processing
            // number of the fallback and not kProcessingOne. The fallback may be empty too, which
            // the next check covers.
            choice = choose_older_loop(dp_type, host.device_type(), bits);
        }
        // Leaving without activated() makes the report's destructor announce the failure; loop_
        // stays null and run() returns at once.
        if (!choice) return;
        loop_ = set_up_older_loop(host.interfaces(), choice->loop);
        if (!loop_) {
            log1().log_ee("data processing: the device offers nothing the chosen loop needs\n");
            return;
        }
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

// Set-up and run share one try block, because an exception leaving a thread's start routine would
// terminate the process. One raised by the running loop comes after the activation report, so it
// is only logged and the device gets no second report.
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
    // The gate gets a function instead of a producer, so that it can ask the device for the
    // current one at each call. The lambda refers to the device itself, which must outlive this
    // host.
    DeviceHost(device::iProcessingDevice& device, iPositionTransformation* transformation)
        : device_(device),
          transformation_(transformation),
          output_(device.pipes()),
          gate_([&device]() -> IBytesProducer& { return device.current_producer(); }, device.control(),
                device.start_ledger()) {}

    const IConfiguration& configuration() const override { return device_.configuration(); }
    int wanted_processing() const override { return device_.wanted_dp_type(); }
    int device_type() const override { return device_.dev_params().device_type; }
    int device_class() const override { return device_.settings().dev_class; }
    const zk_tdc_format& input_format() const override { return device_.tdc_params().input_format; }
    bool new_signs() const override { return device_.tdc_params().new_signs; }
    int sd_format() const override { return device_.dld_params().sd_format; }
    const vocabulary::iCapabilities& capabilities() const override { return device_.capabilities(); }
    // The same object as end_of_measure_acceptor() and start_gate(), so an end that a loop reports
    // reaches the very gate its words are read through.
    IBytesProducer& producer() override { return gate_; }
    udps::iProcessorDataOutput& output() override { return output_; }
    vocabulary::EOMAcceptor& end_of_measure_acceptor() override { return gate_; }
    StartGate* start_gate() override { return &gate_; }
    void report_activation(int processing) override { device_.report_dp_activation(processing); }
    void report_activation_failure() override { device_.report_dp_activation_failure(); }
    // One object fills every role, so the result must not be used after this host is gone.
    HostInterfaces interfaces() override {
        HostInterfaces offered;
        offered.loop = this;
        offered.zero = this;
        offered.camera = this;
        offered.delay_line = this;
        return offered;
    }
    ChainSettings chain_settings() const override {
        return chain_settings_of(settings(), device_.flim_scan_settings());
    }

    int processing_index() const override { return device_.device_index(); }
    vocabulary::DLDCommonData& common() override { return device_.common_data(); }
    const zk_tdc_format& output_format() const override { return device_.tdc_params().output_format; }
    vocabulary::ClientWordBuffer& client_words() override { return device_.client_words(); }
    // The device offers no raw-word consumer of its own.
    IBytesConsumer* raw_word_consumer() override { return nullptr; }
    void buffer_full() override {
        try {
            device_.buffer_full_signalizer().signal();
        } catch (const std::exception&) {
            // Refused while idle or ending: nothing runs that could be stopped.
        }
    }
    // Filled by position: the order here must follow the members of RawDumpSettings.
    RawDumpSettings raw_dump_settings() const override {
        const device::DeviceSettings& settings = device_.settings();
        return {settings.save_bulk, settings.simulation, settings.debug_level, settings.bulk_file_name};
    }
    void clear_tdc_flag0_if_kept_open() override {
        if (device_.clears_tdc_flag0_at_end()) device_.set_tdc_flag0(false);
    }
    // The cast turns counts from 2147483648 on negative: 4294967295 becomes -1.
    void set_event_count(uint32_t count) override {
        device_.measurement_status().progress[0] = static_cast<int32_t>(count);
    }
    int pixel_trigger_mode() const override { return device_.flim_pixel_trigger_mode(); }
    LineCorrectionTable line_correction_table() const override {
        device::iProcessingDevice::LineCorrection table = device_.flim_line_correction();
        return {table.pixels_per_line, table.both_way_scan, std::move(table.table)};
    }
    bool stopping() const override { return device_.processing_stopping(); }

    // Computed inside with_params, so that both records come from the same state. The dp:: is
    // needed because the plain name would find this member function.
    DelayLineSettings delay_line_settings() const override {
        return device_.with_params([](const device::TdcParams&, const device::DldParams& dld,
                                      const device::DevParams& dev,
                                      const device::DeviceSettings&) { return dp::delay_line_settings(dld, dev); });
    }
    cam::ICMOS* sensor() override { return device_.get_cmos(); }
    int status_info() override { return device_.fpga_status_info(); }
    ZeroSettings zero_settings() const override { return zero_settings_of(settings()); }
    const vocabulary::TotCorrectionTable& tot_table() const override { return device_.tot_table(); }
    // Null when the thread was started without make_transformation. An error that escapes the
    // set-up from here becomes an activation failure report and a log line.
    iPositionTransformation& transformation() override {
        if (transformation_ == nullptr) throw std::logic_error("the device had no position transformation made");
        return *transformation_;
    }
    void apply_zero_master_reset(void* counters, size_t length) override {
        device_.apply_zero_master_reset(counters, length);
    }
    void report_broken_ram_block() override {
        device_.measurement_status().ram_error = true;
        beep(1500, 100);
    }
    vocabulary::FlimScanSettings flim_scan_settings() const override { return device_.flim_scan_settings(); }
    vocabulary::FlimCounters& flim_counters() override { return device_.flim_counters(); }

private:
    // The processings' settings, from one consistent state of the device's
    // records.
    ProcessingSettings settings() const { return device_.with_params(processing_settings); }

    device::iProcessingDevice& device_;
    iPositionTransformation* const transformation_;
    udps::iProcessorDataOutput& output_;
    StartGate gate_;
};

} // namespace

DataProcessingThread::~DataProcessingThread() { join(); }

device::iTransformation& DataProcessingThread::make_transformation(const device::DevParams& dev,
                                                                   const IConfiguration& config, bool dld_stream) {
    // A second call would destroy the transformation whose reference the device already holds, and
    // which a running thread may be applying.
    transformation_ = dp::make_transformation(dev, config, dld_stream);
    return *transformation_;
}

void DataProcessingThread::start(device::iProcessingDevice& device) {
    if (started_) throw error::System("v2\\MT[74]: not enough system resources");
    // A member and not a local, since the new thread reads it through the pointer, possibly after
    // start has returned. It has to be filled before pthread_create.
    run_on_ = {&device, transformation_.get()};
    if (pthread_create(&handle_, nullptr, &dp_thread_entry, &run_on_) != 0)
        throw error::System("v2\\MT[74]: not enough system resources");
    // Set only on success, so that join and the destructor never touch a handle that no thread was
    // created for.
    started_ = true;
}

void DataProcessingThread::join() {
    // started_ is tested first because handle_ means nothing without a thread. join clears it
    // again, after which start is accepted once more.
    if (!started_ || pthread_equal(handle_, pthread_self()) != 0) return;
    pthread_join(handle_, nullptr);
    started_ = false;
}

} // namespace dp

std::unique_ptr<device::iProcessingThread> make_processing_thread() {
    return std::make_unique<dp::DataProcessingThread>();
}

// The host lives on this stack until run_data_processing has returned and destroyed its loop, so
// the loop's references to it hold to the end.
extern "C" void* dp_thread_entry(void* run_on) {
    const auto& on = *static_cast<const dp::ProcessingThreadStart*>(run_on);
    dp::DeviceHost host(*on.device, on.transformation);
    dp::run_data_processing(host);
    return nullptr;
}
