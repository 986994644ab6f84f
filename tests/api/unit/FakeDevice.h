/*
 * Lets tests drive an api::DeviceDescriptor with no hardware behind it. A test sets the public
 * fields of a FakeDeviceParts and passes its factory to the facade, which gets back a thin view
 * whose accessors return references to those same parts. Calls from the facade then land in the
 * fakes, which answer from their fields and note some of their arguments for the test to read. The
 * factory's callable and the view refer to the parts without owning them, so the parts have to
 * live longer than the facade. The helpers at the end build a configuration, turn a raised library
 * error into a comparable pair, and tie parts and facade together in one fixture.
 */
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/DeviceDescriptor.h"
#include "api/DeviceDescriptorDeprecated.h"
#include "core/errors.h"
#include "api/iDeviceObject.h"
#include "cam/ICMOS.h"
#include "config/IConfiguration.h"
#include "device/threads/ControlThread.h"
#include "device/iCmosBlobConfig.h"
#include "device/iDLD.h"

// Stand-ins for the device object of a facade, so that the facade's own
// behaviour can be exercised without hardware or threads.

// The device's iDLD: answers from its fields, and records what it was given.
class FakeDLD : public device::iDLD {
public:
    int result = 0; // what the int operations that only forward return
    int idle = 1;
    double binsize = 2.0;
    // A negative value makes get_binsize fail with that code and leave the output alone; with zero
    // or more it writes binsize and returns 0.
    int binsize_result = 0;
    int channels = 16;
    int auto_start_result = 0;
    int tag_period_result = 0;
    // Unlike the other *_result fields here, any nonzero value counts as a failure, positive ones
    // included.
    int corrections_result = 0;
    bool iteration_accepted = true;
    bool start_sim_accepted = true;
    zk_tdc_format format{};
    int format_result = 0;
    cam::ICMOS* cmos = nullptr;
    std::vector<int> shifts;
    std::vector<uint8_t> masks;
    // 0 when the latest get_modulo call passed a start_period pointer, 1 when it passed null. It
    // also starts at 1, so a 1 alone does not prove that a call was made.
    unsigned modulo_start_period_seen = 1;

    int get_format(zk_tdc_format* out) override {
        if (format_result < 0) return format_result;
        if (out) *out = format;
        return 0;
    }
    void get_state_values(int*, int*) override {}
    int set_complete_callback(void*, zk_complete_callback_t) override { return 0; }
    int start_measure(uint32_t) override { return result; }
    int interrupt() override { return result; }
    int get_binsize(double* out) override {
        if (binsize_result < 0) return binsize_result;
        if (out) *out = binsize;
        return 0;
    }
    int is_idle() override { return idle; }
    statistics_t* get_common_block() override { return nullptr; }
    device::CI2C* get_i2c() override { return nullptr; }
    cam::ICMOS* get_cmos() override { return cmos; }
    int set_epot(unsigned, unsigned, unsigned) override { return result; }
    // Both scanner calls return 1 whatever `result` holds, so a test can see what becomes of a
    // positive, nonzero answer.
    int set_flim_scanner(uint16_t, uint16_t, uint16_t, int, int, const double*) override { return 1; }
    int set_flim_scanner_ex(uint16_t, uint16_t, uint16_t, int, int, const double*, int) override { return 1; }
    int get_hardware_size(zk_dld_hardware_size_t*) override { return result; }
    int get_roi(zk_dld_roi_t*) override { return result; }
    int set_roi(const zk_dld_roi_t&) override { return result; }
    int get_hardware_binning(zk3du_t*) override { return result; }
    int set_hardware_binning(const zk3du_t&) override { return result; }
    void set_connection_lost_listener(device::iConnectionLostListener*) override {}
    int get_property2() override { return channels; }
    // Records the arguments even when `result` reports a failure. A null mask pointer is stored as
    // an empty vector, so `masks` cannot tell a missing mask list from an empty one.
    int set_corrections(const std::vector<int>& values, const std::vector<uint8_t>* channel_masks) override {
        shifts = values;
        masks = channel_masks ? *channel_masks : std::vector<uint8_t>{};
        return result;
    }
    // On success replaces the whole vector with three values, one of them negative, so both a lost
    // sign and a wrong count would show.
    int get_corrections(std::vector<int>& out) override {
        if (corrections_result != 0) return corrections_result;
        out = {5, -6, 7};
        return 0;
    }
    int set_common_shift(int) override { return result; }
    int set_modulo(unsigned) override { return result; }
    // Writes both outputs without testing them, so the caller has to supply two valid pointers; on
    // a negative auto_start_result neither is touched.
    int get_auto_start_period(int* start_period, int* modulo) override {
        if (auto_start_result < 0) return auto_start_result;
        *start_period = 1000;
        *modulo = 32;
        return 0;
    }
    int get_tag_period(int* period) override {
        if (tag_period_result < 0) return tag_period_result;
        *period = 125;
        return 0;
    }
    // Writes 77 even when `result` is negative, so a test of the failing case must look at the
    // return value and not at the output. The start_period output is never written, only noted as
    // given or null.
    int get_modulo(unsigned* start_period, unsigned* modulo) override {
        modulo_start_period_seen = start_period ? 0 : 1;
        if (modulo) *modulo = 77;
        return result;
    }
    bool set_iteration_number(uint16_t) override { return iteration_accepted; }
    int set_output_buffer(void*, int) override { return 0; }
    int set_blob(const std::string&) override { return result; }
    std::string get_blob() override { return "trel30"; }
    void zero_master_reset_counter() override {}
    int set_pulse_id(uint8_t, int) override { return 0; }
    void flim_get_counters(zk_flim_counters_t* counters) override { *counters = {1, 2, 3}; }
    bool set_start_sim_params(unsigned, unsigned, unsigned, int, int, int) override { return start_sim_accepted; }
    // Gives the six outputs the distinct values 10 to 15 in parameter order, so swapped arguments
    // show up; null outputs are skipped.
    void get_start_sim_params(int* a, int* b, int* c, int* d, int* e, int* f) override {
        int* outputs[6] = {a, b, c, d, e, f};
        for (int i = 0; i < 6; ++i)
            if (outputs[i]) *outputs[i] = 10 + i;
    }
};

// A camera sensor whose answers the test chooses.
class FakeSensor : public cam::ICMOS {
public:
    // Highest gain that CheckAnalogGain accepts: with 100, a gain of 100 is in range and 101 is
    // not. There is no lower limit.
    int analog_gain_max = 100;
    int features = 0x5;
    int maxsize_result = 0;
    // Backs SetParameter and GetParameter. The one initial entry has a value of ten characters, a
    // known length for tests that copy it into a buffer.
    std::map<std::string, std::string> parameters{{"ShutterMode", "0123456789"}};
    // Filled by SetROI alone; the other setters leave no trace here.
    std::vector<std::string> calls;

    void CheckAnalogGain(int gain, iResult& result) override { check(gain <= analog_gain_max, result); }
    void CheckDigitalGain(double, iResult& result) override { check(true, result); }
    void CheckBlackOffset(int, iResult& result) override { check(true, result); }
    void CheckBlackCalOffset(int, iResult& result) override { check(true, result); }
    uint32_t correct(uint32_t milliseconds) override { return milliseconds; }
    int ExitStandby() override { return 0; }
    int EnterStandby() override { return 0; }
    void ApplyParameters() override {}
    int GetSupportedFeatures() override { return features; }
    int SetShutterMode(int) override { return 0; }
    int SetExposureTime_us(int, int, int) override { return 0; }
    int SetFrameCount(int) override { return 0; }
    int GetFrameCount(int*) override { return 0; }
    int SetAnalogGain(int) override { return 0; }
    int SetDigitalGain(double) override { return 0; }
    int SetBlackOffset(int) override { return 0; }
    int SetBlackCalOffset(int) override { return 0; }
    int SetSmoother(int, uint64_t, int) override { return 0; }
    int SetWhitePixelMin(int, int) override { return 0; }
    int SetWhitePixelMin(int) override { return 0; }
    // Notes the four limits before returning its fixed -95, so a test can check both what reached
    // the sensor and what the facade makes of a failing sensor call.
    int SetROI(int xmin, int xmax, int ymin, int ymax) override {
        calls.push_back("SetROI " + std::to_string(xmin) + " " + std::to_string(xmax) + " " + std::to_string(ymin) +
                        " " + std::to_string(ymax));
        return -95;
    }
    int GetROI(int* xmin, int* xmax, int* ymin, int* ymax) override {
        *xmin = 1;
        *xmax = 2;
        *ymin = 3;
        *ymax = 4;
        return 0;
    }
    // A negative maxsize_result is returned with both outputs untouched.
    int GetMaxSize(int* width, int* height) override {
        if (maxsize_result < 0) return maxsize_result;
        *width = 1920;
        *height = 1200;
        return 0;
    }
    int SetBlobFinder(int, int, int, bool) override { return 0; }
    int SetBlobFinder(int, int, int) override { return 0; }
    int SetBlobFinder(int, int) override { return 0; }
    int SetBitMode(int) override { return 0; }
    int SetBitTransferMode(int) override { return 0; }
    int SetBitShift(int) override { return 0; }
    int SetImgAccu(int) override { return 0; }
    int SetConvGain(int) override { return 0; }
    int getBlobShift(unsigned) override { return 0; }
    std::pair<double, double> calcBlob(unsigned) override { return {0.0, 0.0}; }
    int getZ(unsigned, unsigned) override { return 0; }
    double getBlobR2(unsigned) override { return 0.0; }
    int WriteRegisters(const IConfiguration&) override { return 0; }
    int ReadRegisters() override { return 0; }
    bool IsBlobFinderEnabled() override { return false; }
    bool GetBlobDataBetweenLines() override { return false; }
    int getUpscalingExponent() override { return 0; }
    void setUpscaling(int) override {}
    void setZScaleFactor(double) override {}
    void setBlob(const std::string&) override {}
    std::string getBlob() override { return ""; }
    int GetTemperatures(double* t1, double* t2) override {
        *t1 = 21.5;
        *t2 = 30.25;
        return 0;
    }
    // 255 is the last speed accepted: 255 gives 0 and 256 gives -7. Negative speeds pass as well.
    int SetFanSpeed(int speed) override { return speed > 255 ? -7 : 0; }
    int SetParameter(const std::string& name, const std::string& value) override {
        parameters[name] = value;
        return 0;
    }
    // An unknown name gives -1 and leaves `value` as it was; a name stored earlier through
    // SetParameter is found.
    int GetParameter(const std::string& name, std::string& value) override {
        const auto it = parameters.find(name);
        if (it == parameters.end()) return -1;
        value = it->second;
        return 0;
    }

private:
    // Reports the verdict by calling exactly one of the two methods on the result object, since
    // the Check functions return nothing.
    static void check(bool ok, iResult& result) {
        if (ok)
            result.in_range();
        else
            result.out_of_range();
    }
};

// Writes the calls of all three setters into one list, so their relative order can be checked too.
// Of each parameter record only a single field is kept, enough to recognise which record arrived.
class FakeCmosBlobConfig : public device::iCmosBlobConfig {
public:
    std::vector<std::string> calls;
    void set_cmos_params(const zk_CmosSmootherParameters& params) override {
        calls.push_back("cmos gain " + std::to_string(params.analog_gain));
    }
    void set_blob_params(const zk_BlobParameters& params) override {
        calls.push_back("blob unbinning " + std::to_string(params.unbinning));
    }
    void set_exposure(unsigned exposure, unsigned frames) override {
        calls.push_back("exposure " + std::to_string(exposure) + " " + std::to_string(frames));
    }
};

// Measurement control that records the stops it is asked for.
class FakeMeasurementControl : public device::iControlRunningIdle {
public:
    // The reasons in the order given; an empty list means that no stop was requested.
    std::vector<int> stops;
    void stop(int reason) override { stops.push_back(reason); }
    bool end_of_measure() override { return false; }
    void acquisition_finished() override {}
    void terminate() override {}
    int start_measure(int) override { return 0; }
    void set_iterations(int) override {}
    bool is_busy() const override { return false; }
    void start_thread() override {}
    void join() override {}
};

// The parts of a device that a test owns; the facade's device object is a
// view of them, so they outlive the facade and stay inspectable.
struct FakeDeviceParts {
    FakeDLD dld;
    FakeSensor sensor;
    FakeCmosBlobConfig blob_config;
    FakeMeasurementControl control;
    // Read through the view on each query, so a change made after the facade was opened is seen by
    // the next query.
    int device_type = 0;
    api::iDeviceObject::CameraPropertyBits camera_bits;
    // What the facade handed to its device object.
    device::iDLDStateControl* state_control = nullptr;
    // Like state_control, null until the factory has run, and replaced each time it runs again.
    udps::iProcessorDataOutput* output = nullptr;
    // Counts factory runs, and `destroyed` counts views gone; the two are equal when no device
    // object is left alive, provided on_create did not raise.
    int created = 0;
    int destroyed = 0;
    // Runs while the device object is built (e.g. a connection lost early).
    std::function<void(FakeDeviceParts&)> on_create;
    // Runs when the device object goes; the pipe list must still exist.
    std::function<void(FakeDeviceParts&)> on_destroy;

    // The returned callable captures `this`, so the struct must stay at its address for as long as
    // the callable may be used.
    api::DeviceFactory factory() {
        return [this](IConfiguration&, vocabulary::DLDCommonData&, device::iDLDStateControl& state,
                      udps::iProcessorDataOutput& out) {
            // The pointers are stored before on_create runs, so that the hook can already call
            // lose_connection. If the hook raises, `created` has been counted but no view exists,
            // and `destroyed` will not catch up.
            state_control = &state;
            output = &out;
            ++created;
            if (on_create) on_create(*this);
            return std::unique_ptr<api::iDeviceObject>(new View(*this));
        };
    }

    // What the reader thread does when a device read fails.
    void lose_connection() {
        // Needs a factory run first, because both pointers start as null. The state is switched to
        // the placeholder before the output is told, so whoever reacts to device_lost already
        // finds the device replaced.
        state_control->switch_to_placeholder(-90);
        output->device_lost();
    }

private:
    // Owned by the facade but holding only a reference, so destroying it leaves the fakes and
    // their records intact.
    class View : public api::iDeviceObject {
    public:
        explicit View(FakeDeviceParts& parts) : parts_(parts) {}
        ~View() override {
            // Counted before the hook runs, so on_destroy sees a number that includes this view.
            ++parts_.destroyed;
            if (parts_.on_destroy) parts_.on_destroy(parts_);
        }
        device::iDLD& dld() override { return parts_.dld; }
        device::iCmosBlobConfig& cmos_blob_config() override { return parts_.blob_config; }
        device::iControlRunningIdle& interrupt_target() override { return parts_.control; }
        int device_type() override { return parts_.device_type; }
        CameraPropertyBits camera_property_bits() override { return parts_.camera_bits; }

    private:
        FakeDeviceParts& parts_;
    };
};

using ConfigKeys = std::map<std::string, std::string>;

// A configuration of the given keys; device:dev_count is 1 unless given.
inline std::unique_ptr<IConfiguration> config_of(ConfigKeys keys) {
    // emplace leaves an existing key alone, so a caller's own device:dev_count wins. Keys with an
    // empty value are then left out of the configuration: passing {"device:dev_count", ""} blocks
    // the default and yields a configuration without that key.
    keys.emplace("device:dev_count", "1");
    auto config = std::make_unique<IConfiguration>();
    for (const auto& key : keys)
        if (!key.second.empty()) config->insert_if_absent(key.first, key.second);
    return config;
}

// The code and message of the library error an action raises ({0, ""} when none).
template <class Action>
std::pair<int, std::string> error_of(Action&& action) {
    // The action's return value is dropped. Exceptions that are not derived from Exception are not
    // caught here and reach the test.
    try {
        action();
    } catch (const Exception& e) {
        return {e.code(), e.what()};
    }
    return {0, ""};
}

// Fixture: one facade over fake device parts.
class FacadeTest : public ::testing::Test {
protected:
    // On a second call the new facade is built completely before the assignment destroys the
    // previous one, so for a moment both exist over the same parts.
    api::DeviceDescriptor& open(ConfigKeys keys = {}) {
        facade = std::make_unique<api::DeviceDescriptor>(config_of(std::move(keys)), parts.factory());
        return *facade;
    }

    // Declared before `facade` because members are destroyed in reverse order: the facade and its
    // device object go first, while the parts they refer to still exist.
    FakeDeviceParts parts;
    std::unique_ptr<api::DeviceDescriptor> facade;
};
