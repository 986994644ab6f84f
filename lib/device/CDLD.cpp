/*
 * Runs a delay-line detector: the constructor reads the configuration, builds the hardware and
 * starts the threads, and shutdown takes them down again. Client calls read or change the tdc_,
 * dld_, dev_ and settings_ records, many of them under the deferred_settings_ lock, and pass on
 * what the device needs to the FPGA or GPX registers. start_measure clears the last measurement's
 * state, reapplies settings and hands over to the control thread. A lost connection comes in
 * through fpga_error, after which start_measure and interrupt refuse.
 */
#include "device/CDLD.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cam/ICMOS.h"
#include "config/ConfigKeys.h"
#include "config/IConfiguration.h"
#include "config/ReadNow.h"
#include "config/TypedConfiguration.h"
#include "core/ConsoleText.h"
#include "core/Log1.h"
#include "core/errors.h"
#include "device/DetectorConfigReaders.h"
#include "device/DeviceKindObjects.h"
#include "device/MeasurementStart.h"
#include "device/ReadConfiguration.h"
#include "device/fpga/FpgaCapabilities.h"
#include "device/gpx/GpxReport.h"
#include "device/gpx/iGpx.h"
#include "device/iDLDStateControl.h"
#include "device/iDeviceLostListener.h"
#include "device/iTransformation.h"
#include "device/plinth/IICAdapterForExternal.h"
#include "device/plinth/PlinthLoader.h"
#include "device/threads/BufferFullSignalizer.h"
#include "device/threads/CallbackThread.h"
#include "device/threads/iConnectionLostListener.h"
#include "vocabulary/shared/DLDCommonData.h"
#include "vocabulary/shared/TotCorrectionTable.h"

namespace device {

namespace {

// FPGA registers the device object writes itself.
constexpr uint32_t kIterationsRegister = 23;
constexpr uint32_t kPulseIdRegister = 27;
// set_roi writes eight registers from here on, 34 to 41, so its block ends just below the binning
// register.
constexpr uint32_t kRoiFirstRegister = 34;
constexpr uint32_t kBinningRegister = 42;

// Used in the initialiser list, so that a bad index throws before construct picks the per-device
// slots of the shared flag arrays with it.
int checked_device_index(int device_index) {
    if (device_index < 0 || device_index >= vocabulary::DLDCommonData::kDeviceSlots)
        throw error::Parameter("DLD[0]: device index out of range");
    return device_index;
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
    // Halves go up: 2.5 gives 3 and -2.5 gives -2. The range is tested on the double, since
    // converting a NaN or a value outside the int range to int is undefined.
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

// Splits an offset into the start of its block of 2^shift units and the rest within that block.
// With shift 4 and offset 37 the size is 16, start is 32, end is 48 (the first unit after the
// block) and offset is 5. A shift as wide as the type makes size 0 and low all ones, so start and
// end are 0 and the whole offset is the rest.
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

CDLD::CDLD(IConfiguration& config, vocabulary::DLDCommonData& common, iDLDStateControl& state, DevicePipes pipes,
           int device_index, ProcessingFactories factories)
    : CDLD(config, common, state, pipes, device_index, std::move(factories), &DeviceHardware::open_module_fpga) {}

CDLD::CDLD(IConfiguration& config, vocabulary::DLDCommonData& common, iDLDStateControl& state, DevicePipes pipes,
           int device_index, ProcessingFactories factories, FpgaOpener open_fpga)
    : config_(config),
      common_(common),
      state_(state),
      pipes_(pipes),
      device_index_(checked_device_index(device_index)),
      threads_(common, factories.processing_thread()),
      client_words_(common.spin_lock) {
    // An object whose constructor throws never gets its destructor run, so the clean-up has to be
    // called from here.
    try {
        construct(open_fpga);
    } catch (...) {
        // The threads started so far must end before the members they use go.
        shutdown();
        throw;
    }
}

CDLD::~CDLD() { shutdown(); }

void CDLD::construct(const FpgaOpener& open_fpga) {
    // The second flag starts at 1, so until the first start_measure clears it get_state_values
    // reports progress[1].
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

    // Needs the records filled by read_configuration above. It also keeps the address of threads_
    // for its events, so the threads object must outlive the hardware.
    hardware_ = std::make_unique<DeviceHardware>(DeviceHardware::Records{config_, tdc_, dld_, dev_, settings_},
                                                 device_index_, eeprom_configuration, open_fpga,
                                                 DeviceHardware::EventSink{&threads_, &DeviceThreads::fpga_event});
    hardware_->follow_starts(threads_.ledger());
    // Built on the sensor that hardware_ owns or finds, hence after it here and dropped before it
    // in shutdown.
    camera_ = std::make_unique<CameraFacade>(hardware_->sensor());
    transformation_ =
        &threads_.processing().make_transformation(dev_, config_, tdc_.input_format.time_data_length == 0);
    hardware_->set_up_buses();

    tot_table_ = std::make_unique<vocabulary::TotCorrectionTable>("cal_tot.cfg");

    start_threads();
    threads_.wait_for_processing();
    // Set last: a set_flim_scanner call made before this point skips the
    // refuse_flim_lines_without_pixels check, and later calls in either form go through it.
    flim_scanner_needs_pixels_ = true;
}

// Starts the reader, then brings up the GPX, then starts the control and the processing thread.
// set_iteration_number and the plinth come after them, since the first calls into the control
// thread and the second exports objects that are in place by then.
void CDLD::start_threads() {
    FpgaReader::PrepareHook hook;
    if (dev_.device_type == vocabulary::kDevTypeSRM) {
        hook = [](int) {};
    } else {
        // The hook keeps a reference to the GPX and a pointer to this object, so the reader must
        // have ended before hardware_ is released; shutdown keeps that order.
        iGpx& gpx = hardware_->gpx();
        hook = [this, &gpx](int) {
            reapplication_.prepare_reading(gpx,
                                           [this](bool external_start) { return set_tdc_flag3(external_start); });
        };
    }
    threads_.start_reader(config_, hardware_->shared_fpga(), hardware_->gpx(), std::move(hook), *this);
    hardware_->bring_up_gpx(*this);
    threads_.start_control();

    // Read once here, where the EEPROM records merged after the typed view
    // was built are in; the thread chooses by it and reports back.
    threads_.start_processing(*this, config::read_now(config_, config::keys::control::kDpType));

    // A refused write is reported and leaves the device usable.
    set_iteration_number(settings_.iterations);

    PlinthExports exports;
    exports.i2c = hardware_->i2c_adapter();
    exports.radj = &reapplication_.plinth_views();
    exports.channel_shifts = &reapplication_.plinth_views();
    exports.rw_values = &reapplication_.plinth_views();
    plinth_ = start_plinth(config_, exports);
}

// Runs from the destructor or, after a failed construct, with only some members built; resetting
// an empty pointer does nothing. The threads stop before camera_ and hardware_ go, because the
// reader's hook and the control thread's work reach into the hardware.
void CDLD::shutdown() {
    // plinth1 may call the views at any time; it lets go of them first.
    plinth_.reset();
    threads_.shut_down();
    camera_.reset();
    hardware_.reset();
}

const vocabulary::iCapabilities& CDLD::capabilities() const { return hardware_->capabilities(); }

iControlRunningIdle& CDLD::control() { return threads_.control(); }

// ------------------------------------------------------------ callbacks

int CDLD::fpga_error(int code) {
    state_.switch_to_placeholder(code);

    // From here on start_measure throws ConnectionLost and interrupt answers -90 without reaching
    // the control thread.
    connection_lost_ = true;
    // The data processing is pointed away from the pipe before it is closed;
    // the pipe itself stays until the device goes, as a reader may still be
    // on its way into it.
    threads_.close_byte_pipe();

    pipes_.lost().device_lost();
    threads_.push_completion(completion::kConnectionLost);

    // Loaded once into a local, so that a listener cleared by another thread between the test and
    // the call does not lead to a call through null. The listener's answer becomes the result;
    // without one it is 0.
    if (iConnectionLostListener* listener = connection_lost_listener_.load())
        return listener->notify_connection_lost(code);
    return 0;
}

void CDLD::reset_measurement_status() {
    // get_state_values reads the counter under the same shared spin lock.
    pthread_spin_lock(&common_.spin_lock);
    common_.counter = 0;
    pthread_spin_unlock(&common_.spin_lock);
    status_.clear();
}

// Changes one bit and writes the whole word, so the other flags keep their state: 0x0005 with bit
// 0x0008 on becomes 0x000D. The lock covers the register write too; otherwise two callers could
// store their words in one order and write them in the other, leaving the chip with the older
// word.
bool CDLD::write_tdc_flag(uint16_t bit, bool on) {
    std::lock_guard<std::mutex> lock(flags_mutex_);
    tdc_.tdc_flags = static_cast<uint16_t>(on ? tdc_.tdc_flags | bit : tdc_.tdc_flags & ~bit);
    if (!hardware_->gpx().write_flags(tdc_.tdc_flags)) {
        report_gpx("ERROR - Unable to write TDC flags.");
        return false;
    }
    return true;
}

bool CDLD::set_tdc_flag0(bool on) { return write_tdc_flag(kTdcFlagKeepOpen, on); }

// The bit means the opposite of the argument: an external start clears it and an internal one sets
// it.
bool CDLD::set_tdc_flag3(bool external_start) { return write_tdc_flag(kTdcFlagInternalStart, !external_start); }

bool CDLD::set_tdc_flag4(bool on) {
    // Counter1 uses this bit for its protocol.
    if (device_type() == vocabulary::kDevTypeCounter1) return true;
    return write_tdc_flag(kTdcFlagChronoStack, on);
}

uint16_t CDLD::tdc_flags() const {
    std::lock_guard<std::mutex> lock(flags_mutex_);
    return tdc_.tdc_flags;
}

// Carries out the request left by zero_master_reset_counter, once. The request is used up even
// when the buffer is null, and several requests made before this call count as one.
void CDLD::apply_zero_master_reset(void* buffer, size_t length) {
    std::lock_guard<std::mutex> lock(zero_request_mutex_);
    if (!zero_master_reset_requested_) return;
    zero_master_reset_requested_ = false;
    if (buffer != nullptr) std::memset(buffer, 0, length);
}

// The visitor runs while the lock is held, so it sees the four records in one consistent state.
void CDLD::visit_params_locked(const ParamsVisitor& visit) const {
    deferred_settings_.locked([&] { visit(tdc_, dld_, dev_, settings_); });
}

// True only for more than one iteration with keep_open set. start_measure asks the same question
// to decide whether to set flag 0, so the setting and the clearing follow one rule.
bool CDLD::clears_tdc_flag0_at_end() const {
    return deferred_settings_.locked([this] { return settings_.iterations > 1 && settings_.keep_open; });
}

int CDLD::flim_pixel_trigger_mode() const {
    return deferred_settings_.locked([this] { return dev_.flim_pixel_trigger_mode; });
}

vocabulary::FlimScanSettings CDLD::flim_scan_settings() const {
    return deferred_settings_.locked([this] { return device::flim_scan_settings(dev_); });
}

CDLD::LineCorrection CDLD::flim_line_correction() const {
    return deferred_settings_.locked([this] {
        return LineCorrection{dev_.flim_pixels_per_line, dev_.flim_both_way_scan, dev_.flim_line_correction_table};
    });
}

// -------------------------------------------------------------------- iDLD

int CDLD::get_format(zk_tdc_format* format) {
    // No bits in the output format means that there is no format to report. The caller's struct is
    // then left untouched.
    if (tdc_.output_format.total_bits == 0) return -10;
    if (format) *format = tdc_.output_format;
    return 0;
}

// Either pointer may be null. The slot's second flag picks the progress value: 0, as start_measure
// leaves it, gives progress[0], and anything else gives progress[1].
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
    threads_.set_completion_callback(priv, callback);
    return 0;
}

int CDLD::start_measure(uint32_t milliseconds) {
    // Held to the end, so that of two clients starting at once the second does its checks only
    // after the first has handed its measurement over.
    std::lock_guard<std::mutex> start_lock(start_mutex_);
    if (connection_lost_) throw error::ConnectionLost("DLD[532]: Connection lost");
    // The control thread refuses a start while a measurement runs, but only
    // after the state below would have been reset under the running
    // measurement's feet; refuse it here first.
    if (threads_.control().is_busy()) throw error::NotReady("ControlThread[150]: Not ready");

    reset_measurement_status();
    reapplication_.take_queued_changes();
    // The control thread gets the time that prepare_measurement returns, not the caller's own
    // value.
    const uint32_t ms = camera_->prepare_measurement(milliseconds);
    reapplication_.reapply(
        *hardware_, *this, [this](bool on) { return set_tdc_flag4(on); }, transformation_);
    // Loaded anew at each start, so a correction table changed between two measurements takes
    // effect without reopening the device.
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
    threads_.buffer_full_signalizer().arm();
    return threads_.control().start_measure(measurement_time_for_control(ms));
}

// Answers a lost connection with -90, where start_measure throws.
int CDLD::interrupt() {
    if (connection_lost_) return -90;
    threads_.control().stop(ControlThread::kStopByUser);
    return 0;
}

int CDLD::get_binsize(double* binsize) {
    const double b = deferred_settings_.locked([this] { return binsize_locked(); });
    if (binsize) *binsize = b;
    return 0;
}

// Call with the deferred_settings_ lock held. The base is 2^ref_clk_div * 25 / 216 / hs_div, then
// scaled by GPX mode, burst, device kind and correction. With ref_clk_div 7 and hs_div 180 it is
// about 0.0823; mode R makes that 0.0274, and a 2DDLD with time binning 0 and no burst or
// correction ends at about 0.00686.
double CDLD::binsize_locked() const {
    const double h = static_cast<double>(tdc_.hs_div);
    double b = pow2(static_cast<double>(tdc_.ref_clk_div)) * 25.0 / 216.0 / h;
    switch (tdc_.gpx_mode) {
    case kGpxModeR: b = b / 3.0; break;
    case kGpxModeG: b = b * 0.5; break;
    // An m_set of 1 divides by 6.
    case kGpxModeM: b = b / ((static_cast<double>(tdc_.m_set) + 1.0) * 3.0); break;
    default: break;
    }
    // A burst value of 0 means no burst and would divide by zero here. A burst_shift of 3 with a
    // burst_value of 5 scales the bin by 8 / 5 = 1.6.
    if (tdc_.burst_value != 0) b = pow2(tdc_.burst_shift) / tdc_.burst_value * b;
    // The time binning is an exponent, not a factor: 3 makes the bin 8 times as wide.
    const double t = static_cast<double>(dld_.binning.t);
    switch (dev_.device_type) {
    case vocabulary::kDevTypeTDC:
    case vocabulary::kDevTypeFLIM: b = b * pow2(tdc_.soft_time_binning_exp); break;
    case vocabulary::kDevType1DDLD: b = b * 0.5 * pow2(t); break;
    case vocabulary::kDevType2DDLD:
    case vocabulary::kDevType8SDLD:
    case vocabulary::kDevType4QDLD:
    case vocabulary::kDevType2DDLDHR: b = b * 0.25 * pow2(t); break;
    // Replaces all that was computed above by a fixed width; only the correction below still
    // applies.
    case vocabulary::kDevTypeCounter1: b = 6.25; break;
    default: break;
    }
    // Multiplies by 2^time_bin_corr for all device kinds, so -1 halves the bin.
    b = std::ldexp(b, tdc_.time_bin_corr);
    return b;
}

int CDLD::is_idle() { return threads_.control().is_busy() ? 0 : 1; }

int CDLD::device_type() const {
    return deferred_settings_.locked([this] { return dev_.device_type; });
}

// Hands out the shared block itself, not a copy: its contents change under the caller, and
// start_measure clears it in place.
statistics_t* CDLD::get_common_block() { return &common_.statistics; }

CI2C* CDLD::get_i2c() { return hardware_->i2c(); }

cam::ICMOS* CDLD::get_cmos() { return hardware_->sensor(); }

// Answers 0 while there is no hardware object, as before it is built or after shutdown has
// released it.
int CDLD::fpga_status_info() { return hardware_ ? hardware_->status_info() : 0; }

int CDLD::set_epot(unsigned index, unsigned number, unsigned value) {
    // The measurement start may rebuild the table meanwhile.
    ResistorEntry entry;
    const bool known = deferred_settings_.locked([&] {
        const std::vector<ResistorEntry>& resistors = settings_.i2c.resistors;
        // The limit is the smaller of the configured count and the real length, so a count larger
        // than the list cannot lead past its end.
        if (index >= std::min<size_t>(settings_.i2c.resistor_count, resistors.size())) return false;
        entry = resistors[index];
        return true;
    });
    if (!known) return -73;
    // Works on the copied entry with the lock released, so the bus transfer and the sleeps do not
    // hold up other client calls. Only the low 8 bits of the value are sent: 300 goes out as 44.
    set_resistor(hardware_->i2c(), entry.kind, static_cast<unsigned>(entry.address), number, value & 0xFF, &sleep_ms);
    sleep_ms(1);
    return 0;
}

int CDLD::set_flim_scanner(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                           const double* table) {
    // It makes the device a FLIM device, which other client calls look at.
    return deferred_settings_.locked([&] {
        if (flim_scanner_needs_pixels_) refuse_flim_lines_without_pixels(pixels_per_line);
        return device::set_flim_scanner(dev_, hardware_->gpx(),
                                        FlimScannerValues{p1, pixels_per_line, line_count, p4, weight}, table);
    });
}

int CDLD::set_flim_scanner_ex(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                              const double* table, int flags) {
    return deferred_settings_.locked([&] {
        if (flim_scanner_needs_pixels_) refuse_flim_lines_without_pixels(pixels_per_line);
        return device::set_flim_scanner_ex(dev_, hardware_->gpx(),
                                           FlimScannerValues{p1, pixels_per_line, line_count, p4, weight}, table,
                                           flags);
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

// Refuses negative offsets before anything is stored, then keeps the ROI for the data processing
// and writes the fixed full range to the FPGA. Success is 1 here, not 0; the failures are thrown.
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
        // The first refused register ends the loop, so the ones after it are not written.
        if (!hardware_->fpga().reg_set(kRoiFirstRegister + i, kFullRange[i])) {
            report_gpx("ERROR - Unable to set ROI.");
            throw error::RoiSet("DLD[1589]: Could not set roi");
        }
    }
    return 1;
}

void CDLD::store_roi(const zk_dld_roi_t& roi) {
    dld_.roi = roi;

    if (dld_.roi_check) {
        // How far the ROI ends beyond extent_x, which may be at most half the binned hardware
        // size. With size 100, offset 50 and extent 140 the reach is 10; a hardware size of 64
        // with binning 1 allows 64 >> 2 = 16, so it passes. The y axis works the same way.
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
        // The time axis has no extra shift by one, so its limit is the whole binned size: 1024
        // with binning 2 allows 256.
        if (uint64_t{t_reach} > shift_right(dld_.hardware_size.t, dld_.binning.t))
            throw error::RoiBad("DLD[1550]: Not applicable roi");
    }

    // set_roi has refused negative offsets by now, so the casts to unsigned keep their values.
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
        // Four bits for each axis, x lowest: x 1, y 2 and t 3 give 0x321. The values are shifts,
        // as binsize_locked and store_roi use them, not binning factors.
        const uint32_t value = (binning.x & 0xF) | ((binning.y & 0xF) << 4) |
                               (static_cast<uint32_t>(binning.t & 0xF) << 8);
        if (!hardware_->fpga().reg_set(kBinningRegister, value)) {
            report_gpx("ERROR - Unable to set Binning.");
            return -41;
        }
        return 0;
    });
}

// Null switches the notification off; fpga_error tests for it.
void CDLD::set_connection_lost_listener(iConnectionLostListener* listener) { connection_lost_listener_ = listener; }

int CDLD::get_property2() { return tdc_.channel_count; }

// Needs one shift for each channel; another count answers -40 with nothing changed. Without masks
// only the correction registers are written, and the chip images stay as they are.
int CDLD::set_corrections(const std::vector<int>& shifts, const std::vector<uint8_t>* channel_masks) {
    return deferred_settings_.locked([&] {
        if (shifts.size() != static_cast<size_t>(tdc_.channel_count)) return -40;
        tdc_.channel_shifts = shifts;
        if (channel_masks) {
            // Masks beyond the number of GPX chips are ignored.
            const size_t count = std::min<size_t>(channel_masks->size(), tdc_.gpx_count);
            tdc_.channel_masks.assign(channel_masks->begin(), channel_masks->begin() + static_cast<long>(count));
            // The smallest of the three counts, so that neither the images nor the masks are
            // indexed past their end when fewer than gpx_count exist.
            const size_t chips = std::min<size_t>({static_cast<size_t>(tdc_.gpx_count), tdc_.gpx_images.size(),
                                                   tdc_.channel_masks.size()});
            for (size_t j = 0; j < chips; ++j) {
                GpxChipImage& image = tdc_.gpx_images[j];
                // Each chip has 16 register addresses: chip 2 starts at 32, and its register 2 is
                // 34.
                const uint32_t base = static_cast<uint32_t>(16 * j);
                if (tdc_.gpx_mode == kGpxModeR || tdc_.gpx_mode == kGpxModeG) {
                    // Channels from 32 on have no bit in the masks and read as 0; shifting a
                    // 32-bit value that far would be undefined.
                    auto bit = [](uint32_t mask, size_t n) { return n < 32 ? (mask >> n) & 1u : 0u; };
                    uint32_t reg0 = tdc_.start_falling_edge ? 0x85 : 0x83;
                    // In these modes chip j takes the mask bits 2j and 2j + 1. For chip 1 with a
                    // rising mask of 0x4, a falling mask of 0x8 and no falling start edge, reg0 is
                    // 0x83 | 0x08 | 0x40 = 0xCB.
                    reg0 |= bit(tdc_.stop_rising_edge_mask, 2 * j) << 3;
                    reg0 |= bit(tdc_.stop_falling_edge_mask, 2 * j) << 4;
                    reg0 |= bit(tdc_.stop_rising_edge_mask, 2 * j + 1) << 5;
                    reg0 |= bit(tdc_.stop_falling_edge_mask, 2 * j + 1) << 6;
                    image[0] = reg0;
                    hardware_->gpx().write_register(base, image[0]);
                }
                // Only bits 4 to 11 are replaced and the rest of the image is kept: an image of
                // 0x002 with mask 0x0F becomes 0x0F2.
                image[2] = (image[2] & ~0xFF0u) | (static_cast<uint32_t>(tdc_.channel_masks[j]) << 4);
                hardware_->gpx().write_register(base + 2, image[2]);
                const uint32_t read = hardware_->gpx().read_register(base + 2);
                if (settings_.debug_level > 3) print_text(stdout, "%02d-------%08x\n", base + 2, read);
            }
        }
        return write_channel_corrections();
    });
}

// Call with the deferred_settings_ lock held. The sums start from the stored channel shifts each
// time, so common shifts do not add up: with a channel shift of 5, a common shift of 10 and then
// one of 20 write 15 and then 25.
int CDLD::write_channel_corrections() {
    std::vector<uint32_t> values(tdc_.channel_shifts.size());
    for (size_t n = 0; n < values.size(); ++n)
        // The correction registers take a signed 32-bit value: a sum beyond
        // it is held at the nearest end instead of wrapping to the other.
        values[n] =
            static_cast<uint32_t>(saturate_to_int32(int64_t{tdc_.common_shift} + int64_t{tdc_.channel_shifts[n]}));
    return hardware_->gpx().set_corrections(values) ? 0 : -40;
}

int CDLD::get_corrections(std::vector<int>& shifts) {
    return deferred_settings_.locked([&] {
        const int type = dev_.device_type;
        const bool dld = type == vocabulary::kDevType1DDLD || type == vocabulary::kDevType2DDLD ||
                         type == vocabulary::kDevType3DDLD || type == vocabulary::kDevType8SDLD ||
                         type == vocabulary::kDevType4QDLD;
        // Only these kinds with a positive sd_format read the chips; the others answer with the
        // shifts last stored.
        if (!(dld && dld_.sd_format > 0)) {
            shifts = tdc_.channel_shifts;
            return 0;
        }
        std::vector<uint32_t> values;
        if (!hardware_->gpx().get_corrections(values)) return -40;
        shifts.resize(values.size());
        // Takes the common shift out again, the reverse of write_channel_corrections: a register
        // value of 25 with a common shift of 20 gives 5. The register's bits are read as a signed
        // number first.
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
    // A modulo applies only to an external GPX start; without one the call answers -69 and stores
    // nothing.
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
    // The chips are asked before the lock is taken, so a slow read does not block other calls. Any
    // non-zero answer goes straight to the caller, with both outputs untouched.
    const int result = hardware_->gpx().get_start_frequency(counter, timer);
    if (result != 0) return result;
    const AutoStartPeriod period =
        deferred_settings_.locked([&] { return auto_start_period_locked(counter, timer); });
    if (!period.valid) return -68;
    if (start_period) *start_period = period.period;
    if (modulo) *modulo = period.modulo;
    return 0;
}

// Call with the deferred_settings_ lock held. A start divider of 0 gives an invalid result, as the
// modulo is divided by it; callers turn that into -68.
CDLD::AutoStartPeriod CDLD::auto_start_period_locked(uint32_t counter, uint32_t timer) const {
    if (tdc_.start_divider == 0) return AutoStartPeriod{};
    // A window without starts is counted as one start.
    const double starts = counter == 0 ? 1.0 : static_cast<double>(counter);
    // 134217728 is 2^27, and the timer's distance from it is shared out among the starts. A
    // distance of 40000000 over 40000 starts is 1000; with hs_div 180 and ref_clk_div 7 that
    // becomes 1000 * 0.5 * 216 * 180 / 128 = 151875, and mode R makes it 455625. A divider of 4
    // then gives the modulo 455625 * 32 / 4 = 3645000.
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

// Gives the plain integer quotient of the raw counts, without the clock scaling of the start
// period: a distance of 1000 over 3 tags is 333.
int CDLD::get_tag_period(int* period) {
    uint32_t count = 0;
    uint32_t timer = 0;
    const int result = hardware_->gpx().get_tag_frequency(count, timer);
    if (result != 0) return result;
    // A window without tags is counted as one.
    const uint32_t value = (0x8000000u - timer) / (count == 0 ? 1u : count);
    if (period) *period = static_cast<int>(value);
    return 0;
}

// Does more than read: it works out the start period and modulo, stores them in tdc_ as the
// current ones and writes the time range extender. The result is that write's answer unless an
// earlier step failed.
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
    const int frequency_result = auto_period ? hardware_->gpx().get_start_frequency(counter, timer) : 0;
    if (frequency_result < 0) return frequency_result;

    struct Extender {
        int result;
        uint32_t start_period;
        uint32_t separation_number;
        uint16_t separation_timer;
    };
    const Extender extender = deferred_settings_.locked([&]() -> Extender {
        if (!tdc_.ext_gpx_start) {
            // An internal start needs no measuring. The arithmetic is in whole numbers and drops
            // fractions: a timer of 99 counts as 49, 49 * 180 * 216 = 1905120, shifted right by 7
            // is 14883, and mode R makes it 44649. The current modulo is left as it is.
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
            // A configured period other than 0 wins over the measured one.
            const int period = tdc_.configured_start_period != 0 ? tdc_.configured_start_period : automatic.period;
            // Without the extended time range the period is 0, whatever was configured or
            // measured.
            tdc_.current_start_period = tdc_.extended_time_range ? static_cast<unsigned>(period) : 0;
            // A negative setting switches the modulo off, a positive one is taken as it is, and 0
            // asks for the measured one, which is used only without a burst.
            if (tdc_.modulo < 0) {
                tdc_.current_modulo = 0;
            } else if (tdc_.modulo > 0) {
                tdc_.current_modulo = static_cast<unsigned>(tdc_.modulo);
            } else {
                tdc_.current_modulo = tdc_.burst_value == 0 ? static_cast<unsigned>(automatic.modulo) : 0;
            }
        } else {
            // With a divider of 0 nothing is measured, so only configured values count here, and a
            // modulo of 0 or below gives 0.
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
    // Works on the values copied into extender, so the lock is no longer held during the chip
    // write.
    return hardware_->gpx().set_time_range_extender(extender.start_period, extender.separation_number,
                                                    extender.separation_timer);
}

bool CDLD::set_iteration_number(uint16_t count) {
    // The count the start looks at, the control thread's and the FPGA's stay
    // the same when several threads set it at once.
    return deferred_settings_.locked([&] {
        // The control thread and the settings take the count before the FPGA is asked, so they
        // keep it even when the register write is refused and the call answers false.
        threads_.control().set_iterations(count);
        settings_.iterations = count;
        if (!hardware_->fpga().reg_set(kIterationsRegister, count)) {
            report_gpx("ERROR - Unable to set number of iterations.");
            return false;
        }
        return true;
    });
}

int CDLD::set_output_buffer(void* buffer, int size) { return client_words_.set(buffer, size, tdc_.output_format); }

int CDLD::set_blob(const std::string& name) {
    camera_->set_blob(name);
    return 0;
}

std::string CDLD::get_blob() { return camera_->get_blob(); }

void CDLD::zero_master_reset_counter() {
    std::lock_guard<std::mutex> lock(zero_request_mutex_);
    // Only leaves a note; the next apply_zero_master_reset call clears the buffer it is given.
    zero_master_reset_requested_ = true;
}

int CDLD::set_pulse_id(uint8_t to_stream, int latency) {
    // The processing copies both fields at a measurement start; stored and
    // written together, so that the register matches what it copies.
    return deferred_settings_.locked([&] {
        dev_.pulse_id_to_stream = to_stream;
        // A negative latency counts as 0, which keeps its sign bits out of the register value. A
        // to_stream of 1 with latency 5 gives 0x105.
        dev_.pulse_id_latency = latency < 0 ? 0 : latency;
        const uint32_t value = (static_cast<uint32_t>(to_stream) << 8) |
                               (static_cast<uint32_t>(dev_.pulse_id_latency) & 0x3F);
        if (!hardware_->fpga().reg_set(kPulseIdRegister, value)) {
            report_gpx("ERROR - Unable to set pulse ID configuration.");
            return -43;
        }
        return 0;
    });
}

void CDLD::flim_get_counters(zk_flim_counters_t* counters) {
    if (counters) *counters = flim_counters_.read();
}

bool CDLD::set_start_sim_params(unsigned count, unsigned period, unsigned delay, int train_count, int train_period,
                                int mask) {
    return hardware_->write_sim_start_params(SimStartParams{
        static_cast<int>(count), static_cast<int>(period), static_cast<int>(delay), train_count, train_period, mask});
}

void CDLD::get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period, int* mask) {
    // In the order in which set_start_sim_params passes its values on.
    int* const outputs[6] = {count, period, delay, train_count, train_period, mask};
    hardware_->read_sim_start_params(outputs);
}

} // namespace device
