/*
 * Puts one device behind a client interface: most calls go to whichever device implementation
 * active_ points to, which is the real device until a lost connection swaps in a placeholder. The
 * constructor builds the calibration, the pipe list, the device and the property source in that
 * order, and the destructor takes the device down first. Buffered pipes live in the pipe list,
 * while the raw event pipe is also held in a shared pointer that is read and replaced atomically,
 * so its readers need no lock. Camera calls first pass through sensor(), which throws when the
 * active device has no sensor, whereas most other failures come back as negative codes.
 */
#include "api/DeviceDescriptor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "api/ApiKeys.h"
#include "api/ClientLogger.h"
#include "cam/ConfigToCMOSBLOBParams.h"
#include "cam/ICMOS.h"
#include "config/ConfigKeys.h"
#include "config/IConfiguration.h"
#include "config/ReadNow.h"
#include "core/Log1.h"
#include "core/ReturnCodes.h"
#include "core/errors.h"
#include "device/DeviceParams.h"
#include "device/i2c/I2C.h"
#include "device/iCmosBlobConfig.h"
#include "udps/Pipe.h"
#include "udps/StreamDataPipe.h"

namespace api {

namespace {

// Doubles as the value of raw_pipe_id_ while no raw event pipe is open, so it must differ from
// every id the pipe list can hand out.
constexpr int kNoneOpen = -10;
constexpr int kAlreadyOpen = -16;
constexpr int kStartSimRefused = -61;
constexpr int kNoI2C = -70;
constexpr int kNoCalibration = -110;

// Receiver of the sensor's range checks: out of range ends the operation
// before anything is applied.
class RangeCheckResult final : public cam::iCmosRangesChecker::iResult {
public:
    // A passed check has nothing to do; control simply returns to the caller, which goes on to the
    // next check.
    void in_range() override {}
    void out_of_range() override { throw error::Parameter("DeviceDescriptor[518]: Range check failure"); }
};

// Both parameters deduce T, so the value must have exactly the type of the output, which is why
// callers cast before the call. A null output is skipped, so a client may ask for just some of the
// results.
template <class T>
void put(T* out, T value) {
    if (out) *out = value;
}

} // namespace

// Delegates with the factory for real devices; the three-argument constructor lets a caller supply
// another one.
DeviceDescriptor::DeviceDescriptor(std::unique_ptr<IConfiguration> configuration)
    : DeviceDescriptor(std::move(configuration), make_device_object) {}

DeviceDescriptor::DeviceDescriptor(std::unique_ptr<IConfiguration> configuration, DeviceFactory device_factory,
                                   IntensityCalibrationFactory calibration_factory)
    : logger_(get_global_logger()), configuration_(std::move(configuration)) {
    // Read before the device (and with it the typed view) exists.
    const int device_count = config::read_now(*configuration_, config::keys::device::kDevCount);
    // The count is checked before anything is built, so a refused configuration never starts a
    // device.
    if (device_count == 0)
        throw error::NotInitialized("DeviceDescriptor[62]: No device:dev_count field in the inifile found");
    if (device_count > 1) throw error::NotImplemented("DeviceDescriptor[66]: Compound device are not yet supported");

    // The second argument falls back to 0 when the configuration has no such key.
    intensity_calibration_ =
        calibration_factory("cal_i.tif", configuration_->get_int(api::keys::kCalIntensNormalize, 0));
    pipe_list_ = std::make_unique<udps::BufferPipeList>();
    // The device gets references to this object and to the pipe list, so both must be usable by
    // now. Its threads may report a lost connection through switch_to_placeholder before the
    // factory has returned.
    device_ = device_factory(*configuration_, common_, *this, *pipe_list_);

    // A connection lost while the device came up has already made the
    // placeholder active; it stays so.
    device::iDLD* none = nullptr;
    // The exchange succeeds only while active_ is still null. A plain store could overwrite the
    // placeholder set by a loss during start-up, and later calls would then go to a device that is
    // gone.
    active_.compare_exchange_strong(none, &device_->dld());

    // Read as text, defaulting to "TDC": the typed view has no text form of the kind.
    property_source_ =
        make_device_prop_source(config::read_now<std::string>(*configuration_, config::keys::device::kDetType, "TDC"),
                                device_->dld(), *configuration_);
}

// The explicit resets fix the order of teardown whatever the order in which the members are
// declared.
DeviceDescriptor::~DeviceDescriptor() {
    // The device's threads stop before anything they use goes.
    device_.reset();
    // The device was given a reference to this list, so the list may go only after the device.
    pipe_list_.reset();
    property_source_.reset();
    intensity_calibration_.reset();
}

void DeviceDescriptor::switch_to_placeholder(int) {
    // This store must come before the load of raw_pipe_ below. tdc_pipe_open does the reverse: it
    // publishes its pipe and then checks for the loss. Whichever side runs second therefore sees
    // the other's step, and a pipe opened during the loss is aborted by at least one of them.
    active_.store(&placeholder_);
    // No more events will come: a reader of the raw event pipe learns of the
    // loss (-90) instead of waiting for ever. Runs on the FPGA reader thread
    // and takes no lock of the facade.
    if (const auto pipe = std::atomic_load(&raw_pipe_)) pipe->abort();
}

bool DeviceDescriptor::delivering_on_this_thread() const { return pipe_list_->delivering_here(); }

// Buffered reads are ended first, without the mutex; the raw pipe follows under it, so that this
// cannot interleave with an open or a close in tdc_pipe_open.
void DeviceDescriptor::abort_reads() {
    pipe_list_->abort_reads();
    std::lock_guard<std::mutex> lock(raw_pipe_mutex_);
    // Set under the mutex: an open that finished earlier has its pipe closed below, and one that
    // comes later sees the flag and returns kNoneOpen.
    reads_aborted_ = true;
    // The pipe stays in place (the event-stream pipe may still write into
    // it); closing it wakes its reader and refuses every later read.
    if (const auto pipe = raw_pipe()) pipe->close();
}

// The loss has no flag of its own; the placeholder being active is the sign of it.
bool DeviceDescriptor::connection_lost() const { return active_.load() == &placeholder_; }

// Returns an owning copy, so a pipe stays alive for a thread waiting in its read even when
// tdc_pipe_open drops it meanwhile.
std::shared_ptr<udps::Pipe> DeviceDescriptor::raw_pipe() const { return std::atomic_load(&raw_pipe_); }

// Looks the sensor up anew on each call, because the active device can change between calls. Some
// callers ignore the reference and use this purely as a guard that throws their message when there
// is no sensor.
cam::ICMOS& DeviceDescriptor::sensor(const char* message) {
    cam::ICMOS* cmos = active().get_cmos();
    if (!cmos) throw error::NotSupported(message);
    return *cmos;
}

// is_idle() has more than two answers: 1 is idle, 0 is busy, and any other value, which get_status
// reports as not implemented, counts here as not idle.
bool DeviceDescriptor::idle() { return active().is_idle() == 1; }

// --- iFacadeDevice -----------------------------------------------------------

int DeviceDescriptor::start_measure(unsigned milliseconds) { return active().start_measure(milliseconds); }

int DeviceDescriptor::interrupt() { return active().interrupt(); }

int DeviceDescriptor::get_status(int* status) {
    const int idle_state = active().is_idle();
    if (idle_state != 0 && idle_state != 1) return kNotImplemented;
    put(status, idle_state);
    return 0;
}

int DeviceDescriptor::set_complete_callback(void* priv, zk_complete_callback_t callback) {
    active().set_complete_callback(priv, callback);
    return 0;
}

int DeviceDescriptor::set_iteration_number(unsigned count) {
    // The device counts in a 16-bit register: a larger count would wrap
    // (65536 to 0, a start that never ends by itself).
    if (count > ZK_MAX_ITERATIONS) {
        log1().log_ee("DeviceDescriptor: %u iterations refused; the device counts 0 to %u\n", count,
                      static_cast<unsigned>(ZK_MAX_ITERATIONS));
        return kBadArguments;
    }
    // The check above keeps the count within the register's range, so the narrowing cast does not
    // change it. The device's answer is reduced to 1 or 0.
    return active().set_iteration_number(static_cast<uint16_t>(count)) ? 1 : 0;
}

int DeviceDescriptor::get_format(zk_tdc_format* format) { return active().get_format(format); }

int DeviceDescriptor::get_binsize(double* binsize) { return active().get_binsize(binsize); }

// Device properties: a device failure is passed on as its code, and the
// outputs are written only when the device answered.

int DeviceDescriptor::get_device_properties1(zk_dld_properties_t* properties) {
    // Zeroed first, so that a field the property source leaves alone reaches the client as 0.
    zk_dld_properties_t record{};
    const int result = property_source_->get_properties(record);
    if (result < 0) return result;
    if (properties) *properties = record;
    return 0;
}

int DeviceDescriptor::get_device_properties2(int* channel_count) {
    const int channels = active().get_property2();
    if (channels < 0) return channels;
    put(channel_count, channels);
    return 0;
}

// The sizes are fixed at compile time and no device is asked, so this also answers after a lost
// connection.
int DeviceDescriptor::get_device_properties3(zk_event_record_sizes_t* sizes) {
    if (sizes) *sizes = zk_event_record_sizes_t{sizeof(zk_dld_event), sizeof(zk_tdc_event), sizeof(zk_dld_event_ext)};
    return 0;
}

int DeviceDescriptor::get_device_properties4(zk_auto_start_period_t* period) {
    int start_period = 0;
    int modulo = 0;
    const int result = active().get_auto_start_period(&start_period, &modulo);
    if (result < 0) return result;
    if (period) *period = zk_auto_start_period_t{start_period, modulo};
    return 0;
}

int DeviceDescriptor::get_device_properties5(int* tag_period) {
    int period = 0;
    const int result = active().get_tag_period(&period);
    if (result < 0) return result;
    put(tag_period, period);
    return 0;
}

std::string DeviceDescriptor::config_get_key(const char* key, const char* default_value) {
    return configuration_->get_string(key, default_value);
}

// Meant for two calls: with a null buffer it reports the width and the full size, then a second
// call copies. The reported size is that of the whole image even when less is copied. An image 100
// wide and 50 high needs 20000 bytes; a buffer of 1002 bytes has room for 250 floats and receives
// the first two and a half rows.
int DeviceDescriptor::get_intens_cal_f(float* buf, size_t buf_bytes, size_t* total_bytes, int* width) {
    const iIntensityCalibration::FloatImage image = intensity_calibration_->get_float();
    if (!image.loaded || !image.values) return kNoCalibration;
    put(width, static_cast<int>(image.width));
    // The cast comes first so that the whole product is computed in size_t.
    put(total_bytes, static_cast<size_t>(image.width) * image.height * sizeof(float));
    if (!buf || image.height == 0) return 0;
    // Row after row, as far as the buffer holds whole floats.
    const size_t room = buf_bytes / sizeof(float);
    // Takes the smaller of the stored values and the stated dimensions, so the copy never reads
    // past the end of the vector.
    const size_t pixels = std::min(image.values->size(), static_cast<size_t>(image.width) * image.height);
    const size_t count = std::min(room, pixels);
    std::copy_n(image.values->data(), count, buf);
    return 0;
}

// The pointer names the device active at this moment and does not follow a later switch to the
// placeholder. It passes through void*, so the receiver must cast it back to exactly the type that
// active() returns.
int DeviceDescriptor::get_device_interface(uint64_t* flag, void** device) {
    put(flag, uint64_t{1});
    put(device, static_cast<void*>(&active()));
    return 0;
}

// The values array must have room for all shifts, as no capacity is passed in; a first call with
// null values yields the count.
int DeviceDescriptor::get_corrections(int* count, int* values) {
    std::vector<int> shifts;
    const int result = active().get_corrections(shifts);
    if (result != 0) return result;
    put(count, static_cast<int>(shifts.size()));
    if (values) std::copy(shifts.begin(), shifts.end(), values);
    return 0;
}

// A zero count or a null array gives an empty list of shifts, which is still passed on to the
// device.
int DeviceDescriptor::set_corrections(unsigned count, const int* values, uint64_t channel_masks) {
    std::vector<int> shifts;
    if (count > 0 && values) shifts.assign(values, values + count);
    // The 64-bit value carries one channel-mask byte per GPX chip, lowest
    // first; 0 (what older clients pass as "no masks") leaves the masks alone.
    if (channel_masks == 0) return active().set_corrections(shifts, nullptr);
    std::vector<uint8_t> masks(sizeof channel_masks);
    // For 0x0201, masks[0] becomes 0x01, masks[1] becomes 0x02 and the other six become 0. Once
    // any mask is set, all eight bytes are handed over, zeros included.
    for (size_t i = 0; i < masks.size(); ++i) masks[i] = static_cast<uint8_t>(channel_masks >> (8 * i));
    return active().set_corrections(shifts, &masks);
}

int DeviceDescriptor::set_common_shift(int shift) { return active().set_common_shift(shift); }

int DeviceDescriptor::set_modulo(unsigned modulo) { return active().set_modulo(modulo); }

int DeviceDescriptor::get_modulo(unsigned* modulo) {
    // The device reports both values in one call; the start period is needed only to make that
    // call and is dropped.
    unsigned start_period = 0;
    return active().get_modulo(&start_period, modulo);
}

int DeviceDescriptor::set_flim_scanner(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4, int weight,
                                       void* table) {
    // The table arrives untyped and is read as doubles, so the client must pass an array of that
    // type.
    active().set_flim_scanner(p1, pixels_per_line, line_count, p4, weight, static_cast<const double*>(table));
    return 0;
}

int DeviceDescriptor::set_flim_scanner_ex(uint16_t p1, uint16_t pixels_per_line, uint16_t line_count, int p4,
                                          int weight, void* table, int flags) {
    active().set_flim_scanner_ex(p1, pixels_per_line, line_count, p4, weight, static_cast<const double*>(table),
                                 flags);
    return 0;
}

int DeviceDescriptor::set_start_sim_params(unsigned count, unsigned period, unsigned delay, int train_count,
                                           int train_period, int mask) {
    // The device answers with a truth value, which is turned into the interface's convention of 0
    // for success and a negative code for refusal.
    return active().set_start_sim_params(count, period, delay, train_count, train_period, mask) ? 0
                                                                                                : kStartSimRefused;
}

int DeviceDescriptor::get_start_sim_params(int* count, int* period, int* delay, int* train_count, int* train_period,
                                           int* mask) {
    // The device always gets six valid addresses, whichever outputs the client left null. Values
    // and outputs are paired by index, so both lists must keep the same order.
    int values[6] = {};
    active().get_start_sim_params(&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]);
    int* outputs[6] = {count, period, delay, train_count, train_period, mask};
    for (int i = 0; i < 6; ++i) put(outputs[i], values[i]);
    return 0;
}

int DeviceDescriptor::get_hardware_size(zk_dld_hardware_size_t* size) { return active().get_hardware_size(size); }

int DeviceDescriptor::get_roi(zk_dld_roi_t* roi) { return active().get_roi(roi); }

int DeviceDescriptor::set_roi(const zk_dld_roi_t& roi) { return active().set_roi(roi); }

int DeviceDescriptor::get_hardware_binning(zk3du_t* binning) { return active().get_hardware_binning(binning); }

int DeviceDescriptor::set_hardware_binning(const zk3du_t& binning) { return active().set_hardware_binning(binning); }

int DeviceDescriptor::twi_write(uint8_t address, const void* buf, size_t length, int flags) {
    device::CI2C* i2c = active().get_i2c();
    if (!i2c) return kNoI2C;
    // Any nonzero flags value counts as true here; individual bits are not told apart.
    return device::twi_write(*i2c, address, buf, length, flags != 0);
}

int DeviceDescriptor::twi_read(uint8_t address, void* buf, size_t length, int flags) {
    device::CI2C* i2c = active().get_i2c();
    if (!i2c) return kNoI2C;
    return device::twi_read(*i2c, address, buf, length, flags != 0);
}

int DeviceDescriptor::twi_set_epot(unsigned index, unsigned number, uint8_t value) {
    // Only the presence of the I2C bus is tested here; the device itself carries out the setting.
    if (!active().get_i2c()) return kNoI2C;
    return active().set_epot(index, number, value);
}

// --- iFacadePipes ------------------------------------------------------------

int DeviceDescriptor::pipe_open(int pipe_type, void* params) {
    // Only opening requires an idle device; pipes may be read and closed while a measurement runs.
    if (!idle()) return kNotReady;
    return pipe_list_->open_pipe(pipe_type, params);
}

int DeviceDescriptor::pipe_close(int pipe_id) { return pipe_list_->close_pipe(pipe_id); }

int DeviceDescriptor::pipe_read(int pipe_id, void** buffer, unsigned timeout_ms) {
    // The cast keeps the bit pattern, so a timeout of 0xFFFFFFFF reaches the pipe list as -1.
    return pipe_list_->read_pipe(pipe_id, buffer, static_cast<int32_t>(timeout_ms));
}

// The size also selects the action: 0 closes the raw event pipe, any other value opens one. Only
// one such pipe can exist at a time, and it must be closed before another is opened.
int DeviceDescriptor::tdc_pipe_open(size_t size, const zk_tdc_pipe_fill_level_cb_t* fill_level,
                                    const zk_tdc_pipe_overflow_cb_t* overflow) {
    // From a client callback of this device's pipes the list is locked by
    // this very thread.
    if (pipe_list_->delivering_here()) return kNotReady;
    // Opening and closing from several client threads at once is safe.
    std::lock_guard<std::mutex> lock(raw_pipe_mutex_);
    // The pipe object is created before raw_pipe_id_ and raw_pipe_ change, so running out of
    // memory while creating it leaves both as they were and returns -4.
    try {
        if (size == 0) {
            if (raw_pipe_id_ == kNoneOpen) return kNoneOpen;
            pipe_list_->close_pipe(raw_pipe_id_);
            raw_pipe_id_ = kNoneOpen;
            // A reader still waiting in the pipe learns that it is closed.
            const auto closed = raw_pipe();
            // The local copy taken above keeps the pipe alive past this store, so it can still be
            // closed to wake its reader. New readers find no pipe from here on and get kNoneOpen.
            std::atomic_store(&raw_pipe_, std::shared_ptr<udps::Pipe>());
            closed->close();
            return 0;
        }
        // Stands after the branch for size 0, so an open pipe can still be closed once reads have
        // been aborted.
        if (reads_aborted_) return kNoneOpen;
        if (raw_pipe_id_ != kNoneOpen) return kAlreadyOpen;

        // The events are described in the device's output format; a device
        // without one cannot feed the pipe.
        zk_tdc_format format{};
        // Asks device_ directly and not the active device, so the format comes from the real
        // device even if the placeholder has just taken over; the loss itself is handled after the
        // pipe is published.
        if (const int result = device_->dld().get_format(&format); result < 0) return result;
        const bool flim = device_->device_type() == vocabulary::kDevTypeFLIM;

        // One callback is enough to choose the variant that reports fill level and overflow, so
        // either pointer may be null there.
        std::shared_ptr<udps::Pipe> pipe = fill_level || overflow
                                               ? std::make_shared<udps::PipeCbf>(size, fill_level, overflow)
                                               : std::make_shared<udps::Pipe>(size);
        // Only a format of exactly 32 bits uses 32-bit event words; every other width is carried
        // in 64-bit words.
        if (format.total_bits == 32)
            raw_pipe_id_ = udps::open_tdc_events_pipe(*pipe_list_,
                                                      udps::make_stream_format_params<uint32_t>(format, flim), pipe);
        else
            raw_pipe_id_ = udps::open_tdc_events_pipe(*pipe_list_,
                                                      udps::make_stream_format_params<uint64_t>(format, flim), pipe);
        // Must come before the check for a lost connection. With the two swapped, a loss falling
        // between them would find no pipe to abort, and the reader would never hear of it.
        std::atomic_store(&raw_pipe_, pipe);
        // A connection lost meanwhile: the new pipe reports it at once.
        if (connection_lost()) pipe->abort();
        return 0;
    } catch (const std::bad_alloc&) {
        return -4;
    }
}

// Takes no mutex, so a reader that waits here does not hold up another thread that closes the pipe
// or aborts reads.
int DeviceDescriptor::tdc_pipe_read(void* buf, size_t size, unsigned timeout_ms) {
    const auto pipe = raw_pipe();
    if (!pipe) return kNoneOpen;
    return pipe->read(buf, size, timeout_ms);
}

int DeviceDescriptor::open_histo_pipe(const udps::LegacyHistoParams& params) {
    if (!idle()) return kNotReady;
    return pipe_list_->open_legacy_histo_pipe_together(params);
}

int DeviceDescriptor::open_histo_pipe_ext(const udps::LegacyHistoParamsExt& params) {
    if (!idle()) return kNotReady;
    return pipe_list_->open_legacy_histo_pipe(params);
}

// Translates the pipe's results into codes of its own, and on success returns what is still
// available after the read, not the amount read: if a read leaves the pipe empty, the result is 0.
// A missing pipe gives kNoneOpen, which is -10, while a -10 from the pipe itself becomes -2.
int DeviceDescriptor::get_next_data(void* buffer, size_t bytes, int timeout_ms) {
    const auto pipe = raw_pipe();
    if (!pipe) return kNoneOpen;
    const int result = pipe->read(buffer, bytes, static_cast<unsigned>(timeout_ms));
    // Both an empty read and the pipe's -17 are reported as -1, so the client cannot tell them
    // apart.
    if (result == 0 || result == -17) return -1;
    if (result == -10) return -2;
    // A lost connection (or a failed wait) is no byte count.
    if (result < 0) return result;
    return static_cast<int>(pipe->available());
}

int DeviceDescriptor::alloc_buffer(void**, size_t) { return kNotImplemented; }

int DeviceDescriptor::get_events_count(void*) { return kNotImplemented; }

int DeviceDescriptor::get_statistics(statistics_t*) { return kNotImplemented; }

// --- iFacadeCamera -----------------------------------------------------------

int DeviceDescriptor::cam_set_roi(unsigned x_min, unsigned x_max, unsigned y_min, unsigned y_max) {
    return sensor("DeviceDescriptor[774]: Cmos params are not supported in given configuration\n")
        .SetROI(static_cast<int>(x_min), static_cast<int>(x_max), static_cast<int>(y_min), static_cast<int>(y_max));
}

int DeviceDescriptor::cam_get_roi(int* x_min, int* x_max, int* y_min, int* y_max) {
    cam::ICMOS& cmos = sensor("DeviceDescriptor[786]: Cmos params are not supported in given configuration\n");
    // The sensor writes through these pointers itself, so all four are required here, unlike the
    // optional outputs elsewhere. A device without a sensor throws before this test is reached.
    if (!x_min || !x_max || !y_min || !y_max) return kBadArguments;
    cmos.GetROI(x_min, x_max, y_min, y_max);
    return 0;
}

int DeviceDescriptor::cam_get_supported_features(int* features) {
    cam::ICMOS& cmos = sensor("DeviceDescriptor[801]: Cmos params are not supported in given configuration\n");
    if (!features) return kBadArguments;
    *features = cmos.GetSupportedFeatures();
    return 0;
}

int DeviceDescriptor::cam_set_exposure(unsigned exposure_us, unsigned frames) {
    sensor("DeviceDescriptor[812]: Cmos params are not supported in given configuration\n");
    // Zero is raised to 1 for each value separately: an exposure of 0 with 5 frames is set as 1
    // and 5. The setting goes through the device's sensor and blob configuration, and the sensor
    // lookup above serves only as a guard.
    device_->cmos_blob_config().set_exposure(exposure_us == 0 ? 1 : exposure_us, frames == 0 ? 1 : frames);
    return 0;
}

int DeviceDescriptor::cam_get_maxsize(int* width, int* height) {
    cam::ICMOS& cmos = sensor("DeviceDescriptor[830]: Cmos params are not supported in given configuration\n");
    int w = 0;
    int h = 0;
    // Read into locals, so the client's outputs stay untouched when the sensor reports a failure.
    const int result = cmos.GetMaxSize(&w, &h);
    if (result < 0) return result;
    put(width, w);
    put(height, h);
    return 0;
}

int DeviceDescriptor::cam_get_temperatures(double* first, double* second) {
    cam::ICMOS& cmos = sensor("DeviceDescriptor[847]: Cmos params are not supported in given configuration\n");
    double t1 = 0.0;
    double t2 = 0.0;
    const int result = cmos.GetTemperatures(&t1, &t2);
    if (result < 0) return result;
    put(first, t1);
    put(second, t2);
    return 0;
}

int DeviceDescriptor::cam_set_fanspeed(int speed) {
    return sensor("DeviceDescriptor[863]: Cmos params are not supported in given configuration\n").SetFanSpeed(speed);
}

// Asks the device object and not the sensor, so a device without a sensor gets an answer here
// instead of an exception. The overload with a single output reports the next bit, bit19.
int DeviceDescriptor::cam_get_properties(int* blob_support, int* upscaled_blob_support, int* third_flag) {
    const iDeviceObject::CameraPropertyBits bits = device_->camera_property_bits();
    put(blob_support, bits.bit16 ? 1 : 0);
    put(upscaled_blob_support, bits.bit17 ? 1 : 0);
    put(third_flag, bits.bit18 ? 1 : 0);
    return 0;
}

int DeviceDescriptor::cam_get_properties(int* flag2) {
    put(flag2, device_->camera_property_bits().bit19 ? 1 : 0);
    return 0;
}

int DeviceDescriptor::cam_set_parameter(const char* name, const char* value) {
    return sensor("DeviceDescriptor[892]: Cmos params are not supported in given configuration\n")
        .SetParameter(name, value);
}

// The length is capacity on the way in and needed size on the way out. For the text "1500" a null
// buffer yields 5, a capacity of 4 yields the small-buffer code and 5, and a capacity of 5
// receives the text with its NUL and leaves the length as it was. A name the sensor rejects is
// refused before the length is looked at.
int DeviceDescriptor::cam_get_parameter(const char* name, char* buf, size_t* length) {
    cam::ICMOS& cmos = sensor("DeviceDescriptor[904]: Cmos params are not supported in given configuration\n");
    std::string text;
    if (cmos.GetParameter(name, text) < 0) return kBadArguments;
    if (!length) return kBadArguments;
    if (!buf) {
        *length = text.size() + 1;
        return 0;
    }
    // The length is the buffer's capacity: a text that does not fit with its
    // NUL is not cut, the caller learns the length it needs.
    if (*length < text.size() + 1) {
        *length = text.size() + 1;
        return error::SmallBuffer::kCode;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 0;
}

int DeviceDescriptor::set_cmos_and_smoother_params(const zk_CmosSmootherParameters& params) {
    cam::ICMOS& cmos = sensor("DeviceDescriptor[511]: Not supported in given configuration\n");
    // One receiver serves all four checks. The first value out of range throws through this
    // method, so set_cmos_params is reached only when every check has passed.
    RangeCheckResult range;
    cmos.CheckAnalogGain(params.analog_gain, range);
    cmos.CheckDigitalGain(params.digital_gain, range);
    cmos.CheckBlackOffset(params.black_offset, range);
    cmos.CheckBlackCalOffset(params.black_cal_offset, range);
    device_->cmos_blob_config().set_cmos_params(params);
    return 0;
}

int DeviceDescriptor::get_cmos_and_smoother_params(zk_CmosSmootherParameters* params) {
    sensor("DeviceDescriptor[550]: Cmos params are not supported in given configuration\n");
    if (!params) return kBadArguments;
    // The values are read from the configuration and not from the sensor, which is looked up above
    // only to refuse devices that have none.
    cam::config_to_cmos_params(*configuration_, *params);
    return 0;
}

int DeviceDescriptor::set_blob_parameters(const zk_BlobParameters& params) {
    sensor("DeviceDescriptor[537]: Blob params are not supported in given configuration\n");
    // Refused before anything reaches the sensor: the upscaling factor has no
    // logarithm below 1, and half a record would be applied otherwise.
    if (params.unbinning < 1) throw error::Parameter("DeviceDescriptor[540]: Range check failure");
    device_->cmos_blob_config().set_blob_params(params);
    return 0;
}

int DeviceDescriptor::get_blob_parameters(zk_BlobParameters* params) {
    sensor("DeviceDescriptor[562]: Blob params are not supported in given configuration\n");
    if (!params) return kBadArguments;
    cam::config_to_blob_params(*configuration_, *params);
    return 0;
}

int DeviceDescriptor::set_blob(const std::string& name) { return active().set_blob(name); }

std::string DeviceDescriptor::get_blob() { return active().get_blob(); }

// --- iFacadeDiagnostics ------------------------------------------------------

int DeviceDescriptor::flim_get_counters(zk_flim_counters_t* counters) {
    // Zeroed first, so counters that the active device does not fill in are reported as 0.
    zk_flim_counters_t values{};
    active().flim_get_counters(&values);
    put(counters, values);
    return 0;
}

int DeviceDescriptor::zero_master_reset_counter() {
    active().zero_master_reset_counter();
    return 0;
}

// Acts on the global logger and not on this device, so the change reaches beyond this object. A
// null record brings back the default logger.
int DeviceDescriptor::set_logger(const zk_logger* logger) { return set_global_logger(logger); }

} // namespace api
