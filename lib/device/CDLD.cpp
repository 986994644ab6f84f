#include "device/CDLD.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/ConsoleText.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "cam/CameraKeys.h"
#include "cam/ICMOS.h"
#include "cam/NoCmos.h"
#include "device/i2c/EepromConfiguration.h"
#include "config/ConfigKeys.h"
#include "config/ReadNow.h"
#include "config/IConfiguration.h"
#include "config/TypedConfiguration.h"
#include "device/threads/BufferFullSignalizer.h"
#include "device/threads/CallbackThread.h"
#include "device/threads/CallbackThreadReaper.h"
#include "device/threads/ControlThread.h"
#include "device/DLDCommonData.h"
#include "device/DetectorConfigReaders.h"
#include "device/DeviceKeys.h"
#include "device/DeviceKindObjects.h"
#include "device/FlimScanner.h"
#include "device/fpga/FpgaCapabilities.h"
#include "device/sim/FpgaDummy.h"
#include "device/fpga/FpgaFactory.h"
#include "device/threads/FpgaReader.h"
#include "device/gpx/GpxBringUp.h"
#include "device/sim/GpxDummy.h"
#include "device/i2c/I2C.h"
#include "device/plinth/IICAdapterForExternal.h"
#include "device/MeasurementStart.h"
#include "core/pipes/Pipe3.h"
#include "device/plinth/PlinthLoader.h"
#include "device/ReadConfiguration.h"
#include "device/SensorProgramming.h"
#include "device/StreamFormat.h"
#include "device/threads/iConnectionLostListener.h"
#include "device/iDLDStateControl.h"
#include "device/iDeviceLostListener.h"
#include "device/iTransformation.h"
#include "device/gpx/iGpx.h"
#include "device/TotCorrectionTable.h"

namespace {

// Set on a callback thread while it runs the client's completion callback of
// this device object, to tell a close from inside that callback.
thread_local const CDLD* t_in_completion_of = nullptr;

// FPGA registers the device object writes itself.
constexpr uint32_t kIterationsRegister = 23;
constexpr uint32_t kPulseIdRegister = 27;
constexpr uint32_t kRoiFirstRegister = 34;
constexpr uint32_t kBinningRegister = 42;
constexpr uint32_t kSimStartFirstRegister = 50;

// How long a read of the simulated device waits when nothing is due.
constexpr unsigned kSimIdleReadWaitMs = 5;

// Bit 22 of GPX register 4: the chip's master reset.
constexpr uint32_t kGpxMasterReset = 1u << 22;

// TDC flags word bit that selects the 16-bit Counter1 protocol.
constexpr uint16_t kCounter1ProtocolFlag = 0x10;

constexpr const char* kSimStartErrors[6] = {
    "ERROR - Unable to set simulated StartCount.",  "ERROR - Unable to set simulated StartPeriod.",
    "ERROR - Unable to set simulated StartDelay.",  "ERROR - Unable to set simulated TrainCount.",
    "ERROR - Unable to set simulated TrainPeriod.", "ERROR - Unable to set simulated StartMask.",
};

void report(const char* text) { log_stream_report("GPX", text); }

std::shared_ptr<CFPGA> open_module_fpga(unsigned class_number, const std::string& serial, const std::string& init) {
    return std::shared_ptr<CFPGA>(fpga_factory(class_number, serial.c_str(), init.c_str()));
}

// value >> shift without undefined behaviour for wide shifts.
template <class T>
T shift_right(T value, uint64_t shift) {
    return shift >= std::numeric_limits<T>::digits ? T{0} : static_cast<T>(value >> shift);
}

// 2^exponent as a double for any int exponent.
double pow2(double exponent) { return std::exp2(exponent); }

// Rounds to the nearest int, limited to the int range.
int round_to_int(double value) {
    const double rounded = std::floor(value + 0.5);
    if (std::isnan(rounded)) return 0;
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

// A value computed in 64 bits, held at the nearest end of the int range.
int32_t saturate_to_int32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

template <class T>
void block_of(T offset, uint64_t shift, RoiBlockAxis<T>& axis) {
    const T size = shift >= std::numeric_limits<T>::digits ? T{0} : static_cast<T>(T{1} << shift);
    const T low = static_cast<T>(size - 1);
    axis.start = static_cast<T>(offset & ~low);
    axis.end = static_cast<T>(axis.start + size);
    axis.offset = static_cast<T>(offset & low);
}

} // namespace

// ---------------------------------------------------------------- lifecycle

CDLD::CDLD(IConfiguration& config, DLDCommonData& common, iDLDStateControl& state, DevicePipes pipes,
           int device_index, ProcessingFactories factories)
    : CDLD(config, common, state, pipes, device_index, std::move(factories), &open_module_fpga) {}

CDLD::CDLD(IConfiguration& config, DLDCommonData& common, iDLDStateControl& state, DevicePipes pipes,
           int device_index, ProcessingFactories factories, FpgaOpener open_fpga)
    : config_(config),
      common_(common),
      state_(state),
      pipes_(pipes),
      device_index_(device_index),
      open_fpga_(std::move(open_fpga)),
      factories_(std::move(factories)),
      dp_thread_(factories_.processing_thread()),
      client_words_(common.spin_lock) {
    try {
        construct();
    } catch (...) {
        // The threads started so far must end before the members they use go.
        shutdown();
        throw;
    }
}

CDLD::~CDLD() { shutdown(); }

void CDLD::construct() {
    if (device_index_ < 0 || device_index_ >= DLDCommonData::kDeviceSlots)
        throw error::Parameter("DLD[0]: device index out of range");

    // Its semaphores may fail; nothing has been started yet.
    cbf_ = std::make_unique<CbfThread>();

    dp_activation_semaphore_ = create_semaphore(0);
    activated_dp_type_ = -1;

    common_.first_flags[static_cast<size_t>(device_index_)] = 0;
    common_.second_flags[static_cast<size_t>(device_index_)] = 1;
    common_.third_flags[static_cast<size_t>(device_index_)] = 0;

    bool eeprom_configuration = false;
    {
        // The typed view lives only as long as the configuration is read:
        // the EEPROM's records merged below are not in it.
        const auto typed = config::make_typed_config(config_);
        settings_.dev_class = typed->device().dev_class();
        eeprom_configuration = typed->device().eeprom_conf();
        read_configuration(config_, *typed, tdc_, dev_, dld_, settings_);
        read_i2c_config(settings_.i2c, config_, *typed, tdc_.burst_value);
    }

    if (settings_.simulation) {
        open_simulated_device();
    } else {
        open_real_fpga(eeprom_configuration);
        set_up_real_device();
    }

    define_format(*capabilities_, tdc_, dev_, dld_, settings_.debug_level);
    check_i2c_type(*capabilities_, settings_.i2c.present);
    check_stream_support();
    transformation_ = factories_.transformation(dev_, config_, tdc_.input_format.time_data_length == 0);

    if (!settings_.simulation) {
        set_up_i2c();
        // A refusal is reported by the writer; the chips keep their timing.
        set_gpx_timing(*fpga_, tdc_.rw_timing);
    }
    write_sim_start_params(tdc_.sim_start);

    tot_table_ = std::make_unique<device::TotCorrectionTable>("cal_tot.cfg");

    start_threads();
    wait_for_dp_activation();
    flim_scanner_needs_pixels_ = true;
}

void CDLD::open_real_fpga(bool eeprom_configuration) {
    fpga_ = open_fpga_(static_cast<unsigned>(settings_.dev_class), settings_.device_serial, settings_.fpga_init_text);
    if (!fpga_ || !fpga_->ready()) throw error::FpgaInit("DLD[184]: Could not initialize CFPGA object");

    if (eeprom_configuration) {
        std::shared_ptr<IConfiguration> eeprom = read_eeprom_config(fpga_);
        if (settings_.debug_level > 0) {
            config_.merge(*eeprom);
        } else {
            // The EEPROM's records win over the configuration's own.
            eeprom->merge(config_);
            config_.assign_values(*eeprom);
        }
    }
}

void CDLD::open_simulated_device() {
    if (settings_.debug_level != 0) print_text(stdout, "Simulation File: %s\n", settings_.fpga_init_text.c_str());
    auto gpx = std::make_shared<CGPX_Dummy>(device_index_, settings_.device_serial);
    fpga_ =
        std::make_shared<CGPX_Dummy::FpgaDummy>(gpx, settings_.fpga_init_text, kSimIdleReadWaitMs, tdc_.new_signs);
    fpga_->fpga_reset();
    gpx_ = gpx;
    capabilities_ = std::make_unique<Fpga_::Capabilities>(config_, *fpga_);
    cmos_ = std::make_shared<cam::NoCmos>(config_);
    cmos_->SetBlobFinder(config_.get_int(cam::keys::kBlobDifMinTop, 0),
                         config_.get_int(cam::keys::kBlobDifMinBottom, 0));
}

void CDLD::set_up_real_device() {
    fpga_->fpga_reset();
    capabilities_ = std::make_unique<Fpga_::Capabilities>(config_, *fpga_);
    gpx_ = make_gpx(*capabilities_, fpga_, config_);
    dev_.cam_reg2_bit18 = capabilities_->reg2_bit18();
    dev_.cam_reg2_bit16 = capabilities_->reg2_bit16();
    dev_.cam_reg2_bit17 = capabilities_->reg2_bit17();
    dev_.cam_reg2_bit19 = capabilities_->reg2_bit19();
    // A module without events only loses the acquisition-end reports.
    fpga_->set_callback(this, &CDLD::fpga_cbf, 0);

    cmos_ = make_sensor(dev_.cmos_type, *capabilities_, fpga_, config_);
    if (cmos_) program_sensor(*cmos_, config_);
}

void CDLD::check_stream_support() const {
    const zk_tdc_format& input = tdc_.input_format;
    const bool time_data = input.time_data_length != 0;
    if (time_data) {
        if (input.total_bits == 32 && !capabilities_->tdc_stream_32())
            throw error::NotSupported("DLD[263]: 32 bit tdc stream is not supported");
        return;
    }
    if (input.total_bits == 32 && !capabilities_->dld_stream_32())
        throw error::NotSupported("DLD[273]: 32 bit dld stream is not supported");
    if (input.total_bits == 64 && !capabilities_->dld_stream_64())
        throw error::NotSupported("DLD[277]: 64 bit dld stream is not supported");
}

void CDLD::set_up_i2c() {
    const I2cSettings& i2c = settings_.i2c;
    if (!i2c.present) return;
    i2c_ = std::make_shared<CI2C>(fpga_);
    iic_adapter_ = std::make_unique<IICAdapterForExternal>(i2c_);
    i2c_->init(i2c.clock_divider);

    if (i2c.divider_module_present) {
        const int factor = i2c.divider_factor;
        if (factor != 2 && factor != 4 && factor != 8 && factor != 16) {
            log1().log_ee("The Device Value %u is not supported\n", static_cast<unsigned>(factor));
            log_stream_report("I2C", "ERROR - The Divider Value is not supported.");
            throw error::PotSet("DLD[2773]: Device Value is not supported");
        }
        const uint8_t bytes[] = {0x64, 0x74, static_cast<uint8_t>(factor)};
        i2c_->write_checked(static_cast<uint8_t>(i2c.divider_module_address), bytes, 3, true);
    }

    if (i2c.start_stop_rule_module_present) {
        static constexpr int kRuleValues[] = {160, 200, 230};
        if (tdc_.start_stop_rule >= 0 && tdc_.start_stop_rule <= 2)
            i2c_->set_pot(static_cast<unsigned>(i2c.start_stop_rule_module_address),
                          static_cast<unsigned>(kRuleValues[tdc_.start_stop_rule]));
    }

    // Only potentiometers are written now; the measurement start may write
    // the other resistors.
    for (const ResistorEntry& entry : i2c.resistors) {
        if (entry.kind == 1 && entry.value0 >= 0)
            i2c_->set_pot(static_cast<unsigned>(entry.address), static_cast<unsigned>(entry.value0));
    }
}

bool CDLD::write_sim_start_params(const SimStartParams& p) {
    const int values[6] = {p.start_count, p.start_period, p.start_delay, p.train_count, p.train_period, p.start_mask};
    for (uint32_t i = 0; i < 6; ++i) {
        if (!fpga_->reg_set(kSimStartFirstRegister + i, static_cast<uint32_t>(values[i]))) {
            report(kSimStartErrors[i]);
            return false;
        }
    }
    return true;
}

void CDLD::start_threads() {
    int pipe_size = config_.get_int(device::keys::kReaderPipeSize, static_cast<int>(Pipe3::kDefaultSize));
    if (pipe_size < 0) {
        log1().log_ee("control:ReaderPipeSize %d is negative; the default size is used\n", pipe_size);
        pipe_size = static_cast<int>(Pipe3::kDefaultSize);
    }
    pipe_ = std::make_unique<Pipe3>(static_cast<uint64_t>(pipe_size));
    producer_ = pipe_.get();

    FpgaReader::PrepareHook hook;
    if (dev_.device_type == kDevTypeSRM) {
        hook = [](int) {};
    } else {
        hook = [this](int value) { prepare_measurement(value); };
    }
    reader_ = std::make_shared<FpgaReader>(fpga_, *gpx_, *pipe_, std::move(hook), *this);
    reader_->start_thread();

    gpx_->set_mode(0, tdc_.input_format.total_bits, tdc_.time_tag);
    if (tdc_.ext_gpx_start && tdc_.start_divider != 0) {
        gpx_->set_start_divider(static_cast<uint32_t>(tdc_.start_divider));
        if (!settings_.simulation) sleep_ms(5000);
    }
    tdc_.time_base = gpx_time_base(tdc_.hs_div, tdc_.ref_clk_div, tdc_.gpx_mode);

    GpxBringUpContext bring_up{tdc_, dld_, dev_, settings_, *gpx_, *fpga_, *this, config_, &sleep_ms};
    init_gpx(bring_up);
    init_device_kind(bring_up);

    if (dev_.device_type == kDevTypeCounter1) {
        dev_.counter1_protocol = config_.get_int(device::keys::kCounter1Protocol, 0);
        if (dev_.counter1_protocol != 0) {
            tdc_.tdc_flags = static_cast<uint16_t>(tdc_.tdc_flags | kCounter1ProtocolFlag);
        } else {
            tdc_.tdc_flags = static_cast<uint16_t>(tdc_.tdc_flags & ~kCounter1ProtocolFlag);
        }
        if (!gpx_->write_flags(tdc_.tdc_flags)) report("ERROR - Unable to write Counter1 flags.");
    }

    cbf_->set_callback([this](int code) { call_completion_callback(code); });
    cbf_->start_thread();

    control_ = std::make_unique<ControlThread>(reader_, *cbf_);
    control_->start_thread();

    signalizer_ = std::make_unique<BufferFullSignalizer>(*control_);

    // Read once here, where the EEPROM records merged after the typed view
    // was built are in; the thread chooses by it and reports back.
    wanted_dp_type_ = config::read_now(config_, config::keys::control::kDpType);
    dp_thread_->start(*this);

    // A refused write is reported and leaves the device usable.
    set_iteration_number(settings_.iterations);

    PlinthExports exports;
    exports.i2c = iic_adapter_.get();
    exports.radj = this;
    exports.channel_shifts = this;
    exports.rw_values = this;
    plinth_ = start_plinth(config_, exports);
}

void CDLD::wait_for_dp_activation() {
    // The thread always reports, also when its set-up fails.
    dp_activation_semaphore_->wait();
    if (dp_activation_failed_ || activated_dp_type_ != wanted_dp_type_)
        throw error::NotImplemented("DLD[471]: dp activation failure");
}

const Fpga_::iCapabilities& CDLD::capabilities() const { return *capabilities_; }

void CDLD::report_dp_activation(int processing) {
    activated_dp_type_ = processing;
    dp_activation_semaphore_->release();
}

void CDLD::report_dp_activation_failure() {
    dp_activation_failed_ = true;
    dp_activation_semaphore_->release();
}

void CDLD::shutdown() {
    // plinth1 may call the views at any time; it lets go of them first.
    plinth_.reset();

    if (control_) {
        control_->terminate();
        control_->join();
    }
    if (cbf_) {
        cbf_->stop();
        // A close from inside the completion callback cannot wait for its
        // own thread; release_callback_thread hands it over instead.
        if (!on_own_callback_thread()) cbf_->join();
    }
    if (reader_) {
        reader_->terminate();
        reader_->join();
    }

    producer_ = &not_initialized_pipe_;
    if (pipe_) pipe_->close();
    // A processing thread waiting for the device's other processing threads
    // at the end of a measurement gives up now.
    pthread_mutex_lock(&common_.mutexes[0]);
    pthread_cond_broadcast(&common_.condition);
    pthread_mutex_unlock(&common_.mutexes[0]);
    if (dp_thread_->started()) {
        sleep_ms(1);
        dp_thread_->join();
    }

    iic_adapter_.reset();
    signalizer_.reset();
    pipe_.reset();
    reader_.reset();
    fpga_.reset();
    capabilities_.reset();
    control_.reset();
    release_callback_thread();
    cmos_.reset();
    gpx_.reset();
    i2c_.reset();
}

void CDLD::release_callback_thread() {
    if (!cbf_) return;
    if (on_own_callback_thread()) {
        reap_callback_thread(std::move(cbf_));
    } else {
        cbf_.reset();
    }
}

bool CDLD::on_own_callback_thread() const { return t_in_completion_of == this; }

iControlRunningIdle& CDLD::control() { return *control_; }

BufferFullSignalizer& CDLD::buffer_full_signalizer() { return *signalizer_; }

// ------------------------------------------------------------ callbacks

int CDLD::fpga_error(int code) {
    state_.switch_to_placeholder(code);

    connection_lost_ = true;
    // The data processing is pointed away from the pipe before it is closed;
    // the pipe itself stays until the device goes, as a reader may still be
    // on its way into it.
    producer_ = &not_initialized_pipe_;
    if (pipe_) pipe_->close();

    pipes_.lost().device_lost();
    cbf_->push(completion::kConnectionLost);

    if (iConnectionLostListener* listener = connection_lost_listener_.load())
        return listener->notify_connection_lost(code);
    return 0;
}

void CDLD::fpga_cbf(void* context, int event) {
    if (event != FPGA_EVENT_NEW_DATA || context == nullptr) return;
    auto* device = static_cast<CDLD*>(context);
    if (device->control_) device->control_->acquisition_finished();
}

void CDLD::end_reason_text(void*, int reason) {
    char text[128];
    switch (reason) {
    case completion::kMeasurementComplete: std::snprintf(text, sizeof text, "measurement complete"); break;
    case completion::kUserInterrupt: std::snprintf(text, sizeof text, "user interrupt"); break;
    case completion::kBufferFull: std::snprintf(text, sizeof text, "buffer full"); break;
    case completion::kAcquisitionFinished: std::snprintf(text, sizeof text, "acquisition finished"); break;
    default: std::snprintf(text, sizeof text, "unknown reason %d", reason); break;
    }
    (void)text;
}

void CDLD::call_completion_callback(int code) {
    CompletionCallback callback;
    {
        std::lock_guard<std::mutex> lock(completion_mutex_);
        callback = completion_;
    }
    if (callback.function == nullptr) return;
    // The device may be gone when the callback returns (the client may close
    // it from inside): nothing of it is touched afterwards.
    struct InCompletion {
        explicit InCompletion(const CDLD* device) { t_in_completion_of = device; }
        ~InCompletion() { t_in_completion_of = nullptr; }
        InCompletion(const InCompletion&) = delete;
        InCompletion& operator=(const InCompletion&) = delete;
    } marker(this);
    callback.function(callback.priv, code);
}

void CDLD::prepare_measurement(int) {
    set_tdc_flag3(tdc_.ext_gpx_start);
    // Every chip is master-reset before every measurement.
    const size_t chips = std::min<size_t>(tdc_.gpx_count, tdc_.gpx_images.size());
    for (size_t n = 0; n < chips; ++n)
        gpx_->write_register(static_cast<uint32_t>(16 * n + 4), tdc_.gpx_images[n][4] | kGpxMasterReset);
}

void CDLD::reset_measurement_status() {
    pthread_spin_lock(&common_.spin_lock);
    common_.counter = 0;
    pthread_spin_unlock(&common_.spin_lock);
    status_.clear();
}

void CDLD::reapply_settings() {
    // The change checks and the values they take come from one state of the
    // configuration, whatever a client's reader or reload does meanwhile.
    const IConfiguration config = config_.frozen();
    ReapplyContext context{config,
                           tdc_,
                           dld_,
                           dev_,
                           settings_,
                           *gpx_,
                           *fpga_,
                           i2c_.get(),
                           cmos_.get(),
                           *this,
                           deferred_settings_,
                           [this](bool on) { return set_tdc_flag4(on); },
                           &sleep_ms,
                           transformation_.get()};
    reapply_configuration(context);
}

bool CDLD::write_tdc_flag(uint16_t bit, bool on) {
    std::lock_guard<std::mutex> lock(flags_mutex_);
    tdc_.tdc_flags = static_cast<uint16_t>(on ? tdc_.tdc_flags | bit : tdc_.tdc_flags & ~bit);
    if (!gpx_->write_flags(tdc_.tdc_flags)) {
        report("ERROR - Unable to write TDC flags.");
        return false;
    }
    return true;
}

bool CDLD::set_tdc_flag0(bool on) { return write_tdc_flag(kTdcFlagKeepOpen, on); }

bool CDLD::set_tdc_flag3(bool external_start) { return write_tdc_flag(kTdcFlagInternalStart, !external_start); }

bool CDLD::set_tdc_flag4(bool on) {
    // Counter1 uses this bit for its protocol.
    if (device_type() == kDevTypeCounter1) return true;
    return write_tdc_flag(kTdcFlagChronoStack, on);
}

uint16_t CDLD::tdc_flags() const {
    std::lock_guard<std::mutex> lock(flags_mutex_);
    return tdc_.tdc_flags;
}

void CDLD::apply_zero_master_reset(void* buffer, size_t length) {
    std::lock_guard<std::mutex> lock(zero_request_mutex_);
    if (!zero_master_reset_requested_) return;
    zero_master_reset_requested_ = false;
    if (buffer != nullptr) std::memset(buffer, 0, length);
}

bool CDLD::clears_tdc_flag0_at_end() const {
    return deferred_settings_.locked([this] { return settings_.iterations > 1 && settings_.keep_open; });
}

int CDLD::flim_pixel_trigger_mode() const {
    return deferred_settings_.locked([this] { return dev_.flim_pixel_trigger_mode; });
}

FlimScanSettings CDLD::flim_scan_settings() const {
    return deferred_settings_.locked([this] { return ::flim_scan_settings(dev_); });
}

CDLD::LineCorrection CDLD::flim_line_correction() const {
    return deferred_settings_.locked([this] {
        return LineCorrection{dev_.flim_pixels_per_line, dev_.flim_both_way_scan, dev_.flim_line_correction_table};
    });
}

// -------------------------------------------------------------------- iDLD

int CDLD::get_format(zk_tdc_format* format) {
    if (tdc_.output_format.total_bits == 0) return -10;
    if (format) *format = tdc_.output_format;
    return 0;
}

void CDLD::get_state_values(int* counter, int* state) {
    const auto slot = static_cast<size_t>(device_index_);
    if (counter) *counter = status_.progress[common_.second_flags[slot] != 0 ? 1 : 0];
    if (state) {
        pthread_spin_lock(&common_.spin_lock);
        *state = common_.counter;
        pthread_spin_unlock(&common_.spin_lock);
    }
}

int CDLD::set_complete_callback(void* priv, zk_complete_callback_t callback) {
    std::lock_guard<std::mutex> lock(completion_mutex_);
    completion_ = {callback, priv};
    return 0;
}

int CDLD::start_measure(uint32_t milliseconds) {
    std::lock_guard<std::mutex> start_lock(start_mutex_);
    if (connection_lost_) throw error::ConnectionLost("DLD[532]: Connection lost");
    // The control thread refuses a start while a measurement runs, but only
    // after the state below would have been reset under the running
    // measurement's feet; refuse it here first.
    if (control_->is_busy()) throw error::NotReady("ControlThread[150]: Not ready");

    reset_measurement_status();
    deferred_settings_.drain();
    if (settings_.debug_level != 0) config_.reload();

    uint32_t ms = milliseconds;
    if (cmos_) {
        ms = cmos_->correct(ms);
        cmos_->ApplyParameters();
    }
    reapply_settings();
    tot_table_->reload();

    const auto slot = static_cast<size_t>(device_index_);
    common_.second_flags[slot] = 0;
    common_.third_flags[slot] = 0;
    {
        // The processing thread zeroes the block too when it hands a
        // measurement over, under the measurement-end lock.
        pthread_mutex_lock(&common_.mutexes[0]);
        common_.statistics = statistics_t{};
        pthread_mutex_unlock(&common_.mutexes[0]);
    }
    // Measurement active: the processing's idle watchdog may end it.
    common_.flag = 1;
    if (clears_tdc_flag0_at_end()) set_tdc_flag0(true);
    signalizer_->arm();
    return control_->start_measure(measurement_time_for_control(ms));
}

int CDLD::interrupt() {
    if (connection_lost_) return -90;
    control_->stop(ControlThread::kStopByUser);
    return 0;
}

int CDLD::get_binsize(double* binsize) {
    const double b = deferred_settings_.locked([this] { return binsize_locked(); });
    if (binsize) *binsize = b;
    return 0;
}

double CDLD::binsize_locked() {
    const double h = static_cast<double>(tdc_.hs_div);
    double b = pow2(static_cast<double>(tdc_.ref_clk_div)) * 25.0 / 216.0 / h;
    switch (tdc_.gpx_mode) {
    case kGpxModeR: b = b / 3.0; break;
    case kGpxModeG: b = b * 0.5; break;
    case kGpxModeM: b = b / ((static_cast<double>(tdc_.m_set) + 1.0) * 3.0); break;
    default: break;
    }
    if (tdc_.burst_value != 0) b = pow2(tdc_.burst_shift) / tdc_.burst_value * b;
    const double t = static_cast<double>(dld_.binning.t);
    switch (dev_.device_type) {
    case kDevTypeTDC:
    case kDevTypeFLIM: b = b * pow2(tdc_.soft_time_binning_exp); break;
    case kDevType1DDLD: b = b * 0.5 * pow2(t); break;
    case kDevType2DDLD:
    case kDevType8SDLD:
    case kDevType4QDLD:
    case kDevType2DDLDHR: b = b * 0.25 * pow2(t); break;
    case kDevTypeCounter1: b = 6.25; break;
    default: break;
    }
    b = std::ldexp(b, tdc_.time_bin_corr);
    binsize_ = b;
    return b;
}

int CDLD::is_idle() { return control_->is_busy() ? 0 : 1; }

int CDLD::device_type() const {
    return deferred_settings_.locked([this] { return dev_.device_type; });
}

statistics_t* CDLD::get_common_block() { return &common_.statistics; }

CI2C* CDLD::get_i2c() { return i2c_.get(); }

cam::ICMOS* CDLD::get_cmos() { return cmos_.get(); }

int CDLD::fpga_status_info() { return fpga_ ? fpga_->status_info() : 0; }

int CDLD::set_epot(unsigned index, unsigned number, unsigned value) {
    // The measurement start may rebuild the table meanwhile.
    ResistorEntry entry;
    const bool known = deferred_settings_.locked([&] {
        const std::vector<ResistorEntry>& resistors = settings_.i2c.resistors;
        if (index >= std::min<size_t>(settings_.i2c.resistor_count, resistors.size())) return false;
        entry = resistors[index];
        return true;
    });
    if (!known) return -73;
    set_resistor(i2c_.get(), entry.kind, static_cast<unsigned>(entry.address), number, value & 0xFF, &sleep_ms);
    sleep_ms(1);
    return 0;
}

int CDLD::set_flim_scanner(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                           const double* table) {
    // It makes the device a FLIM device, which other client calls look at.
    return deferred_settings_.locked([&] {
        if (flim_scanner_needs_pixels_) refuse_flim_lines_without_pixels(pixels_per_line);
        return ::set_flim_scanner(dev_, *gpx_, FlimScannerValues{p1, pixels_per_line, line_count, p4, weight}, table);
    });
}

int CDLD::set_flim_scanner_ex(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                              const double* table, int flags) {
    return deferred_settings_.locked([&] {
        if (flim_scanner_needs_pixels_) refuse_flim_lines_without_pixels(pixels_per_line);
        return ::set_flim_scanner_ex(dev_, *gpx_, FlimScannerValues{p1, pixels_per_line, line_count, p4, weight},
                                     table, flags);
    });
}

int CDLD::get_hardware_size(zk_dld_hardware_size_t* size) {
    if (size) *size = dld_.hardware_size;
    return 0;
}

int CDLD::get_roi(zk_dld_roi_t* roi) {
    const zk_dld_roi_t current = deferred_settings_.locked([this] { return dld_.roi; });
    if (roi) *roi = current;
    return 0;
}

int CDLD::set_roi(const zk_dld_roi_t& roi) {
    if (roi.x_offset < 0 || roi.y_offset < 0 || roi.t_offset < 0)
        throw error::RoiBad("DLD[1524]: Not applicable roi");
    deferred_settings_.locked([&] {
        store_roi(roi);
        return 0;
    });

    if (settings_.debug_level > 0)
        print_text(stdout, "ROI: %d - %d\t%d - %d\t%d - %d\n", 32768, 32767, 32768, 32767, 0, -1);

    // The FPGA always gets the full range: the ROI is applied by the data
    // processing.
    static constexpr uint32_t kFullRange[8] = {0x8000, 0x7fff, 0x8000, 0x7fff, 0, 0, 0xffff, 0xffff};
    for (uint32_t i = 0; i < 8; ++i) {
        if (!fpga_->reg_set(kRoiFirstRegister + i, kFullRange[i])) {
            report("ERROR - Unable to set ROI.");
            throw error::RoiSet("DLD[1589]: Could not set roi");
        }
    }
    return 1;
}

void CDLD::store_roi(const zk_dld_roi_t& roi) {
    dld_.roi = roi;

    if (dld_.roi_check) {
        const int32_t x_reach = static_cast<int32_t>(static_cast<int64_t>(roi.x_size) + roi.x_offset -
                                                     static_cast<int64_t>(dld_.extent_x));
        if (x_reach > static_cast<int32_t>(shift_right(dld_.hardware_size.x, uint64_t{dld_.binning.x} + 1)))
            throw error::RoiBad("DLD[1544]: Not applicable roi");
        const int32_t y_reach = static_cast<int32_t>(static_cast<int64_t>(roi.y_size) + roi.y_offset -
                                                     static_cast<int64_t>(dld_.extent_y));
        if (y_reach > static_cast<int32_t>(shift_right(dld_.hardware_size.y, uint64_t{dld_.binning.y} + 1)))
            throw error::RoiBad("DLD[1547]: Not applicable roi");
        const auto t_reach = static_cast<uint32_t>(static_cast<uint64_t>(roi.t_size) +
                                                   static_cast<uint64_t>(roi.t_offset) - dld_.extent_t);
        if (uint64_t{t_reach} > shift_right(dld_.hardware_size.t, dld_.binning.t))
            throw error::RoiBad("DLD[1550]: Not applicable roi");
    }

    block_of(static_cast<uint32_t>(roi.x_offset), dld_.field_shift_x, dld_.roi_block_x);
    block_of(static_cast<uint32_t>(roi.y_offset), dld_.field_shift_y, dld_.roi_block_y);
    block_of(static_cast<uint64_t>(roi.t_offset), dld_.field_shift_t, dld_.roi_block_t);
}

int CDLD::get_hardware_binning(zk3du_t* binning) {
    const zk3du_t current = deferred_settings_.locked([this] { return dld_.binning; });
    if (binning) *binning = current;
    return 0;
}

int CDLD::set_hardware_binning(const zk3du_t& binning) {
    // Stored and written together, so that concurrent calls leave the
    // register and the bin size arithmetic with the same binning.
    return deferred_settings_.locked([&] {
        dld_.binning = binning;
        const uint32_t value = (binning.x & 0xF) | ((binning.y & 0xF) << 4) |
                               (static_cast<uint32_t>(binning.t & 0xF) << 8);
        if (!fpga_->reg_set(kBinningRegister, value)) {
            report("ERROR - Unable to set Binning.");
            return -41;
        }
        return 0;
    });
}

void CDLD::set_connection_lost_listener(iConnectionLostListener* listener) { connection_lost_listener_ = listener; }

int CDLD::get_property2() { return tdc_.channel_count; }

int CDLD::set_corrections(const std::vector<int>& shifts, const std::vector<uint8_t>* channel_masks) {
    return deferred_settings_.locked([&] {
        if (shifts.size() != static_cast<size_t>(tdc_.channel_count)) return -40;
        tdc_.channel_shifts = shifts;
        if (channel_masks) {
            const size_t count = std::min<size_t>(channel_masks->size(), tdc_.gpx_count);
            tdc_.channel_masks.assign(channel_masks->begin(), channel_masks->begin() + static_cast<long>(count));
            const size_t chips = std::min<size_t>({static_cast<size_t>(tdc_.gpx_count), tdc_.gpx_images.size(),
                                                   tdc_.channel_masks.size()});
            for (size_t j = 0; j < chips; ++j) {
                GpxChipImage& image = tdc_.gpx_images[j];
                const uint32_t base = static_cast<uint32_t>(16 * j);
                if (tdc_.gpx_mode == kGpxModeR || tdc_.gpx_mode == kGpxModeG) {
                    auto bit = [](uint32_t mask, size_t n) { return n < 32 ? (mask >> n) & 1u : 0u; };
                    uint32_t reg0 = tdc_.start_falling_edge ? 0x85 : 0x83;
                    reg0 |= bit(tdc_.stop_rising_edge_mask, 2 * j) << 3;
                    reg0 |= bit(tdc_.stop_falling_edge_mask, 2 * j) << 4;
                    reg0 |= bit(tdc_.stop_rising_edge_mask, 2 * j + 1) << 5;
                    reg0 |= bit(tdc_.stop_falling_edge_mask, 2 * j + 1) << 6;
                    image[0] = reg0;
                    gpx_->write_register(base, image[0]);
                }
                image[2] = (image[2] & ~0xFF0u) | (static_cast<uint32_t>(tdc_.channel_masks[j]) << 4);
                gpx_->write_register(base + 2, image[2]);
                const uint32_t read = gpx_->read_register(base + 2);
                if (settings_.debug_level > 3) print_text(stdout, "%02d-------%08x\n", base + 2, read);
            }
        }
        return write_channel_corrections();
    });
}

int CDLD::write_channel_corrections() {
    std::vector<uint32_t> values(tdc_.channel_shifts.size());
    for (size_t n = 0; n < values.size(); ++n)
        // The correction registers take a signed 32-bit value: a sum beyond
        // it is held at the nearest end instead of wrapping to the other.
        values[n] =
            static_cast<uint32_t>(saturate_to_int32(int64_t{tdc_.common_shift} + int64_t{tdc_.channel_shifts[n]}));
    return gpx_->set_corrections(values) ? 0 : -40;
}

int CDLD::get_corrections(std::vector<int>& shifts) {
    return deferred_settings_.locked([&] {
        const int type = dev_.device_type;
        const bool dld = type == kDevType1DDLD || type == kDevType2DDLD || type == kDevType3DDLD ||
                         type == kDevType8SDLD || type == kDevType4QDLD;
        if (!(dld && dld_.sd_format > 0)) {
            shifts = tdc_.channel_shifts;
            return 0;
        }
        std::vector<uint32_t> values;
        if (!gpx_->get_corrections(values)) return -40;
        shifts.resize(values.size());
        for (size_t n = 0; n < values.size(); ++n)
            shifts[n] = saturate_to_int32(int64_t{static_cast<int32_t>(values[n])} - tdc_.common_shift);
        return 0;
    });
}

int CDLD::set_common_shift(int shift) {
    return deferred_settings_.locked([&] {
        tdc_.common_shift = shift;
        return write_channel_corrections();
    });
}

int CDLD::set_modulo(unsigned modulo) {
    if (!tdc_.ext_gpx_start) return -69;
    deferred_settings_.locked([&] {
        tdc_.current_modulo = modulo;
        return 0;
    });
    return 0;
}

int CDLD::get_auto_start_period(int* start_period, int* modulo) {
    uint32_t counter = 0;
    uint32_t timer = 0;
    const int result = gpx_->get_start_frequency(counter, timer);
    if (result != 0) return result;
    const AutoStartPeriod period =
        deferred_settings_.locked([&] { return auto_start_period_locked(counter, timer); });
    if (!period.valid) return -68;
    if (start_period) *start_period = period.period;
    if (modulo) *modulo = period.modulo;
    return 0;
}

CDLD::AutoStartPeriod CDLD::auto_start_period_locked(uint32_t counter, uint32_t timer) const {
    if (tdc_.start_divider == 0) return AutoStartPeriod{};
    // A window without starts is counted as one start.
    const double starts = counter == 0 ? 1.0 : static_cast<double>(counter);
    double x = (134217728.0 - static_cast<double>(timer)) / starts * 0.5 * 216.0 * static_cast<double>(tdc_.hs_div) /
               pow2(static_cast<double>(tdc_.ref_clk_div));
    if (tdc_.gpx_mode == kGpxModeR) x *= 3.0;
    if (tdc_.gpx_mode == kGpxModeG) x *= 2.0;
    const int period = round_to_int(x);
    const int auto_modulo = round_to_int(x * 32.0 / tdc_.start_divider);
    if (settings_.debug_level > 0) {
        print_text(stdout, "StartCounter = %d\tFreezedTimer = %d\n", static_cast<int>(counter),
                   static_cast<int>(timer));
        print_text(stdout, "AutoStartPeriod = %d\tAutoModulo = %d\n", period, auto_modulo);
    }
    return AutoStartPeriod{true, period, auto_modulo};
}

int CDLD::get_tag_period(int* period) {
    uint32_t count = 0;
    uint32_t timer = 0;
    const int result = gpx_->get_tag_frequency(count, timer);
    if (result != 0) return result;
    // A window without tags is counted as one.
    const uint32_t value = (0x8000000u - timer) / (count == 0 ? 1u : count);
    if (period) *period = static_cast<int>(value);
    return 0;
}

int CDLD::get_modulo(unsigned* start_period, unsigned* modulo) {
    // The start counters (read only for a divided external start) are read
    // before the device lock is taken; the arithmetic and the stored values
    // need it.
    uint32_t counter = 0;
    uint32_t timer = 0;
    const bool auto_period = tdc_.ext_gpx_start &&
                             deferred_settings_.locked([this] { return tdc_.start_divider != 0; });
    // A failed read ends the call; another non-zero answer leaves the
    // automatic period and modulo at 0.
    const int frequency_result = auto_period ? gpx_->get_start_frequency(counter, timer) : 0;
    if (frequency_result < 0) return frequency_result;

    struct Extender {
        int result;
        uint32_t start_period;
        uint32_t separation_number;
        uint16_t separation_timer;
    };
    const Extender extender = deferred_settings_.locked([&]() -> Extender {
        if (!tdc_.ext_gpx_start) {
            const uint32_t timer_value = static_cast<uint32_t>(tdc_.start_timer);
            uint32_t period = static_cast<uint32_t>((timer_value / 2) * tdc_.hs_div * 216u);
            period = shift_right(period, tdc_.ref_clk_div);
            if (tdc_.gpx_mode == kGpxModeR) period *= 3;
            if (tdc_.gpx_mode == kGpxModeG) period *= 2;
            tdc_.current_start_period = period;
        } else if (auto_period) {
            AutoStartPeriod automatic{true, 0, 0};
            if (frequency_result == 0) automatic = auto_start_period_locked(counter, timer);
            // A divider cleared meanwhile leaves no automatic period.
            if (!automatic.valid) return Extender{-68, 0, 0, 0};
            tdc_.auto_start_period = automatic.period;
            tdc_.auto_modulo = automatic.modulo;
            const int period = tdc_.configured_start_period != 0 ? tdc_.configured_start_period : automatic.period;
            tdc_.current_start_period = tdc_.extended_time_range ? static_cast<unsigned>(period) : 0;
            if (tdc_.modulo < 0) {
                tdc_.current_modulo = 0;
            } else if (tdc_.modulo > 0) {
                tdc_.current_modulo = static_cast<unsigned>(tdc_.modulo);
            } else {
                tdc_.current_modulo = tdc_.burst_value == 0 ? static_cast<unsigned>(automatic.modulo) : 0;
            }
        } else {
            tdc_.current_start_period = tdc_.extended_time_range ? static_cast<unsigned>(tdc_.configured_start_period)
                                                                 : 0;
            tdc_.current_modulo = static_cast<unsigned>(std::max(tdc_.modulo, 0));
        }
        if (start_period) *start_period = tdc_.current_start_period;
        if (modulo) *modulo = tdc_.current_modulo;
        if (settings_.debug_level > 0)
            print_text(stdout, "StartPeriod = %d\tModulo = %d\n", static_cast<int>(tdc_.current_start_period),
                       static_cast<int>(tdc_.current_modulo));
        return Extender{0, tdc_.current_start_period, static_cast<uint32_t>(tdc_.separation_number),
                        tdc_.separation_timer};
    });
    if (extender.result < 0) return extender.result;
    return gpx_->set_time_range_extender(extender.start_period, extender.separation_number,
                                         extender.separation_timer);
}

bool CDLD::set_iteration_number(uint16_t count) {
    // The count the start looks at, the control thread's and the FPGA's stay
    // the same when several threads set it at once.
    return deferred_settings_.locked([&] {
        control_->set_iterations(count);
        settings_.iterations = count;
        if (!fpga_->reg_set(kIterationsRegister, count)) {
            report("ERROR - Unable to set number of iterations.");
            return false;
        }
        return true;
    });
}

int CDLD::set_output_buffer(void* buffer, int size) { return client_words_.set(buffer, size, tdc_.output_format); }

int CDLD::set_blob(const std::string& name) {
    if (!cmos_) throw error::Parameter("DLD[4571]: No CMOS");
    cmos_->setBlob(name);
    return 0;
}

std::string CDLD::get_blob() {
    if (!cmos_) throw error::Parameter("DLD[4579]: No CMOS");
    return cmos_->getBlob();
}

void CDLD::zero_master_reset_counter() {
    std::lock_guard<std::mutex> lock(zero_request_mutex_);
    zero_master_reset_requested_ = true;
}

int CDLD::set_pulse_id(uint8_t to_stream, int latency) {
    dev_.pulse_id_to_stream = to_stream;
    dev_.pulse_id_latency = latency < 0 ? 0 : latency;
    const uint32_t value = (static_cast<uint32_t>(to_stream) << 8) |
                           (static_cast<uint32_t>(dev_.pulse_id_latency) & 0x3F);
    if (!fpga_->reg_set(kPulseIdRegister, value)) {
        report("ERROR - Unable to set pulse ID configuration.");
        return -43;
    }
    return 0;
}

void CDLD::flim_get_counters(zk_flim_counters_t* counters) {
    if (counters) *counters = flim_counters_.read();
}

bool CDLD::set_start_sim_params(unsigned count, unsigned period, unsigned delay, int train_count, int train_period,
                                int mask) {
    return write_sim_start_params(SimStartParams{static_cast<int>(count), static_cast<int>(period),
                                                 static_cast<int>(delay), train_count, train_period, mask});
}

void CDLD::get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period, int* mask) {
    int* outputs[6] = {count, period, delay, train_count, train_period, mask};
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t value = 0;
        fpga_->reg_get_checked(value, kSimStartFirstRegister + i);
        if (outputs[i]) *outputs[i] = static_cast<int>(value);
    }
}

// ------------------------------------------------------------- plinth views

void CDLD::set_r_adj0(int value, plinth::iResult& result) { views_.set_r_adj0(value, result); }
void CDLD::set_r_adj1(int value, plinth::iResult& result) { views_.set_r_adj1(value, result); }
void CDLD::set_rdn1_start(int value, plinth::iResult& result) { views_.set_rdn1_start(value, result); }
void CDLD::set_rdn1_stop(int value, plinth::iResult& result) { views_.set_rdn1_stop(value, result); }
void CDLD::set_rdn2_start(int value, plinth::iResult& result) { views_.set_rdn2_start(value, result); }
void CDLD::set_rdn2_stop(int value, plinth::iResult& result) { views_.set_rdn2_stop(value, result); }
void CDLD::set_wrn1_start(int value, plinth::iResult& result) { views_.set_wrn1_start(value, result); }
void CDLD::set_wrn1_stop(int value, plinth::iResult& result) { views_.set_wrn1_stop(value, result); }
void CDLD::set_wrn2_start(int value, plinth::iResult& result) { views_.set_wrn2_start(value, result); }
void CDLD::set_wrn2_stop(int value, plinth::iResult& result) { views_.set_wrn2_stop(value, result); }
int CDLD::channel_count() { return views_.channel_count(); }
void CDLD::set_common_shift(int value, plinth::iResult& result) { views_.set_common_shift(value, result); }
void CDLD::get_common_shift(plinth::iResult& result) { views_.get_common_shift(result); }
void CDLD::set_channel_shift(unsigned index, int value, plinth::iResult& result) {
    views_.set_channel_shift(index, value, result);
}
void CDLD::get_channel_shift(unsigned index, plinth::iResult& result) { views_.get_channel_shift(index, result); }
void CDLD::get_channel_mask_bit(unsigned bit, plinth::iResult& result) { views_.get_channel_mask_bit(bit, result); }
void CDLD::set_channel_mask_bit(unsigned bit, plinth::iResult& result) { views_.set_channel_mask_bit(bit, result); }
void CDLD::clear_channel_mask_bit(unsigned bit, plinth::iResult& result) {
    views_.clear_channel_mask_bit(bit, result);
}

// ------------------------------------------------------- iCmosBlobConfig

void CDLD::set_cmos_params(const zk_CmosSmootherParameters& params) { apply_cmos_params(cmos_.get(), params); }

void CDLD::set_blob_params(const zk_BlobParameters& params) { apply_blob_params(cmos_.get(), params); }

void CDLD::set_exposure(unsigned exposure, unsigned frames) { apply_exposure(cmos_.get(), exposure, frames); }
